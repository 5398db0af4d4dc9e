#include "platform/NullAudioOutput.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

#include "platform/PlaybackFade.h"
#include "platform/WavWriter.h"

namespace velmo::platform {
namespace {

// Absolute deadlines on the monotonic clock: sleeping to a deadline rather than for a duration keeps the pace
// from drifting by the time each block takes to render.
timespec add_nanoseconds(timespec time, std::uint64_t nanoseconds) {
    const std::uint64_t total = static_cast<std::uint64_t>(time.tv_nsec) + nanoseconds;
    time.tv_sec += static_cast<time_t>(total / 1'000'000'000ull);
    time.tv_nsec = static_cast<long>(total % 1'000'000'000ull);
    return time;
}

// The name of the n-th stretch recorded to `path`: the path itself, then "-2", "-3" … before its extension
// ("played.wav", "played-2.wav").
std::string stretchPath(const std::string& path, int stretch) {
    if (stretch == 1) {
        return path;
    }
    const auto slash = path.rfind('/');
    const auto dot = path.rfind('.');
    const bool hasExtension =
        dot != std::string::npos && dot > 0 && (slash == std::string::npos || dot > slash + 1);
    const std::string suffix = "-" + std::to_string(stretch);
    return hasExtension ? path.substr(0, dot) + suffix + path.substr(dot) : path + suffix;
}

// Opens a WAV file for the stretch that starts now, under the first of its names that does not exist yet, so
// neither a later start nor a second output recording at the same time ever overwrites what was recorded.
std::optional<WavWriter> openStretchRecording(const std::string& path, double sampleRate) {
    // More than any session starts playback; a bound so a folder full of names cannot keep this looping.
    constexpr int kMostStretches = 100'000;
    for (int stretch = 1; stretch <= kMostStretches; ++stretch) {
        const std::string name = stretchPath(path, stretch);
        const int descriptor = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (descriptor < 0 && errno == EEXIST) {
            continue;
        }
        if (descriptor < 0) {
            std::fprintf(stderr, "[NullAudioOutput] cannot record to %s: %s\n", name.c_str(),
                         std::strerror(errno));
            return std::nullopt;
        }
        auto recording = WavWriter::toDescriptor(
            descriptor, WavLayout{2, static_cast<int>(sampleRate), WavSampleFormat::float32});
        if (!recording) {
            std::fprintf(stderr, "[NullAudioOutput] cannot record to %s: %s\n", name.c_str(),
                         qPrintable(recording.error()));
            ::unlink(name.c_str());
            return std::nullopt;
        }
        return std::move(recording).value();
    }
    std::fprintf(stderr, "[NullAudioOutput] cannot record to %s: every stretch's name is taken\n",
                 path.c_str());
    return std::nullopt;
}

}  // namespace

NullAudioOutput::NullAudioOutput(double sampleRate, std::string recordingPath, const HostClock& clock)
    : sampleRate_(sampleRate), recordingPath_(std::move(recordingPath)), clock_(clock) {}

NullAudioOutput::~NullAudioOutput() {
    stop();
}

bool NullAudioOutput::start(RenderCallback render) {
    if (thread_.joinable() || !render || !(sampleRate_ > 0.0)) {
        return false;
    }
    stopRequested_.store(false, std::memory_order_release);
    running_.store(true, std::memory_order_release);
    thread_ = std::thread([this, render = std::move(render)]() mutable { run(std::move(render)); });
    return true;
}

void NullAudioOutput::stop() {
    stopRequested_.store(true, std::memory_order_release);
    if (thread_.joinable()) {
        thread_.join();
    }
    running_.store(false, std::memory_order_release);
}

void NullAudioOutput::run(RenderCallback render) {
    std::vector<float> left(kBlockFrames);
    std::vector<float> right(kBlockFrames);
    std::vector<float> interleaved;
    float* outputs[2] = {left.data(), right.data()};

    std::optional<WavWriter> recording;
    if (!recordingPath_.empty()) {
        recording = openStretchRecording(recordingPath_, sampleRate_);
    }
    if (recording) {
        interleaved.resize(2 * kBlockFrames);
    }

    const std::uint64_t startHostTime = clock_.now();
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    const timespec start = deadline;
    std::uint64_t framesRendered = 0;
    const auto renderBlock = [&](PlaybackFade* fade) {
        const auto elapsedNs =
            static_cast<std::uint64_t>(static_cast<double>(framesRendered) * 1e9 / sampleRate_);
        const AudioRenderRequest request{startHostTime + elapsedNs, kBlockFrames, outputs, 2};
        render(request);
        if (fade != nullptr) {
            fade->apply(request);
        }
        if (recording) {
            for (std::uint32_t i = 0; i < kBlockFrames; ++i) {
                interleaved[2 * i] = left[i];
                interleaved[2 * i + 1] = right[i];
            }
            recording->write(interleaved.data(), kBlockFrames);
        }
        framesRendered += kBlockFrames;
    };
    while (!stopRequested_.load(std::memory_order_acquire)) {
        renderBlock(nullptr);
        const auto nextNs =
            static_cast<std::uint64_t>(static_cast<double>(framesRendered) * 1e9 / sampleRate_);
        deadline = add_nanoseconds(start, nextNs);
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr);
    }
    // A device plays on to the end of what it was given: the stretch ends with the fade, rendered at once
    // since nobody waits to hear it, and the recording keeps it.
    PlaybackFade fade(PlaybackFade::Direction::out, sampleRate_);
    while (!fade.finished()) {
        renderBlock(&fade);
    }
    if (recording) {
        recording->finish();
    }
}

}  // namespace velmo::platform
