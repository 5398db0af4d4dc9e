#pragma once

// The music of the local studio: clips made by the engine's own instruments from what a generation request
// carries (the prompt with the track's instrument label, the genre and the music context), their variations,
// transforms of an uploaded loop, section edits and stem separation. Everything is a plain value; nothing
// here knows HTTP, JSON or WAV files (the local gateway turns requests into these values and the results
// into WAV files).
//
// The instrument follows the prompt's words: drums/beat/kick/percussion play the drum voices in a pattern of
// the genre; bass/sub the bass synthesizer on a chord progression of the key; piano/keys/chords/pad/organ/
// strings the chord synthesizer in voicings; lead/melody/arp/pluck/vocal a melodic line; texture/ambient/
// atmosphere/drone/noise the granulator over a pad; a prompt naming several plays them together, one naming
// none a chord bed. Words choose the sound within the instrument (a sub, slap, finger, pluck, acid or
// walking bass; an 808, 909, acoustic or lo-fi kit; piano, electric piano, organ, strings or pad; brighter
// or darker), and the genre chooses what the words leave open. Chords, pads and textures spread across the
// stereo field; bass and kick stay in the centre. Every note lies in the key and scale, a clip loops
// without a click (what rings past its end is folded onto its start), and the same request with the same
// seed gives the same samples.
//
// Thread: any; every call renders synchronously and shares nothing with another call.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velmo::local_studio::music {

inline constexpr double kSampleRate = 44100.0;

// What a clip is asked to be. Key: "C", "C#", "Db" … "B"; scale: "major", "minor", "dorian", "mixolydian"
// or "pentatonic" (the music context's raw values).
struct ClipRequest {
    std::string prompt;
    std::string genre;
    std::string key = "C";
    std::string scale = "minor";
    std::int64_t bars = 4;
    std::int64_t beatsPerBar = 4;
    double bpm = 120.0;
    std::uint32_t seed = 0;
};

// Interleaved stereo at kSampleRate, or at the source's rate for a section edit.
struct StereoAudio {
    std::vector<float> interleaved;
    double sampleRate = kSampleRate;

    std::size_t frames() const { return interleaved.size() / 2; }
};

// The four parts of a clip, each as long as the clip; sample by sample they sum to the clip.
struct Parts {
    StereoAudio drums;
    StereoAudio bass;
    StereoAudio vocals;
    StereoAudio other;
};

struct Rendered {
    StereoAudio mix;
    Parts parts;
};

// A clip, or the sentence that says why the request cannot be played.
struct RenderOutcome {
    std::optional<Rendered> clip;
    std::string error;

    bool ok() const { return clip.has_value(); }
};

// Audio handed in by a client: interleaved samples of 1 or 2 channels at any rate from 8 kHz to 192 kHz.
struct SourceAudio {
    std::vector<float> interleaved;
    int channels = 2;
    double sampleRate = kSampleRate;
};

// How far a whole-loop variation departs from the clip the request would give: subtle keeps the register and
// the sound and changes pattern and voicing; strong changes register and sound too.
enum class VariationAmount { subtle, strong };

// round(bars × beatsPerBar × 60 / bpm × sampleRate): the exact length of every clip of that music context.
std::int64_t clipFrames(double bpm, std::int64_t bars, std::int64_t beatsPerBar,
                        double sampleRate = kSampleRate);

// The clip the request asks for. Refused: an unknown key or scale, a tempo that is not finite and within
// 20–400 BPM, bars outside 1–256, beats per bar outside 1–32, or a clip longer than three minutes.
RenderOutcome compose(const ClipRequest& request);

// A variation of the request's clip, as long as the clip. Departures 0–3 are the four candidates: every
// part plays another rhythm in each of them and in the clip (notes or hits move in every bar), so the four
// differ from the clip and from each other; subtle ones keep the sound and register, strong ones change
// them too. Departure 4 × r + i (r 1–3) is candidate i departing further, for when the clip the client
// has came from another seed and candidate i would sound like it (see varyAwayFrom). The same departure,
// amount and seed give the same samples.
RenderOutcome vary(const ClipRequest& request, int departure, VariationAmount amount);

// Candidate `index` (0–3) that does not sound like `heard` (the clip as the client has it): the first of
// departures index, index + 4, index + 8, index + 12 whose correlation with it stays below 0.9, and a further
// one's with the other three candidates' first takes too (the last when none does). `departure` is the one
// it took, which vary makes again.
struct Variation {
    RenderOutcome outcome;
    int departure = 0;
};
Variation varyAwayFrom(const ClipRequest& request, int index, VariationAmount amount,
                       const SourceAudio& heard);

// A new clip from `reference` that keeps its rhythm (its onsets, mapped onto the request's length) and
// changes its sound as the prompt asks: an instrument named in the prompt plays on the reference's onsets in
// the key; "brighter"/"darker" tilt it, "drive"/"distorted" and "clean"/"soft" add or take away drive.
// `strength` 0…1 sets how much of the new sound replaces the reference's.
RenderOutcome transform(const SourceAudio& reference, const ClipRequest& request, double strength);

// `source` with the seconds startSeconds…endSeconds (from its first frame) made anew as the request's prompt
// asks; every sample outside that range equals the source's. Rendered at the source's own rate; the result
// is stereo. `strength` 0…1 sets how much of the section the new material takes, from half to all of it.
RenderOutcome editSection(const SourceAudio& source, double startSeconds, double endSeconds,
                          const ClipRequest& request, double strength);

// The four stems of `mix` in the clip's parts (its mix the stereo clip itself). With `known` (the parts the
// stand-in rendered the clip from, as long as the mix) they are those parts, their rounding left in "other"
// so the stems sum to the mix exactly; without, a split into low (bass), transient (drums), voice band
// (vocals) and the remainder (other) that sums to the mix. Refused for audio sourceProblem refuses.
RenderOutcome separate(const SourceAudio& mix, const std::optional<Parts>& known);

// The strength a music-edit request's "conditionStrength" word stands for: "xhigh" keeps the most of the
// source (0.15), "high" 0.35, "medium" 0.6, "low" 0.85; none for another word.
std::optional<double> strengthForCondition(const std::string& word);

}  // namespace velmo::local_studio::music
