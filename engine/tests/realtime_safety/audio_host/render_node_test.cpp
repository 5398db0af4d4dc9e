// The audio host's render block under the RealtimeSanitizer: RenderNode::render, called through the same
// kind of callback the host hands its audio output, with the stand-alone transport and with a transport that
// replays scripted Link snapshots (Link appears, its tempo moves, the engine's beat is corrected onto Link's,
// Link goes away). The engine here is the shared library the application loads; the interceptors that this
// executable exports see its calls too. No Qt event loop runs: the node needs none.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "platform/AudioOutput.h"
#include "platform/PlaybackFade.h"
#include "playback/TransportSync.h"
#include "playback/VelmoMixerEngine.h"
#include "realtime_harness.h"
#include "render_scenarios.h"

namespace velmo::test {
namespace {

using bridge::LinkSessionSnapshot;
using playback::RenderNode;

constexpr double kTicksPerFrame = 1e9 / 44100.0;
constexpr double kOutputLatency = 0.005;
constexpr std::uint64_t kFirstHostTime = 3'000'000'000'000ull;

// A transport whose render-side snapshots follow a script made before the scope: one entry per buffer.
class ScriptedTransportSync final : public playback::TransportSync {
public:
    explicit ScriptedTransportSync(std::vector<std::optional<LinkSessionSnapshot>> script)
        : script_(std::move(script)) {}

    playback::TransportSyncConnectionState state() const override {
        return playback::TransportSyncConnectionState::connected(1);
    }
    double tempo() const override { return 120.0; }
    double phase() const override { return 0.0; }
    bool startStopSyncEnabled() const override { return false; }
    void setStartStopSyncEnabled(bool) override {}
    void connect() override {}
    void disconnect() override {}
    // Thread: render. Real-time safe: reads the next entry of the script.
    std::optional<LinkSessionSnapshot> captureSnapshot(std::uint64_t, double) override {
        return next_ < script_.size() ? script_[next_++] : std::nullopt;
    }
    playback::TransportStartDecision requestStart(std::uint64_t, double) override { return {}; }
    void requestStop(std::uint64_t) override {}
    std::optional<LinkSessionSnapshot> pollRemoteTransportEvent() override { return std::nullopt; }
    void setPresentationChangeHandler(std::function<void()>) override {}

private:
    std::vector<std::optional<LinkSessionSnapshot>> script_;
    std::size_t next_ = 0;
};

// The host's engine as the application sets it up: 120 BPM, the four effect slots on every loop channel,
// a loop playing on each; the controller then queues swaps on all four.
void set_up_engine(EngineHandle* engine) {
    velmo_engine_set_bpm(engine, 120.0f);
    for (std::uint32_t channel = 0; channel < 4; ++channel) {
        for (const std::uint32_t id : {0u, 2u, 1u, 6u}) {
            ASSERT_GE(velmo_engine_loop_effect_add(engine, channel, id), 0);
        }
        velmo_engine_loop_effect_set_param(engine, channel, 2, 2, 0.3f);
        velmo_engine_loop_effect_set_param(engine, channel, 3, 1, 0.3f);
        const std::vector<float> loop = tone_loop(kBarFrames, 2, 180.0 + 90.0 * channel, kSampleRate);
        ASSERT_TRUE(velmo_engine_loop_load(engine, channel, loop.data(), kBarFrames, 2, kSampleRate));
        velmo_engine_loop_set_source_bpm(engine, channel, 120.0f);
        velmo_engine_loop_set_playing(engine, channel, true);
    }
}

bool queue_swaps(EngineHandle* engine) {
    bool queued = true;
    for (std::uint32_t channel = 0; channel < 4; ++channel) {
        const std::vector<float> loop = tone_loop(kBarFrames, 2, 200.0 + 100.0 * channel, kSampleRate);
        queued = velmo_engine_loop_queue_swap(engine, channel, loop.data(), kBarFrames, 2, 4, kSampleRate,
                                              120.0f) &&
                 queued;
    }
    return queued;
}

// Drives a node as an audio output does: non-interleaved buffers made once, a callback that forwards to
// the node, host times that advance with the frames.
class OutputDriver {
public:
    // With a scheduled start, the node fades the engine in from the start's frame, as the host builds it.
    OutputDriver(EngineHandle* engine, playback::TransportSync& sync, std::uint64_t scheduled_start = 0)
        : left_(kMaxBlock), right_(kMaxBlock), renderer_(engine) {
        node_.transportSync = &sync;
        node_.outputLatency = kOutputLatency;
        node_.engine = engine;
        node_.immediate = scheduled_start == 0;
        node_.hostTicksPerFrame = kTicksPerFrame;
        if (scheduled_start != 0) {
            node_.fadeIn = platform::PlaybackFade(platform::PlaybackFade::Direction::in, kSampleRate);
            node_.startHostTime = scheduled_start;
        }
        RenderNode* raw = &node_;
        callback_ = [raw](const platform::AudioRenderRequest& request) { raw->render(request); };
        pointers_ = {left_.data(), right_.data()};
    }

