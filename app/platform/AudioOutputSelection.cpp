#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/AudioOutput.h"
#include "platform/NullAudioOutput.h"
#include "platform/PortAudioOutput.h"

namespace velmo::platform {

std::unique_ptr<AudioOutput> createAudioOutput(double sampleRate) {
    const char* override = std::getenv("VELMO_AUDIO_OUTPUT");
    const std::string choice = override != nullptr ? override : "";
    if (choice.rfind("null", 0) == 0) {
        const std::string recording =
            choice.size() > 5 && choice[4] == ':' ? choice.substr(5) : std::string{};
        return std::make_unique<NullAudioOutput>(sampleRate, recording);
    }
    if (auto device = PortAudioOutput::openDefault(sampleRate)) {
        return device;
    }
    if (choice == "device") {
        std::fprintf(stderr, "[AudioOutput] no output device opens; playing to the null output\n");
    }
    return std::make_unique<NullAudioOutput>(sampleRate);
}

}  // namespace velmo::platform
