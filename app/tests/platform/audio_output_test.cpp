/*
 * Checks the nanosecond host clock and two audio outputs that pull sound through a render
 * callback. The manual output renders when the test asks it to, so its checks are exact, while the
 * null output calls back from a thread of its own at the pace of the sample rate. Tests of the
 * null output therefore share atomics with the callback, wait for a few calls before stopping, and
 * read plain data once stop() has returned. Where a path is given, what was rendered is read back
 * from the recorded WAV files, down to the fade at a stop and the file name each stretch gets.
 */
#include <gtest/gtest.h>

#include <sndfile.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <numbers>
#include <thread>
#include <vector>

#include "platform/HostClock.h"
#include "platform/NullAudioOutput.h"
#include "platform/PlaybackFade.h"
#include "support/platform/ManualAudioOutput.h"
#include "support/platform/RecordedTake.h"

namespace velmo::platform {
namespace {

using test::ManualAudioOutput;

TEST(HostClock, SystemClockMovesForwardInNanoseconds) {
    const auto& clock = SystemHostClock::shared();
    const auto first = clock.now();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const auto second = clock.now();
    // A sleep of 5 ms lasts at least that long, so the difference must reach 5,000,000 ticks; a
    // clock counting microseconds would show about 5,000.
    EXPECT_GE(second - first, 5'000'000u);
    EXPECT_EQ(HostClock::secondsToTicks(0.25), 250'000'000u);
    // Negative and NaN seconds must be caught before the conversion, because casting such a double
    // to an unsigned integer is undefined in C++.
    EXPECT_EQ(HostClock::secondsToTicks(-1.0), 0u);
    EXPECT_EQ(HostClock::secondsToTicks(std::nan("")), 0u);
}

TEST(ManualAudioOutput, RendersOnlyWhileStartedAndPassesTheRequest) {
    ManualAudioOutput output(44100.0, 0.01, 3);
    std::vector<AudioRenderRequest> seen;
    // Nothing is started yet, so this render must not reach any callback; the single entry
    // expected in `seen` below depends on it.
    EXPECT_FALSE(output.render(64, 1));
    ASSERT_TRUE(output.start([&](const AudioRenderRequest& request) {
        seen.push_back(request);
        for (int k = 0; k < request.outputCount; ++k) {
            // Each buffer is filled with its own index, so reading 2.0 at sample 63 of buffer 2
            // shows that the third buffer was passed on over its whole length of 64 frames.
            std::fill(request.outputs[k], request.outputs[k] + request.frames, static_cast<float>(k));
        }
    }));
    EXPECT_TRUE(output.render(64, 1000));
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].frames, 64u);
    EXPECT_EQ(seen[0].hostTime, 1000u);
    EXPECT_EQ(seen[0].outputCount, 3);
    EXPECT_EQ(output.output(2)[63], 2.0f);
    output.stop();
    EXPECT_FALSE(output.render(64, 2000));
    EXPECT_EQ(seen.size(), 1u);
}

TEST(ManualAudioOutput, CanRefuseToStart) {
    ManualAudioOutput output;
    // The refusal holds for one start: the first call fails and leaves the output stopped, the
    // second succeeds.
    output.failNextStart();
    EXPECT_FALSE(output.start([](const AudioRenderRequest&) {}));
    EXPECT_FALSE(output.isRunning());
    EXPECT_TRUE(output.start([](const AudioRenderRequest&) {}));
}

TEST(NullAudioOutput, PacesBlocksAtTheSampleRateWithHostTimesThatFollowTheFrames) {
    NullAudioOutput output(44100.0);
    std::atomic<std::uint64_t> frames{0};
    std::vector<std::uint64_t> hostTimes;
    // Room is reserved up front and the callback stops adding at capacity, so push_back never
    // allocates on the render thread. One second at 512 frames a block is about 86 calls, well
    // under 200.
    hostTimes.reserve(200);
    ASSERT_TRUE(output.start([&](const AudioRenderRequest& request) {
        if (hostTimes.size() < hostTimes.capacity()) {
            hostTimes.push_back(request.hostTime);
        }
        std::fill(request.outputs[0], request.outputs[0] + request.frames, 0.0f);
        std::fill(request.outputs[1], request.outputs[1] + request.frames, 0.0f);
        frames.fetch_add(request.frames);
    }));
    const auto started = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const auto rendered = frames.load();
    // The rate is taken over the time measured, not the nominal second, because a sleep may run
    // long. The 2% tolerance is 882 frames per second.
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // The host times sit in a plain vector that the callback writes, so they may be read only
    // after stop() has ended the calls.
    output.stop();
    EXPECT_FALSE(output.isRunning());

    EXPECT_NEAR(static_cast<double>(rendered) / elapsed, 44100.0, 44100.0 * 0.02);
    ASSERT_GT(hostTimes.size(), 2u);
    for (std::size_t i = 1; i < hostTimes.size(); ++i) {
        const double step = static_cast<double>(hostTimes[i] - hostTimes[i - 1]);
        // A step is 512 / 44100 s, about 11,609,977.3 ns, and whole ticks may round by one. Times
        // read from a clock at each wake-up would jitter by far more, so they have to be computed
        // from the frame count.
        EXPECT_NEAR(step, 512.0 / 44100.0 * 1e9, 1.0) << i;
    }
}