    // One buffer of the next size in the cycle. Thread: render. Real-time safe.
    std::uint32_t render(BlockTally& tally) noexcept {
        const std::uint32_t frames = renderer_.next_block_size();
        const auto host_time =
            kFirstHostTime +
            static_cast<std::uint64_t>(std::llround(static_cast<double>(frame_) * kTicksPerFrame));
        const platform::AudioRenderRequest request{host_time, frames, pointers_.data(), 2};
        callback_(request);
        if (ending_ != nullptr) {
            ending_->apply(request);
        }
        for (std::uint32_t i = 0; i < frames; ++i) {
            // The tally counts interleaved pairs; the host's outputs are per channel.
            const float pair[2] = {left_[i], right_[i]};
            tally.add(pair, 1);
            if (heard_ != nullptr && frame_ + i < heard_->size()) {
                (*heard_)[frame_ + i] = left_[i];
            }
        }
        frame_ += frames;
        return frames;
    }

    // From now on the output lays `fade` over what the node renders, as a device output does at a stop.
    void end_with(platform::PlaybackFade& fade) noexcept { ending_ = &fade; }
    // Keeps the left side of what is rendered in `heard`, as far as it reaches (made before any scope).
    void listen(std::vector<float>& heard) noexcept { heard_ = &heard; }
    std::uint64_t frames() const noexcept { return frame_; }
    bool link_active() const { return node_.linkActive; }

private:
    RenderNode node_;
    std::vector<float> left_;
    std::vector<float> right_;
    std::array<float*, 2> pointers_{};
    platform::AudioOutput::RenderCallback callback_;
    BlockRenderer renderer_;  // only for its cycle of block sizes
    std::uint64_t frame_ = 0;
    platform::PlaybackFade* ending_ = nullptr;
    std::vector<float>* heard_ = nullptr;
};

std::array<std::uint32_t, 4> swaps_completed(const EngineHandle* engine) {
    std::array<std::uint32_t, 4> counts{};
    for (std::uint32_t channel = 0; channel < 4; ++channel) {
        counts[channel] = velmo_engine_loop_swaps_completed(engine, channel);
    }
    return counts;
}

TEST(RealtimeAudioHost, TheRenderNodeWithoutLinkMakesNoBlockingCall) {
    expect_realtime_safe([] {
        const Engine engine = make_engine();
        EngineHandle* e = engine.get();
        ASSERT_NE(e, nullptr);
        set_up_engine(e);
        velmo_engine_sequencer_start(e);
        playback::NoTransportSync sync;
        OutputDriver driver(e, sync);
        BlockTally warm_up;
        for (std::uint64_t done = 0; done < 44100;) {
            done += driver.render(warm_up);
        }

        for (int round = 0; round < 2; ++round) {
            const std::array<std::uint32_t, 4> before = swaps_completed(e);
            ASSERT_TRUE(queue_swaps(e));
            BlockTally tally;
            {
                const RealtimeScope scope;
                for (std::uint64_t done = 0; done < 3 * 44100;) {
                    done += driver.render(tally);
                }
            }
            const std::array<std::uint32_t, 4> after = swaps_completed(e);
            for (std::uint32_t channel = 0; channel < 4; ++channel) {
                EXPECT_EQ(after[channel], before[channel] + 1) << "channel " << channel;
            }
            EXPECT_EQ(tally.non_finite, 0u);
            EXPECT_GT(tally.peak, 0.01);
        }
        EXPECT_FALSE(driver.link_active());
        EXPECT_FALSE(velmo_engine_is_link_enabled(e));
    });
}

// A start on a Link boundary 1,000.5 frames after the first buffer: the engine starts on frame 1,001 and the
// node fades it in from there; then the stretch ends with the fade a device output lays over its last
// buffers. Both fades run inside the scope.
TEST(RealtimeAudioHost, TheFadesAtAScheduledStartAndAtTheStopMakeNoBlockingCall) {
    expect_realtime_safe([] {
        const Engine engine = make_engine();
        EngineHandle* e = engine.get();
        ASSERT_NE(e, nullptr);
        set_up_engine(e);
        const std::uint64_t start =
            kFirstHostTime + static_cast<std::uint64_t>(std::ceil(1000.5 * kTicksPerFrame));
        velmo_engine_sequencer_start_at_host_time(e, start, 0.0);
        playback::NoTransportSync sync;
        OutputDriver driver(e, sync, start);
        std::vector<float> heard(44100 + 2 * kMaxBlock, 1.0f);
        driver.listen(heard);
        platform::PlaybackFade ending(platform::PlaybackFade::Direction::out, kSampleRate);
        BlockTally tally;
        {
            const RealtimeScope scope;
            while (driver.frames() < 44100) {
                driver.render(tally);
            }
            driver.end_with(ending);
            while (!ending.finished()) {
                driver.render(tally);
            }
        }
        ASSERT_GT(tally.peak, 0.01);
        EXPECT_EQ(tally.non_finite, 0u);
        EXPECT_TRUE(std::all_of(heard.begin(), heard.begin() + 1001, [](float s) { return s == 0.0f; }));
        // The tones start at their zero crossing, so the first quarter millisecond shows the fade: unfaded,
        // it would already reach a quarter of the tones' level.
        const auto sounding = std::find_if(heard.begin(), heard.end(), [](float s) { return s != 0.0f; });
        EXPECT_LE(sounding - heard.begin(), 1003);
        double first = 0.0;
        for (std::size_t frame = 1001; frame < 1012; ++frame) {
            first = std::max(first, std::fabs(double(heard[frame])));
        }
        EXPECT_LT(first, 0.01 * tally.peak);
        const auto end = heard.begin() + static_cast<std::ptrdiff_t>(driver.frames());
        EXPECT_EQ(heard[driver.frames() - 1], 0.0f);
        EXPECT_TRUE(std::all_of(end - 8, end, [](float s) { return s == 0.0f; }));
    });
}

// Link's timeline: a tempo that wanders around 120 BPM, 1.5 beats ahead of the engine at first, so the node
// corrects the engine's beat once Link has been present for a whole buffer; later the session jumps by half
// a beat (a peer's correction) and the node follows again. Then Link goes away. One entry per buffer.
std::vector<std::optional<LinkSessionSnapshot>> link_script(std::size_t buffers, std::size_t link_from,
                                                            std::size_t link_until) {
    std::vector<std::optional<LinkSessionSnapshot>> script(buffers);
    double beat = 1.5;
    for (std::size_t i = 0; i < buffers; ++i) {
        const std::uint32_t frames = kBlockSizes[i % kBlockSizes.size()];
        const double tempo = 120.0 + 2.0 * std::sin(0.05 * static_cast<double>(i));
        if (i >= link_from && i < link_until) {
            LinkSessionSnapshot snapshot;
            snapshot.tempo = tempo;
            snapshot.beat = beat;
            snapshot.phase = std::fmod(beat, 4.0);
            snapshot.peerCount = 1;
            snapshot.isPlaying = true;
            script[i] = snapshot;
        }
        beat += static_cast<double>(frames) / 44100.0 * tempo / 60.0;
        if (i == link_until - 40) {
            beat += 0.5;
        }
    }
    return script;
}

TEST(RealtimeAudioHost, TheRenderNodeFollowingLinkMakesNoBlockingCall) {
    expect_realtime_safe([] {
        const Engine engine = make_engine();
        EngineHandle* e = engine.get();
        ASSERT_NE(e, nullptr);
        set_up_engine(e);
        velmo_engine_sequencer_start(e);

        constexpr std::size_t kBuffers = 700;
        constexpr std::size_t kLinkFrom = 100;
        constexpr std::size_t kLinkUntil = 600;
        ScriptedTransportSync sync(link_script(kBuffers, kLinkFrom, kLinkUntil));
        OutputDriver driver(e, sync);
        // Warm-up outside the scope: the first hundred buffers, before Link appears.
        BlockTally warm_up;
        for (std::size_t buffer = 0; buffer < kLinkFrom; ++buffer) {
            driver.render(warm_up);
        }
        ASSERT_TRUE(queue_swaps(e));

        // Phase differences between the engine and Link, sampled from the render side at the end of buffers
        // while Link is present (after the first correction).
        std::array<double, kBuffers> engine_beats{};
        bool link_flag_seen = false;
        BlockTally tally;
        {
            const RealtimeScope scope;
            for (std::size_t buffer = kLinkFrom; buffer < kBuffers; ++buffer) {
                driver.render(tally);
                engine_beats[buffer] = velmo_engine_sequencer_get_beat_position(e);
                link_flag_seen = link_flag_seen || velmo_engine_is_link_enabled(e);
            }
        }

        EXPECT_TRUE(link_flag_seen);
        EXPECT_FALSE(velmo_engine_is_link_enabled(e));
        EXPECT_FALSE(driver.link_active());
        EXPECT_EQ(tally.non_finite, 0u);
        EXPECT_GT(tally.peak, 0.01);
        // After the corrections the engine's phase sits on Link's: compare at the end of a buffer with the
        // phase Link reports at the start of the next one.
        const std::vector<std::optional<LinkSessionSnapshot>> script =
            link_script(kBuffers, kLinkFrom, kLinkUntil);
        for (const std::size_t buffer : {kLinkFrom + 10, kLinkUntil - 20}) {
            const double link_phase = script[buffer + 1]->phase;
            const double distance = std::fabs(std::fmod(engine_beats[buffer], 4.0) - link_phase);
            EXPECT_LT(std::fmin(distance, 4.0 - distance), 0.02) << "after buffer " << buffer;
        }
        EXPECT_FALSE(velmo_engine_has_error(e)) << velmo_engine_get_error_message(e);
    });
}

}  // namespace
}  // namespace velmo::test
