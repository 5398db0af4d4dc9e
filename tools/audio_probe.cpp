// Plays a generated four-track loop through the audio host for a few seconds, on the default device or, where
// none opens, on the null output (VELMO_AUDIO_OUTPUT=null:out.wav records what was played), so a person can
// listen to the whole path from loop channels to the output.

#include <QCoreApplication>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <thread>
#include <vector>

#include "platform/AudioOutput.h"
#include "playback/TransportSync.h"
#include "playback/VelmoMixerEngine.h"

namespace {

constexpr double kRate = 44100.0;
constexpr double kBpm = 120.0;

// Two bars of a plucked tone per track, each track an octave of the A minor triad apart.
std::vector<float> pluckLoop(double frequency, double seconds) {
    const auto frames = static_cast<std::size_t>(seconds * kRate);
    const auto beatFrames = static_cast<std::size_t>(kRate * 60.0 / kBpm);
    std::vector<float> stereo(2 * frames);
    for (std::size_t i = 0; i < frames; ++i) {
        const double sinceBeat = static_cast<double>(i % beatFrames) / kRate;
        const double value =
            0.4 * std::exp(-6.0 * sinceBeat) * std::sin(2.0 * std::numbers::pi * frequency * i / kRate);
        stereo[2 * i] = stereo[2 * i + 1] = static_cast<float>(value);
    }
    return stereo;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const double seconds = argc > 1 ? std::atof(argv[1]) : 5.0;

    velmo::playback::NoTransportSync transport;
    auto output = velmo::platform::createAudioOutput(kRate);
    const char* outputName = output->name();
    velmo::playback::VelmoMixerEngine host(transport, kRate, std::move(output));

    const double loopSeconds = 2 * 4 * 60.0 / kBpm;
    const double frequencies[] = {110.0, 220.0, 261.63, 329.63};
    for (std::uint32_t channel = 0; channel < 4; ++channel) {
        const auto loop = pluckLoop(frequencies[channel], loopSeconds);
        velmo_engine_loop_load(host.engine(), channel, loop.data(),
                               static_cast<std::uint32_t>(loop.size() / 2), 2, static_cast<float>(kRate));
        velmo_engine_loop_set_playing(host.engine(), channel, true);
    }
    host.startPlayback();
    if (!host.isPlaying()) {
        std::fprintf(stderr, "audio-probe: the %s output did not start\n", outputName);
        return 1;
    }
    std::printf("audio-probe: playing a two-bar loop on the %s output for %.1f s\n", outputName, seconds);
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    host.stopPlayback();
    std::printf("audio-probe: stopped at beat %.2f\n",
                velmo_engine_transport_get_beat_position(host.engine()));
    return 0;
}
