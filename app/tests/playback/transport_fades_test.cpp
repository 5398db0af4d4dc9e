// Stop and start as a listener hears them: the audio host on the real engine plays a loop of two tones to the
// null output, whose recording keeps each take from its start to its stop. Every take must end with the 5 ms
// fade to silence and begin from silence, with no step between neighbouring samples larger than the loop's
// own, whether the start is at once or on a Link boundary; a stop while a start still waits for its boundary
// leaves a silent take.

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <cmath>
#include <memory>
#include <numbers>
#include <thread>
#include <vector>

#include "platform/HostClock.h"
#include "platform/NullAudioOutput.h"
#include "platform/PlaybackFade.h"
#include "playback/VelmoMixerEngine.h"
#include "support/platform/RecordedTake.h"
#include "support/playback/ScriptedTransportSync.h"

namespace velmo::playback {
namespace {

using platform::fixtures::RecordedTake;

constexpr double kRate = 44'100.0;

class TransportFadesTest : public ::testing::Test {
protected:
    TransportFadesTest() {
        auto output =
            std::make_unique<platform::NullAudioOutput>(kRate, QFile::encodeName(path(1)).toStdString());
        host = std::make_unique<VelmoMixerEngine>(transport, kRate, std::move(output));
        // One second of 220 and 330 Hz, whole cycles of both, so the loop's wrap is as smooth as the rest;
        // after the master gain the output peaks near 0.2.
        std::vector<float> loop(2 * 44'100);
        for (std::size_t frame = 0; frame < 44'100; ++frame) {
            const double t = static_cast<double>(frame) / kRate;
            loop[2 * frame] = static_cast<float>(0.4 * std::sin(2.0 * std::numbers::pi * 220.0 * t) +
                                                 0.4 * std::sin(2.0 * std::numbers::pi * 330.0 * t + 1.0));
            loop[2 * frame + 1] =
                static_cast<float>(0.8 * std::sin(2.0 * std::numbers::pi * 220.0 * t + 2.0));
        }
        EXPECT_TRUE(velmo_engine_loop_load(host->engine(), 0, loop.data(), 44'100, 2, kRate));
        velmo_engine_loop_set_playing(host->engine(), 0, true);
    }

    // The n-th take's file: the path given to the output, then "-2", "-3" …
    QString path(int take) const {
        return take == 1 ? folder.filePath("played.wav")
                         : folder.filePath(QStringLiteral("played-%1.wav").arg(take));
    }

    // Plays until the transport has moved a quarter of a second past `fromBeat`, however slowly the machine
    // renders, then stops.
    void playForAWhileThenStop(double fromBeat = 0.0) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (velmo_engine_transport_get_beat_position(host->engine()) < fromBeat + 0.5 &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        host->stopPlayback();
    }

    RecordedTake take(int n) const {
        auto recorded = RecordedTake::read(path(n));
        EXPECT_TRUE(recorded) << path(n).toStdString();
        return recorded.value_or(RecordedTake{});
    }

    static std::size_t fadeFrames() {
        return platform::PlaybackFade(platform::PlaybackFade::Direction::out, kRate).frames();
    }

    QTemporaryDir folder;
    test::ScriptedTransportSync transport;
    std::unique_ptr<VelmoMixerEngine> host;
};

TEST_F(TransportFadesTest, EveryStopEndsWithAFadeAndEveryStartAgainBeginsFromSilence) {
    for (int round = 0; round < 2; ++round) {
        // The transport's beat goes on from where the last take stopped.
        const double beat = velmo_engine_transport_get_beat_position(host->engine());
        host->restartLoops();
        host->startPlayback();
        ASSERT_TRUE(host->isPlaying());
        playForAWhileThenStop(beat);
        EXPECT_FALSE(host->output().isRunning());
    }
    for (const int n : {1, 2}) {
        const RecordedTake recorded = take(n);
        EXPECT_TRUE(platform::fixtures::beginsWithFade(recorded, fadeFrames())) << "take " << n;
        EXPECT_TRUE(platform::fixtures::endsWithFade(recorded, fadeFrames())) << "take " << n;
        // The step at the very end used to be the whole last sample.
        EXPECT_EQ(recorded.left.back(), 0.0f);
    }
    EXPECT_FALSE(QFile::exists(path(3)));
}

TEST_F(TransportFadesTest, AStartOnALinkBoundaryBeginsFromSilenceOnThatFrame) {
    const std::uint64_t now = platform::SystemHostClock::shared().now();
    transport.decision = {now + 30'000'000, 0.0, false};
    host->startPlayback();
    playForAWhileThenStop();
    const RecordedTake recorded = take(1);
    EXPECT_TRUE(platform::fixtures::beginsWithFade(recorded, fadeFrames()));
    EXPECT_TRUE(platform::fixtures::endsWithFade(recorded, fadeFrames()));
}

TEST_F(TransportFadesTest, AStopWhileTheStartWaitsForItsBoundaryKeepsTheTakeSilent) {
    const std::uint64_t now = platform::SystemHostClock::shared().now();
    transport.decision = {now + 10'000'000'000ull, 0.0, false};
    host->startPlayback();
    ASSERT_EQ(host->transportState(), TransportPlaybackState::waitingForQuantum);
    host->stopPlayback();
    const RecordedTake recorded = take(1);
    ASSERT_GE(recorded.frames(), platform::NullAudioOutput::kBlockFrames);
    EXPECT_EQ(recorded.soundEnd(), 0u) << "peak " << recorded.peak(0, recorded.frames());
}

}  // namespace
}  // namespace velmo::playback
