// Renders a short demonstration of the engine's building blocks to a WAV file: a band-limited saw arpeggio
// with per-note envelopes through a resonant low-pass whose cutoff sweeps up and back down.

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "dsp/envelope.h"
#include "dsp/oscillator.h"
#include "dsp/state_variable_tpt.h"

#include "wav_output.h"

namespace {

constexpr float kSampleRate = 44100.0f;
constexpr double kBpm = 120.0;
constexpr double kSecondsPerStep = 60.0 / kBpm / 4.0;  // sixteenth notes
constexpr int kSteps = 32;
// A minor arpeggio over two octaves, as MIDI notes.
constexpr int kNotes[] = {57, 60, 64, 69, 72, 76, 72, 69};

float midi_to_hz(int note) {
    return 440.0f * std::pow(2.0f, (static_cast<float>(note) - 69.0f) / 12.0f);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string path = argc > 1 ? argv[1] : "velmo-demo.wav";
    const double seconds = kSteps * kSecondsPerStep + 0.5;
    const auto frames = static_cast<std::size_t>(seconds * kSampleRate);

    velmo::dsp::Oscillator voice(kSampleRate, midi_to_hz(kNotes[0]));
    voice.waveform = velmo::dsp::Waveform::Saw;
    voice.envelope.configure(velmo::dsp::ADSRConfig(0.004f, 0.18f, 0.35f, 0.12f));
    velmo::dsp::StateVariableFilterTpt<velmo::dsp::KnobRangeClamping> filter(kSampleRate, 400.0f, 2.5f);

    std::vector<float> samples(frames);
    int step = -1;
    for (std::size_t i = 0; i < frames; ++i) {
        const double time = static_cast<double>(i) / kSampleRate;
        const int current = static_cast<int>(time / kSecondsPerStep);
        if (current != step && current < kSteps) {
            step = current;
            voice.frequency = midi_to_hz(kNotes[step % 8]);
            voice.mod_frequency = voice.frequency / 2.0f;
            voice.envelope.strike(time);
            voice.envelope.release_at(time + kSecondsPerStep * 0.6);
        }
        // The cutoff rises over the first half and falls over the second: 300 Hz … 6 kHz on an exponential
        // path.
        const double progress = time / seconds;
        const double sweep = 1.0 - std::fabs(2.0 * progress - 1.0);
        filter.set_cutoff_freq(static_cast<float>(300.0 * std::pow(20.0, sweep)));
        samples[i] = 0.3f * filter.process(voice.tick(time));
    }

    std::string error;
    if (!velmo::tools::write_wav(path, samples, 1, static_cast<std::uint32_t>(kSampleRate),
                                 velmo::engine::WavSampleFormat::pcm16, error)) {
        std::fprintf(stderr, "velmo-demo: %s\n", error.c_str());
        return 1;
    }
    std::printf("velmo-demo: wrote %.1f s of audio at %d Hz to %s\n", seconds, static_cast<int>(kSampleRate),
                path.c_str());
    return 0;
}
