// The audio host on the real engine: render requests, host-time starts to the frame, stop and restart, a
// refused output, the installed effect slots, and the rules that keep the engine's beat on Link's.

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cmath>
#include <optional>
#include <vector>

#include "platform/WavWriter.h"
#include "playback/VelmoMixerEngine.h"
#include "support/platform/ManualAudioOutput.h"
#include "support/platform/ManualHostClock.h"
#include "support/playback/ScriptedTransportSync.h"
#include "support/signals.h"

namespace velmo::playback {
namespace {

constexpr double kRate = 44100.0;
constexpr double kNanosecondsPerFrame = 1e9 / kRate;

using velmo::test::ScriptedTransportSync;

// Runs the host on an output and a clock that the test moves by hand, so a block is rendered when
// renderBlock is called and host time advances by that block's length.
class AudioHostTest : public ::testing::Test {
protected:
    AudioHostTest() {
        auto owned = std::make_unique<test::ManualAudioOutput>(kRate, 0.0, 2);
        // The host takes ownership of the output; this raw pointer stays usable for as long as
        // `host` lives.
        output = owned.get();
        host = std::make_unique<VelmoMixerEngine>(transport, kRate, std::move(owned), clock);
    }

    // A loop of a constant level: whatever plays shows as that level, silence as zero.
    void loadConstantLoop(std::uint32_t channel, float level, std::uint32_t frames = 44100) {
        // Two interleaved samples per frame, as the load call below names two channels.
        const std::vector<float> samples(2 * frames, level);
        ASSERT_TRUE(velmo_engine_loop_load(host->engine(), channel, samples.data(), frames, 2, kRate));
        velmo_engine_loop_set_playing(host->engine(), channel, true);
    }

    std::vector<float> renderBlock(std::uint32_t frames) {
        EXPECT_TRUE(output->render(frames, clock.now()));
        // The clock moves after the render, so the request carries the time of the block's first
        // frame. A block of 512 frames advances it by 11,609,977 ns, the fraction being cut off.
        clock.advance(static_cast<std::uint64_t>(frames * kNanosecondsPerFrame));
        return output->output(0);
    }