TEST(NullAudioOutput, StopWaitsForTheLastRenderCallAndRecordsWhatItRendered) {
    // A folder of the test's own: suites running side by side share the temporary folder.
    const QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const std::filesystem::path path = QFile::encodeName(folder.filePath("recorded.wav")).toStdString();
    std::atomic<bool> inside{false};
    std::atomic<int> calls{0};
    {
        NullAudioOutput output(44100.0, path.string());
        ASSERT_TRUE(output.start([&](const AudioRenderRequest& request) {
            inside = true;
            std::fill(request.outputs[0], request.outputs[0] + request.frames, 0.5f);
            std::fill(request.outputs[1], request.outputs[1] + request.frames, -0.25f);
            // Lingering inside the callback gives a stop that does not wait a good chance of being
            // caught with `inside` still true.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            ++calls;
            inside = false;
        }));
        // Stop only once the output has rendered a few blocks: on a loaded machine its thread may not have
        // run yet.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (calls.load() < 3 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_GE(calls.load(), 3);
        output.stop();
        EXPECT_FALSE(inside.load());
        const int afterStop = calls.load();
        // At about 11.6 ms a block, 30 ms is room for two more calls if the thread were still
        // running.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        EXPECT_EQ(calls.load(), afterStop);
    }
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(info.channels, 2);
    // The file holds one whole block per call, including the last one before the stop.
    EXPECT_EQ(info.frames, static_cast<sf_count_t>(calls.load()) * NullAudioOutput::kBlockFrames);
    float frame[2] = {};
    sf_readf_float(file, frame, 1);
    sf_close(file);
    EXPECT_FLOAT_EQ(frame[0], 0.5f);
    EXPECT_FLOAT_EQ(frame[1], -0.25f);
}

TEST(NullAudioOutput, AStopEndsTheRecordedStretchWithAFadeToSilenceInsteadOfMidWave) {
    const QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath("take.wav");
    // A 440 Hz tone at 0.21 on the left and its inverse on the right, its phase kept from block to block: the
    // level at which a stop used to cut it off.
    std::atomic<int> calls{0};
    {
        NullAudioOutput output(44100.0, QFile::encodeName(path).toStdString());
        // Captured by reference, the counter runs on from call to call; restarting it in each
        // block would put phase jumps into the tone.
        std::uint64_t frame = 0;
        ASSERT_TRUE(output.start([&](const AudioRenderRequest& request) {
            for (std::uint32_t i = 0; i < request.frames; ++i, ++frame) {
                const auto value = static_cast<float>(
                    0.21 * std::sin(2.0 * std::numbers::pi * 440.0 * frame / 44100.0 + 1.0));
                request.outputs[0][i] = value;
                request.outputs[1][i] = -value;
            }
            ++calls;
        }));
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (calls.load() < 4 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        output.stop();
    }
    const auto take = fixtures::RecordedTake::read(path);
    ASSERT_TRUE(take);
    // Every block is kept, the last one holding the fade and then silence.
    EXPECT_EQ(take->frames(), static_cast<std::size_t>(calls.load()) * NullAudioOutput::kBlockFrames);
    // The sound must end 220 frames, about 5 ms, into the last block. With four blocks of 512
    // frames that is 2048 - 512 + 220 = 1756.
    EXPECT_EQ(take->soundEnd(), take->frames() - NullAudioOutput::kBlockFrames + 220);
    EXPECT_TRUE(fixtures::endsWithFade(*take, PlaybackFade(PlaybackFade::Direction::out, 44100.0).frames()));
}

// Plays one stretch on `output` that renders `level` on both channels, for at least two blocks.
void playStretch(NullAudioOutput& output, float level) {
    std::atomic<int> calls{0};
    ASSERT_TRUE(output.start([&calls, level](const AudioRenderRequest& request) {
        std::fill(request.outputs[0], request.outputs[0] + request.frames, level);
        std::fill(request.outputs[1], request.outputs[1] + request.frames, level);
        ++calls;
    }));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (calls.load() < 2 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The callback holds a reference to the local counter, so the output has to be stopped before
    // this function returns, also when the assertion below fails.
    output.stop();
    ASSERT_GE(calls.load(), 2);
}

// The first sample of a recorded file's left channel; NaN when it cannot be read.
float firstSample(const QString& path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_READ, &info);
    if (file == nullptr) {
        return std::nanf("");
    }
    // The NaN preset survives a read that delivers no frame, and since NaN equals nothing, the
    // caller's comparison then fails.
    float frame[2] = {std::nanf(""), std::nanf("")};
    sf_readf_float(file, frame, 1);
    sf_close(file);
    return frame[0];
}

TEST(NullAudioOutput, EveryStretchOfASessionIsKeptInAFileOfItsOwn) {
    const QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const std::string path = QFile::encodeName(folder.filePath("played.wav")).toStdString();
    NullAudioOutput studio(44100.0, path);
    NullAudioOutput preview(44100.0, path);
    playStretch(studio, 0.5f);
    playStretch(preview, 0.25f);
    playStretch(studio, -0.5f);

    // A later run recording to the same path keeps the earlier run's files too.
    NullAudioOutput nextRun(44100.0, path);
    playStretch(nextRun, 0.125f);

    // The numbers follow the order of the stretches across both outputs: the studio's second
    // stretch becomes file 3 because the preview took 2. The levels are exact in binary, and with
    // at least two blocks a stretch the first sample lies well before the closing fade.
    EXPECT_EQ(firstSample(folder.filePath("played.wav")), 0.5f);
    EXPECT_EQ(firstSample(folder.filePath("played-2.wav")), 0.25f);
    EXPECT_EQ(firstSample(folder.filePath("played-3.wav")), -0.5f);
    EXPECT_EQ(firstSample(folder.filePath("played-4.wav")), 0.125f);
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files).size(), 4);
}

}  // namespace
}  // namespace velmo::platform
