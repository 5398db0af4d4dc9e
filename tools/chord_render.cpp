// Renders a chord progression with a bass line in a key to a stereo 32-bit float WAV file: each chord is the
// key's diatonic seventh on a scale degree, voiced and played on the chord synthesizer for one bar, while the
// bass synthesizer plays the chord's root, fifth and octave underneath. A listening check of the chord and
// bass instruments and of the music-theory library.
//
// Usage: chord-render [options] output.wav
//   --key NOTE          root of the key: C, C#, Db, … B (default C)
//   --scale NAME        major or minor (default major)
//   --progression LIST  comma-separated scale degrees 1…7 (default 1,6,4,5)
//   --bpm VALUE         tempo, 40…240 (default 100)
//   --voicing N         chord voicing 0…9 (default 5, drop 2)
//   --octave N          chord octave 0…8 (default 4)
//   --chord-preset N    chord synthesizer preset 0…4 (default 1)
//   --bass-preset N     bass preset 0 acid, 1 sub, 2 reese, 3 stab (default 1)
//   --repeats N         times the progression plays, 1…16 (default 2)

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "instruments/bass.h"
#include "instruments/poly_synth.h"
#include "music/keys.h"
#include "music/voicing.h"

#include "wav_output.h"

namespace {

using namespace velmo;

constexpr float kSampleRate = 44100.0f;
constexpr int kBeatsPerBar = 4;
// Mix levels: the bass sits under the chords; the sum is kept below full scale with headroom to spare.
constexpr float kChordLevel = 0.8f;
constexpr float kBassLevel = 0.9f;
constexpr double kTailSeconds = 2.0;  // lets the last chord's release ring out

struct Options {
    music::NoteName root = music::NoteName::C;
    music::ScaleType scale = music::ScaleType::Major;
    std::vector<int> degrees = {1, 6, 4, 5};
    float bpm = 100.0f;
    int voicing = 5;
    int octave = 4;
    std::uint32_t chord_preset = 1;
    std::uint32_t bass_preset = 1;
    int repeats = 2;
    std::string output;
};

[[noreturn]] void usage_error(const std::string& message) {
    std::fprintf(stderr, "chord-render: %s\n", message.c_str());
    std::fprintf(
        stderr,
        "usage: chord-render [--key NOTE] [--scale major|minor] [--progression 1,6,4,5] [--bpm 100]\n"
        "                    [--voicing 0-9] [--octave 0-8] [--chord-preset 0-4] [--bass-preset 0-3]\n"
        "                    [--repeats 1-16] output.wav\n");
    std::exit(2);
}

long parse_integer(const std::string& text, long low, long high, const std::string& what) {
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || value < low || value > high) {
        usage_error(what + " must be a whole number from " + std::to_string(low) + " to " +
                    std::to_string(high));
    }
    return value;
}

std::optional<music::NoteName> parse_note(std::string text) {
    if (!text.empty()) {
        text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    }
    for (unsigned n = 0; n < 12; ++n) {
        if (music::to_string(music::note_name_from(n)) == text) {
            return music::note_name_from(n);
        }
    }
    // Flats name the pitch class a semitone below the natural.
    if (text.size() == 2 && text[1] == 'b') {
        if (const auto natural = parse_note(text.substr(0, 1))) {
            return music::note_name_from(music::pitch_class(*natural) + 11);
        }
    }
    return std::nullopt;
}

Options parse(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                usage_error(arg + " needs a value");
            }
            return argv[++i];
        };
        if (arg == "--key") {
            const auto note = parse_note(value());
            if (!note) {
                usage_error("--key must be a note name such as C, F# or Bb");
            }
            options.root = *note;
        } else if (arg == "--scale") {
            const std::string scale = value();
            if (scale == "major") {
                options.scale = music::ScaleType::Major;
            } else if (scale == "minor") {
                options.scale = music::ScaleType::Minor;
            } else {
                usage_error("--scale must be major or minor");
            }
        } else if (arg == "--progression") {
            options.degrees.clear();
            std::string list = value();
            std::size_t start = 0;
            while (start <= list.size()) {
                const std::size_t comma = std::min(list.find(',', start), list.size());
                options.degrees.push_back(static_cast<int>(
                    parse_integer(list.substr(start, comma - start), 1, 7, "a scale degree")));
                start = comma + 1;
            }
        } else if (arg == "--bpm") {
            options.bpm = static_cast<float>(parse_integer(value(), 40, 240, "--bpm"));
        } else if (arg == "--voicing") {
            options.voicing = static_cast<int>(parse_integer(value(), 0, 9, "--voicing"));
        } else if (arg == "--octave") {
            options.octave = static_cast<int>(parse_integer(value(), 0, 8, "--octave"));
        } else if (arg == "--chord-preset") {
            options.chord_preset = static_cast<std::uint32_t>(parse_integer(value(), 0, 4, "--chord-preset"));
        } else if (arg == "--bass-preset") {
            options.bass_preset = static_cast<std::uint32_t>(parse_integer(value(), 0, 3, "--bass-preset"));
        } else if (arg == "--repeats") {
            options.repeats = static_cast<int>(parse_integer(value(), 1, 16, "--repeats"));
        } else if (!arg.empty() && arg[0] == '-') {
            usage_error("unknown option " + arg);
        } else if (options.output.empty()) {
            options.output = arg;
        } else {
            usage_error("only one output file can be given");
        }
    }
    if (options.output.empty()) {
        usage_error("no output file given");
    }
    return options;
}