    // The transport and the clock are declared before the host that is built on them, so they are
    // destroyed after it.
    ScriptedTransportSync transport;
    test::ManualHostClock clock{5'000'000'000};
    test::ManualAudioOutput* output = nullptr;
    std::unique_ptr<VelmoMixerEngine> host;
};

TEST_F(AudioHostTest, InstallsTheFourEffectSlotsOnEveryChannelInSlotOrder) {
    for (std::uint32_t channel = 0; channel < 4; ++channel) {
        ASSERT_EQ(velmo_engine_loop_effect_count(host->engine(), channel), 4u);
        // The type numbers are not in ascending order, so a chain installed sorted by type would
        // fail here.
        const std::int32_t expected[] = {0, 2, 1, 6};
        for (std::uint32_t slot = 0; slot < 4; ++slot) {
            EXPECT_EQ(velmo_engine_loop_effect_type_at(host->engine(), channel, slot), expected[slot]);
        }
    }
    EXPECT_FLOAT_EQ(velmo_engine_get_bpm(host->engine()), 120.0f);
}

TEST_F(AudioHostTest, TheLargestRequestRendersAndALargerOneIsSilentWithoutMovingTheClock) {
    loadConstantLoop(0, 0.5f);
    host->startPlayback();
    ASSERT_TRUE(host->isPlaying());
    const auto full = renderBlock(RealtimeStereoBuffer::kFrameCapacity);
    EXPECT_GT(test::peak(full), 0.01);
    const double beat = velmo_engine_sequencer_get_beat_position(host->engine());
    const auto oversized = renderBlock(RealtimeStereoBuffer::kFrameCapacity + 1);
    EXPECT_EQ(test::peak(oversized), 0.0);
    // The refused request still gets its buffer, one frame longer than the capacity, filled with
    // zeros rather than left as it was.
    EXPECT_EQ(oversized.size(), RealtimeStereoBuffer::kFrameCapacity + 1);
    // Exact equality holds because the oversized block must not advance the sequencer at all,
    // although renderBlock has moved the host clock on.
    EXPECT_EQ(velmo_engine_sequencer_get_beat_position(host->engine()), beat);
}

TEST_F(AudioHostTest, ExtraOutputBuffersGetTheRightChannel) {
    auto owned = std::make_unique<test::ManualAudioOutput>(kRate, 0.0, 3);
    auto* three = owned.get();
    VelmoMixerEngine wide(transport, kRate, std::move(owned), clock);
    // Two stereo frames, 0.25 on the left and -0.5 on the right, so the loop is constant on each
    // channel and the sign alone tells the channels apart.
    const std::vector<float> samples = {0.25f, -0.5f, 0.25f, -0.5f};
    velmo_engine_loop_load(wide.engine(), 0, samples.data(), 2, 2, kRate);
    velmo_engine_loop_set_playing(wide.engine(), 0, true);
    wide.startPlayback();
    ASSERT_TRUE(three->render(2048, clock.now()));
    const float left = three->output(0).back();
    const float right = three->output(1).back();
    // A product below zero also rules out silence and the same channel sent to both buffers.
    EXPECT_LT(left * right, 0.0f);  // the two channels carry opposite signs
    EXPECT_EQ(three->output(2), three->output(1));
}

TEST_F(AudioHostTest, AHostTimeStartBeginsOnTheExactFrame) {
    loadConstantLoop(0, 0.5f);
    // 1,000.5 frames ahead of the first block: the start lands on frame 1,001.
    transport.decision = {clock.now() + static_cast<std::uint64_t>(std::ceil(1000.5 * kNanosecondsPerFrame)),
                          0.0, false};
    host->startPlayback();
    EXPECT_EQ(host->transportState(), TransportPlaybackState::waitingForQuantum);
    std::vector<float> heard;
    // Four blocks cover 2,048 frames, and frame 1,001 is sample 489 of the second one, so the
    // start has to fall inside a block and not on its edge.
    for (int block = 0; block < 4; ++block) {
        const auto samples = renderBlock(512);
        heard.insert(heard.end(), samples.begin(), samples.end());
    }
    EXPECT_EQ(test::first_index_above(heard, 1e-6), 1001);
    // The clock now stands about 46.4 ms on, past the start at about 22.7 ms, so the promotion
    // finds the start due and clears its host time.
    host->promoteScheduledStart(clock.now());
    EXPECT_EQ(host->transportState(), TransportPlaybackState::playing);
    EXPECT_FALSE(host->scheduledStartHostTime().has_value());
}

TEST_F(AudioHostTest, AStartArmedForAPastTimeIsPlayingAtOnce) {
    // The clock begins at five seconds, so taking 1,000 ns off the unsigned time cannot wrap.
    transport.decision = {clock.now() - 1000, 4.0, false};
    host->startPlayback();
    EXPECT_EQ(host->transportState(), TransportPlaybackState::playing);
}

TEST_F(AudioHostTest, ARefusedOutputLeavesTheHostStopped) {
    output->failNextStart();
    host->startPlayback();
    EXPECT_FALSE(host->isPlaying());
    EXPECT_EQ(host->transportState(), TransportPlaybackState::stopped);
    EXPECT_FALSE(output->isRunning());
}

TEST_F(AudioHostTest, AFailedStartOnALinkBoundaryTakesTheSharedStartBack) {
    // A start with a host time has been shared with the Link session before the output is asked to
    // run; when the output refuses, the host must send a stop so that the peers are not left with
    // it.
    transport.decision = {clock.now() + 1'000'000, 4.0, false};
    output->failNextStart();
    host->startPlayback();
    EXPECT_FALSE(host->isPlaying());
    EXPECT_EQ(transport.stops.size(), 1u);

    transport.decision = {};  // an immediate start shared nothing: nothing to take back
    output->failNextStart();
    host->startPlayback();
    EXPECT_EQ(transport.stops.size(), 1u);
}

TEST_F(AudioHostTest, StopThenStartRestartsTheLoopsFromTheirStart) {
    // One bar of 4/4 at 120 BPM: two seconds of a ramp, so every sample shows the loop position.
    QTemporaryDir folder;
    const QString path = folder.filePath("ramp.wav");
    constexpr std::uint32_t kFrames = 88200;
    {
        auto file = platform::WavWriter::toFile(
            path, {1, static_cast<int>(kRate), platform::WavSampleFormat::float32});
        ASSERT_TRUE(file);
        std::vector<float> ramp(kFrames);
        for (std::uint32_t i = 0; i < kFrames; ++i) {
            ramp[i] = static_cast<float>(i) / kFrames;
        }
        ASSERT_TRUE(file->write(ramp.data(), kFrames));
        // finish() returns the error when there is one, so an empty result means the file is
        // complete.
        ASSERT_FALSE(file->finish());
    }
    model::MusicContext context;
    context.bars = 1;
    ASSERT_TRUE(host->loadClip(model::Clip::make(QUrl::fromLocalFile(path), 120.0, context),
                               model::TrackID::drums, false, 1));
    host->startPlayback();
    // Moves the loop 1,500 frames on, so the restart below has something to undo.
    renderBlock(1500);
    host->stopPlayback();
    EXPECT_FALSE(output->isRunning());
    host->restartLoops();
    host->startPlayback();
    renderBlock(64);
    // From the start of the loop, 64 frames read as 64 / 88200, about 0.0007. A loop that had kept
    // its place would stand near 1564 / 88200, about 0.018, far outside the tolerance of one
    // frame.
    EXPECT_NEAR(velmo_engine_loop_get_position(host->engine(), 0), 64.0 / kFrames, 1.0 / kFrames);
}

TEST_F(AudioHostTest, LinkCorrectsAnImmediateStartOnlyFromItsSecondBuffer) {
    host->startPlayback();
    renderBlock(512);
    transport.snapshot = bridge::LinkSessionSnapshot{120.0, 10.0, 2.0, 1, false, 0};
    renderBlock(512);  // Link present for the first time: the flag is set, nothing is corrected
    EXPECT_TRUE(velmo_engine_is_link_enabled(host->engine()));
    // Two blocks without a correction amount to about 0.05 beats, while a jump to Link's beat
    // would read about 2.
    EXPECT_LT(velmo_engine_sequencer_get_beat_position(host->engine()), 1.0);
    renderBlock(512);  // engine phase ≈ 0.03 against Link's 2.0: the beat jumps to Link's
    // The step clock counts sixteen steps, so the beat reads back within the four-beat bar: 10 is beat 2 of
    // it.
    EXPECT_NEAR(velmo_engine_sequencer_get_beat_position(host->engine()), 2.0 + 512.0 / 22050.0, 0.02);
}

TEST_F(AudioHostTest, APhaseErrorAcrossTheQuantumWrapIsSmall) {
    host->startPlayback();
    // Against Link's phase of 0.0 the plain difference is 3.99 beats, but across the end of the
    // four-beat quantum it is only 0.01, too small to correct.
    velmo_engine_sequencer_set_beat_position(host->engine(), 3.99);
    transport.snapshot = bridge::LinkSessionSnapshot{120.0, 20.0, 0.0, 1, false, 0};
    // Two blocks are needed, because the first one with Link present corrects nothing.
    renderBlock(16);
    renderBlock(16);
    // The two blocks add 32 / 22050, about 0.0015 beats, giving about 3.9915; a jump to Link would
    // have put the beat near 0.
    EXPECT_NEAR(velmo_engine_sequencer_get_beat_position(host->engine()), 3.99, 0.01);
}

TEST_F(AudioHostTest, LosingLinkClearsTheEngineFlagOnce) {
    host->startPlayback();
    transport.snapshot = bridge::LinkSessionSnapshot{};
    renderBlock(64);
    ASSERT_TRUE(velmo_engine_is_link_enabled(host->engine()));
    // The flag is cleared on the change from a snapshot to none, not in every block without one,
    // which is why the flag set by hand further down stays.
    transport.snapshot.reset();
    renderBlock(64);
    EXPECT_FALSE(velmo_engine_is_link_enabled(host->engine()));
    velmo_engine_set_link_enabled(host->engine(),
                                  true);  // someone else sets it: the host does not clear it again
    renderBlock(64);
    EXPECT_TRUE(velmo_engine_is_link_enabled(host->engine()));
}

TEST(AudioHostTiming, LatencyIsTakenOffTheHostTimeUnlessItIsLonger) {
    EXPECT_EQ(VelmoMixerEngine::hostTimeCompensatingLatency(1'000'000'000, 0.25), 750'000'000u);
    // Taking 250,000,000 ns off 1,000 would wrap the unsigned time to a huge value, so a latency
    // longer than the time leaves it unchanged, as does a negative one.
    EXPECT_EQ(VelmoMixerEngine::hostTimeCompensatingLatency(1'000, 0.25), 1'000u);
    EXPECT_EQ(VelmoMixerEngine::hostTimeCompensatingLatency(1'000, -1.0), 1'000u);
}

}  // namespace
}  // namespace velmo::playback
