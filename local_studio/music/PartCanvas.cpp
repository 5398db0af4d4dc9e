/*
 * Mixes mono voices into one stereo buffer longer than the clip, then wraps what lies past the
 * clip's end back onto its start. Sound enters either by running a live voice against timed cues
 * or by laying down samples rendered beforehand; both ways sum through addFrame. That buffer is
 * the state the methods share and nothing here clears it, so folding comes after the last voice is
 * added.
 */
#include "PartCanvas.h"

#include <algorithm>
#include <cmath>

namespace velmo::local_studio::music {
namespace {

// Long enough for the slowest release of the chord synthesizer and the bass's longest decay to fall silent.
constexpr double kRoomSeconds = 5.0;
// A voice this quiet for this long after its last cue has finished; a note, once this far (80 dB) below its
// loudest moment.
constexpr float kSilence = 1e-6f;
constexpr float kNoteSilence = 1e-4f;
constexpr double kSilentSeconds = 0.2;
// How quickly a monophonic voice's note gives way to the next.
constexpr double kCutFadeSeconds = 0.005;

}  // namespace

PartCanvas::PartCanvas(std::size_t clipFrames, double sampleRate)
    : clipFrames_(clipFrames),
      sampleRate_(sampleRate),
      interleaved_(2 * (clipFrames + static_cast<std::size_t>(kRoomSeconds * sampleRate)), 0.0f) {}

// Does no bounds check: callers must keep the frame below half the buffer's size.
void PartCanvas::addFrame(std::size_t frame, float sample, float left, float right) {
    interleaved_[2 * frame] += sample * left;
    interleaved_[2 * frame + 1] += sample * right;
}

void PartCanvas::play(dsp::Instrument& voice, const std::vector<Cue>& cues, float gain, float pan) {
    if (cues.empty()) {
        return;
    }
    // Pan only turns down the far side: at 0.5 the left gets half the gain and the right all of
    // it, and at 0 both get the full gain.
    const float left = gain * (1.0f - std::max(pan, 0.0f));
    const float right = gain * (1.0f + std::min(pan, 0.0f));
    const std::size_t room = interleaved_.size() / 2;
    const auto silentFrames = static_cast<std::size_t>(kSilentSeconds * sampleRate_);
    std::size_t next = 0;
    std::size_t quietSince = 0;
    for (std::size_t frame = cues.front().frame; frame < room; ++frame) {
        const double time = static_cast<double>(frame) / sampleRate_;
        // Cues sharing a frame all run before that frame's tick. A cue earlier than the current
        // frame would never match, and would hold back those after it.
        for (; next < cues.size() && cues[next].frame == frame; ++next) {
            cues[next].action(time);
        }
        const float sample = voice.tick(time);
        addFrame(frame, sample, left, right);
        if (std::fabs(sample) > kSilence) {
            quietSince = frame;
        }
        // Testing for the last cue first also keeps the unsigned subtraction from wrapping, since
        // the frame has then reached that cue.
        if (next == cues.size() && frame - std::max(quietSince, cues.back().frame) > silentFrames) {
            break;
        }
    }
}

void PartCanvas::add(const std::vector<float>& mono, float gain, float pan, std::size_t frame,
                     std::size_t cut) {
    const float left = gain * (1.0f - std::max(pan, 0.0f));
    const float right = gain * (1.0f + std::min(pan, 0.0f));
    const std::size_t fade = cutFadeFrames();
    const std::size_t room = interleaved_.size() / 2;
    // A start beyond the buffer leaves a count of 0. The uncut default is tested apart because
    // adding the fade to it would wrap round to a tiny length.
    const std::size_t count = std::min({mono.size(), room - std::min(room, frame),
                                        cut == static_cast<std::size_t>(-1) ? mono.size() : cut + fade});
    for (std::size_t index = 0; index < count; ++index) {
        const float faded =
            index < cut ? 1.0f : 1.0f - static_cast<float>(index - cut) / static_cast<float>(fade);
        addFrame(frame + index, mono[index] * faded, left, right);
    }
}

std::size_t PartCanvas::cutFadeFrames() const {
    return static_cast<std::size_t>(kCutFadeSeconds * sampleRate_);
}

std::vector<float> renderNote(dsp::Instrument& voice, const std::function<void(double time)>& start,
                              const std::function<void(double time)>& release, std::size_t held,
                              double sampleRate, std::size_t longest) {
    std::vector<float> note;
    note.reserve(held + static_cast<std::size_t>(sampleRate));
    const auto silentFrames = static_cast<std::size_t>(kSilentSeconds * sampleRate);
    std::size_t lastHeard = 0;
    float loudest = 0.0f;
    for (std::size_t frame = 0; frame < longest; ++frame) {
        const double time = static_cast<double>(frame) / sampleRate;
        if (frame == 0) {
            start(time);
        }
        if (frame == held && release) {
            release(time);
        }
        const float sample = voice.tick(time);
        note.push_back(sample);
        loudest = std::max(loudest, std::fabs(sample));
        if (std::fabs(sample) > kNoteSilence * loudest) {
            lastHeard = frame;
        }
        // Silence is counted from the release at the earliest, so a note that decays while held
        // still gets its release and 0.2 seconds after it.
        if (frame > held && frame - std::max(lastHeard, held) > silentFrames) {
            break;
        }
    }
    return note;
}

StereoAudio PartCanvas::folded() const {
    StereoAudio audio;
    audio.sampleRate = sampleRate_;
    audio.interleaved.assign(2 * clipFrames_, 0.0f);
    if (clipFrames_ == 0) {
        return audio;
    }
    // The even modulus keeps left on left and right on right: with 4 frames, sample 9 lands on
    // sample 1. Room longer than the clip wraps round several times.
    for (std::size_t index = 0; index < interleaved_.size(); ++index) {
        audio.interleaved[index % (2 * clipFrames_)] += interleaved_[index];
    }
    return audio;
}

}  // namespace velmo::local_studio::music