// The chord's root as a bass note: the lowest one from MIDI 28 (E1, 41 Hz) up, so the fifth and the octave
// above it stay inside the bass voice's 30…200 Hz.
int bass_root(music::NoteName root) {
    const int pitch = music::pitch_class(root);
    return 28 + (pitch - 28 % 12 + 12) % 12;
}

// One scheduled bass note: the beat within the bar, the interval above the root, the velocity.
struct BassHit {
    double beat;
    int interval;
    float velocity;
};
constexpr BassHit kBassLine[] = {
    {0.0, 0, 1.0f}, {1.5, 0, 0.7f}, {2.0, 7, 0.85f}, {3.0, 12, 0.75f}, {3.5, 7, 0.6f}};

}  // namespace

int main(int argc, char** argv) {
    const Options options = parse(argc, argv);
    const music::Key key{options.scale, options.root};
    const auto sevenths = key.diatonic_sevenths();

    instruments::PolySynth chords(instruments::PolySynthConfig::preset(options.chord_preset), kSampleRate);
    instruments::BassSynth bass(*instruments::BassConfig::preset(options.bass_preset), kSampleRate);

    const double samples_per_beat = 60.0 / options.bpm * kSampleRate;
    const std::size_t bars = options.degrees.size() * static_cast<std::size_t>(options.repeats);
    const auto music_frames = static_cast<std::size_t>(std::llround(bars * kBeatsPerBar * samples_per_beat));
    const std::size_t frames = music_frames + static_cast<std::size_t>(kTailSeconds * kSampleRate);

    // Events on exact frames: chord changes at each bar, bass hits within it.
    struct Event {
        std::size_t frame;
        bool chord;
        int note_or_degree;
        float velocity;
    };
    std::vector<Event> events;
    std::printf("%s, %.0f BPM:", key.display_name().c_str(), static_cast<double>(options.bpm));
    for (std::size_t bar = 0; bar < bars; ++bar) {
        const int degree = options.degrees[bar % options.degrees.size()];
        const auto& chord = sevenths[static_cast<std::size_t>(degree - 1)];
        if (bar < options.degrees.size()) {
            std::printf(" %s", chord.display_name().c_str());
        }
        const double bar_start = static_cast<double>(bar) * kBeatsPerBar * samples_per_beat;
        events.push_back({static_cast<std::size_t>(std::llround(bar_start)), true, degree - 1, 0.8f});
        for (const auto& hit : kBassLine) {
            events.push_back({static_cast<std::size_t>(std::llround(bar_start + hit.beat * samples_per_beat)),
                              false, bass_root(chord.root) + hit.interval, hit.velocity});
        }
    }
    // Chords end with the music; their release rings into the tail.
    events.push_back({music_frames, true, -1, 0.0f});
    std::printf("\n");

    std::vector<float> interleaved(2 * frames);
    std::size_t next_event = 0;
    for (std::size_t i = 0; i < frames; ++i) {
        while (next_event < events.size() && events[next_event].frame == i) {
            const Event& event = events[next_event++];
            if (event.chord) {
                chords.release_all();
                if (event.note_or_degree >= 0) {
                    const auto& chord = sevenths[static_cast<std::size_t>(event.note_or_degree)];
                    const auto voicing = static_cast<music::VoicingType>(options.voicing);
                    for (const auto note :
                         music::apply_voicing(chord, voicing, static_cast<std::int8_t>(options.octave))) {
                        chords.trigger_note(note, event.velocity);
                    }
                }
            } else {
                bass.set_note(static_cast<std::uint8_t>(event.note_or_degree));
                bass.trigger_with_velocity(i / static_cast<double>(kSampleRate), event.velocity);
            }
        }
        const double time = i / static_cast<double>(kSampleRate);
        const float sample = kChordLevel * chords.tick(time) + kBassLevel * bass.tick(time);
        interleaved[2 * i] = sample;
        interleaved[2 * i + 1] = sample;
    }

    // Keep the file below full scale whatever the presets do.
    const float loudest = velmo::tools::limit_peak(interleaved, 0.95f);
    std::string error;
    if (!velmo::tools::write_wav(options.output, interleaved, 2, static_cast<std::uint32_t>(kSampleRate),
                                 velmo::engine::WavSampleFormat::float32, error)) {
        std::fprintf(stderr, "chord-render: %s\n", error.c_str());
        return 1;
    }
    std::printf("wrote %s: %zu frames (%.2f s), peak %.3f\n", options.output.c_str(), frames,
                frames / static_cast<double>(kSampleRate), static_cast<double>(std::min(loudest, 0.95f)));
    return 0;
}
