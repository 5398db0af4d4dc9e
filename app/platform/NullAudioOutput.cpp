#include "platform/NullAudioOutput.h"

#include <sndfile.h>
#include <time.h>

#include <cstdio>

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

    SNDFILE* recording = nullptr;
    if (!recordingPath_.empty()) {
        SF_INFO info{};
        info.channels = 2;
        info.samplerate = static_cast<int>(sampleRate_);
        info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
        recording = sf_open(recordingPath_.c_str(), SFM_WRITE, &info);
        if (recording == nullptr) {
            std::fprintf(stderr, "[NullAudioOutput] cannot record to %s: %s\n", recordingPath_.c_str(),
                         sf_strerror(nullptr));
        }
        interleaved.resize(2 * kBlockFrames);
    }

    const std::uint64_t startHostTime = clock_.now();
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    const timespec start = deadline;
    std::uint64_t framesRendered = 0;
    while (!stopRequested_.load(std::memory_order_acquire)) {
        const auto elapsedNs =
            static_cast<std::uint64_t>(static_cast<double>(framesRendered) * 1e9 / sampleRate_);
        render(AudioRenderRequest{startHostTime + elapsedNs, kBlockFrames, outputs, 2});
        if (recording != nullptr) {
            for (std::uint32_t i = 0; i < kBlockFrames; ++i) {
                interleaved[2 * i] = left[i];
                interleaved[2 * i + 1] = right[i];
            }
            sf_writef_float(recording, interleaved.data(), kBlockFrames);
        }
        framesRendered += kBlockFrames;
        const auto nextNs =
            static_cast<std::uint64_t>(static_cast<double>(framesRendered) * 1e9 / sampleRate_);
        deadline = add_nanoseconds(start, nextNs);
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr);
    }
    if (recording != nullptr) {
        sf_close(recording);
    }
}

}  // namespace velmo::platform
