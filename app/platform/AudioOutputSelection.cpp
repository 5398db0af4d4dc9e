/*
 * Chooses the output from the environment variable first and the device second, so a forced null
 * output opens no device and prints no notice.
 */
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/AudioOutput.h"
#include "platform/NullAudioOutput.h"
#include "platform/PortAudioOutput.h"

namespace velmo::platform {

namespace {

// Once per process: the studio's host and every preview ask for an output, and one line says it all.
void sayNullOutputStandsIn() {
    static std::atomic<bool> said{false};
    if (!said.exchange(true)) {
        std::fprintf(
            stderr,
            "Korvandel: no audio output device opens; playing silently to the null output, which keeps "
            "time as a device would\n");
    }
}

}  // namespace

std::unique_ptr<AudioOutput> createAudioOutput(double sampleRate) {
    const char* override = std::getenv("VELMO_AUDIO_OUTPUT");
    const std::string choice = override != nullptr ? override : "";
    // A prefix test: "null:a.wav" records to "a.wav", while a bare "null:" has size 5 and gives an
    // empty path.
    if (choice.rfind("null", 0) == 0) {
        const std::string recording =
            choice.size() > 5 && choice[4] == ':' ? choice.substr(5) : std::string{};
        return std::make_unique<NullAudioOutput>(sampleRate, recording);
    }
    // "device" is not tested for: it lands here like an unset variable, and falls back the same
    // way.
    if (auto device = PortAudioOutput::openDefault(sampleRate)) {
        return device;
    }
    sayNullOutputStandsIn();
    return std::make_unique<NullAudioOutput>(sampleRate);
}

}  // namespace velmo::platform
