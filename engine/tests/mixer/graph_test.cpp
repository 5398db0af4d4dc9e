/*
 * Drives a MixerGraph through its public calls and checks what comes out: audio frames, track
 * peaks, routes and effect chains. Settings are written first, then audio is pulled in blocks,
 * either frame by frame between begin_block and end_block or with mix_block followed by end_block.
 * Gain, pan and mute glide towards their targets, so a test that needs settled values calls
 * snap_strip_params or renders many frames, while chain and tempo edits reach the render side at a
 * block start. The last tests run a second thread against the graph to check peak reads and
 * structural edits under concurrency.
 */
#include "mixer/graph.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <thread>
#include <vector>

#include "support/alloc_hook.h"
#include "support/signals.h"

namespace velmo::mixer {
namespace {

using dsp::StereoFrame;
using Sources = std::array<StereoFrame, kSourceCount>;

// Frame counts in the tests follow from these two values: 10 ms is 441 frames, and one beat is
// 44100 * 60 / 120 = 22,050 frames.
constexpr float kRate = 44100.0f;
constexpr float kBpm = 120.0f;

// Renders frames through the graph in one block; returns the output frames.
std::vector<StereoFrame> render_block(MixerGraph& graph, const std::vector<Sources>& frames) {
    // Glides, effect tails and unread peaks live in the graph, so successive calls on one graph
    // continue the same audio stream; several tests depend on that.
    std::vector<StereoFrame> out;
    // EXPECT rather than ASSERT, because gtest's fatal assertions return without a value and do
    // not compile in a function that returns one.
    EXPECT_TRUE(graph.begin_block());
    for (const Sources& sources : frames) {
        out.push_back(graph.mix_sources(sources));
    }
    graph.end_block();
    return out;
}

// `count` frames with one source playing a constant frame.
std::vector<Sources> constant(std::uint32_t source, StereoFrame value, std::size_t count) {
    // Value-initialised, so each source other than the chosen one is silent.
    Sources sources{};
    sources[source] = value;
    return std::vector<Sources>(count, sources);
}

TEST(MixerGraphTest, DefaultLayoutHasFourNamedTracksAndItsRoutes) {
    MixerGraph graph = MixerGraph::with_default_layout(kRate, kBpm);
    ASSERT_EQ(graph.track_count(), 4u);
    const char* names[] = {"Drums", "Bass", "Synth", "Loops"};
    for (std::size_t track = 0; track < 4; ++track) {
        EXPECT_STREQ(graph.track_name(track), names[track]);
        EXPECT_EQ(graph.effect_count(track), 0u);
        EXPECT_EQ(graph.track_gain(track), 1.0f);
        EXPECT_EQ(graph.track_pan(track), 0.5f);
    }
    // Indexed by source, with -1 for no route. Sources 3 and 4 share track 3, and the sources from
    // 5 up start both unrouted and unavailable.
    const std::int32_t expected_routes[] = {0, 1, 2, 3, 3, -1, -1, -1, -1};
    for (std::uint32_t source = 0; source < kSourceCount; ++source) {
        EXPECT_EQ(graph.source_route(source), expected_routes[source]) << "source " << source;
        EXPECT_EQ(graph.source_available(source), source < 5) << "source " << source;
    }
    EXPECT_EQ(graph.track_name(4), nullptr);
    EXPECT_EQ(graph.track_index_by_name("Loops"), 3u);

    // A graph without tracks must still accept a block and mix down to silence.
    MixerGraph empty(kRate, kBpm);
    EXPECT_EQ(empty.track_count(), 0u);
    EXPECT_EQ(empty.source_route(0), -1);
    EXPECT_TRUE(empty.begin_block());
    EXPECT_EQ(empty.mix_down().left, 0.0f);
    empty.end_block();
}

TEST(MixerGraphTest, UnityTracksSumTheirInputsExactly) {
    MixerGraph graph = MixerGraph::with_default_layout(kRate, kBpm);
    Sources sources{};
    // The samples are sums of powers of two, so adding them in float is exact in whatever order
    // the graph does it: left gives 0.15625 and right -0.296875. That is what allows the
    // comparison below without a tolerance.
    sources[0] = {0.125f, -0.25f};
    sources[1] = {0.5f, 0.0625f};
    sources[2] = {-0.75f, 0.375f};
    sources[3] = {0.03125f, 0.015625f};
    sources[4] = {0.25f, -0.5f};
    const std::vector<StereoFrame> out = render_block(graph, std::vector<Sources>(64, sources));
    float left = 0.0f;
    float right = 0.0f;
    for (std::size_t s = 0; s < 5; ++s) {
        left += sources[s].left;
        right += sources[s].right;
    }
    for (const StereoFrame& frame : out) {
        ASSERT_EQ(frame.left, left);
        ASSERT_EQ(frame.right, right);
    }
    // An unavailable source never reaches the mix, even when a route was set before it went away.
    graph.set_source_available(6, true);
    // Routing succeeds only while the source is available, so it has to be made available first
    // and withdrawn afterwards.
    ASSERT_TRUE(graph.route_source(6, 0));
    graph.set_source_available(6, false);
    const std::vector<StereoFrame> quiet = render_block(graph, constant(6, {1.0f, 1.0f}, 8));
    EXPECT_EQ(quiet.back().left, 0.0f);
}

// Sources the block render knows to be +0 throughout are passed over, and the mix stays the same bit for
// bit: a track fed by silence alone, a silent source before a sounding one and one after a sounding source
// whose samples include −0, on a track whose chain runs.
TEST(MixerGraphTest, PassingOverSilentSourcesLeavesTheMixBitForBit) {
    MixerGraph told = MixerGraph::with_default_layout(kRate, kBpm);
    MixerGraph untold = MixerGraph::with_default_layout(kRate, kBpm);
    // Both graphs get the same setup. Source 5 joins sources 3 and 4 on track 3, which gives that
    // track a silent source on either side of the sounding one. Effect type 0 is the lowpass and
    // its parameter 0 the cutoff.
    for (MixerGraph* graph : {&told, &untold}) {
        graph->set_source_available(5, true);
        ASSERT_TRUE(graph->route_source(5, 3));
        ASSERT_EQ(graph->effect_add(3, 0).slot, 0u);
        graph->effect_set_param(3, 0, 0, 900.0f);
    }
    constexpr std::size_t kFrames = 64;
    std::array<std::array<StereoFrame, kFrames>, kSourceCount> block{};
    for (std::size_t f = 0; f < kFrames; ++f) {
        // Every third frame is -0 on the left and +0 on the right. In IEEE arithmetic +0 + -0 is
        // +0, so adding a silent source can flip the sign bit of a -0 sample; skipping that source
        // must not change the result.
        const float value = f % 3 == 0 ? -0.0f : 0.4f * std::sin(0.37f * static_cast<float>(f));
        block[4][f] = {value, -value};
    }
    // Told: sources 0–3 and 5 are +0 throughout, so they come without a run.
    std::array<const StereoFrame*, kSourceCount> told_runs{};
    std::array<const StereoFrame*, kSourceCount> untold_runs{};
    for (std::size_t source = 0; source < kSourceCount; ++source) {
        untold_runs[source] = block[source].data();
        // Null marks a source as silent for the whole block. Sources above 5 keep their all-zero
        // runs, so the two graphs differ only for sources 0–3 and 5.
        told_runs[source] = source == 4 || source > 5 ? block[source].data() : nullptr;
    }
    // Several rounds on the same graphs, so the filter state carried from one block to the next
    // has to agree as well.
    for (int round = 0; round < 3; ++round) {
        std::array<float, kFrames> told_left{};
        std::array<float, kFrames> told_right{};
        std::array<float, kFrames> untold_left{};
        std::array<float, kFrames> untold_right{};
        // mix_block is called without begin_block, unlike mix_sources, but the block is still
        // closed with end_block.
        told.mix_block(told_runs, kFrames, told_left.data(), told_right.data());
        told.end_block();
        untold.mix_block(untold_runs, kFrames, untold_left.data(), untold_right.data());
        untold.end_block();
        for (std::size_t f = 0; f < kFrames; ++f) {
            // Compared as bits because == treats -0 and +0 as equal and would miss a changed sign.
            ASSERT_EQ(std::bit_cast<std::uint32_t>(told_left[f]),
                      std::bit_cast<std::uint32_t>(untold_left[f]))
                << "frame " << f;
            ASSERT_EQ(std::bit_cast<std::uint32_t>(told_right[f]),
                      std::bit_cast<std::uint32_t>(untold_right[f]))
                << "frame " << f;
        }
        // Keeps the comparison from passing on two silent mixes. Frame 10 is not a multiple of 3,
        // and its input is 0.4 * sin(3.7), about -0.21.
        EXPECT_NE(told_left[10], 0.0f);
    }
}

TEST(MixerGraphTest, PanIsABalanceControl) {
    struct Case {
        float pan;
        float left;
        float right;
    };
    // Each side stays at full level until the pan moves past the centre away from it, then falls
    // linearly: left is min(1, 2 * (1 - pan)) and right is min(1, 2 * pan). Pan 0.25 gives 1 and
    // 0.5. The out-of-range -3 acts as 0.
    for (const Case c : {Case{0.0f, 1.0f, 0.0f}, Case{0.25f, 1.0f, 0.5f}, Case{0.5f, 1.0f, 1.0f},
                         Case{0.75f, 0.5f, 1.0f}, Case{1.0f, 0.0f, 1.0f}, Case{-3.0f, 1.0f, 0.0f}}) {
        MixerGraph graph = MixerGraph::with_default_layout(kRate, kBpm);
        graph.set_track_pan(1, c.pan);
        // Without the snap the pan would still be gliding from the centre, and the single frame
        // rendered next would not show the settled balance.
        graph.snap_strip_params();
        const StereoFrame out = render_block(graph, constant(1, {0.5f, 0.5f}, 1)).back();
        EXPECT_FLOAT_EQ(out.left, 0.5f * c.left) << "pan " << c.pan;
        EXPECT_FLOAT_EQ(out.right, 0.5f * c.right) << "pan " << c.pan;
    }
}

TEST(MixerGraphTest, StripSettingsAreClampedAndOutOfRangeTracksReadAsDefaults) {
    MixerGraph graph = MixerGraph::with_default_layout(kRate, kBpm);
    // Gain is held to 0–2 and pan to 0–1, infinity included. After a NaN both getters still read
    // what the call before it left: 0 for the gain, 1 for the pan.
    graph.set_track_gain(0, 5.0f);
    EXPECT_EQ(graph.track_gain(0), 2.0f);
    graph.set_track_gain(0, -1.0f);
    EXPECT_EQ(graph.track_gain(0), 0.0f);
    graph.set_track_gain(0, NAN);
    EXPECT_EQ(graph.track_gain(0), 0.0f);
    graph.set_track_pan(1, INFINITY);
    EXPECT_EQ(graph.track_pan(1), 1.0f);
    graph.set_track_pan(1, NAN);
    EXPECT_EQ(graph.track_pan(1), 1.0f);
    // Reads of a missing track give the values of a fresh one, not an error: gain 1, pan at the
    // centre, neither muted nor soloed.
    EXPECT_EQ(graph.track_gain(99), 1.0f);
    EXPECT_EQ(graph.track_pan(99), 0.5f);
    EXPECT_FALSE(graph.track_mute(99));
    EXPECT_FALSE(graph.track_solo(99));
    graph.set_track_mute(99, true);  // ignored
    graph.set_track_gain(99, 0.1f);
    EXPECT_EQ(graph.take_track_peak(99), 0.0f);
}

TEST(MixerGraphTest, GainGlidesOverTenMilliseconds) {
    MixerGraph graph = MixerGraph::with_default_layout(kRate, kBpm);
    // Deliberately not snapped, since the glide from 1 down to 0 is what is measured.
    graph.set_track_gain(0, 0.0f);
    const std::size_t time_constant = static_cast<std::size_t>(std::lround(0.01 * kRate));
    const std::vector<StereoFrame> out = render_block(graph, constant(0, {1.0f, 1.0f}, 20 * time_constant));
    // An exponential glide leaves 1/e of the distance, about 0.368, after one time constant of 441
    // frames.
    EXPECT_NEAR(out[time_constant - 1].left, std::exp(-1.0), 0.01);
    // After 20 time constants a pure exponential would still hold about 2e-9, so the exact
    // comparison requires the glide to land on its target.
    EXPECT_EQ(out.back().left, 0.0f);
}

TEST(MixerGraphTest, SoloSilencesTheOthersAndBeatsMute) {
    MixerGraph graph = MixerGraph::with_default_layout(kRate, kBpm);
    graph.set_track_solo(1, true);
    graph.set_track_mute(1, true);  // soloed and muted: still plays
    Sources sources{};
    sources[0] = {1.0f, 1.0f};
    sources[1] = {0.25f, 0.25f};
    const std::size_t ten_ms = 441;
    const std::vector<StereoFrame> out = render_block(graph, std::vector<Sources>(20 * ten_ms, sources));
    // The drums fade over 10 ms (one time constant leaves 1/e of them), the soloed bass stays.
    EXPECT_NEAR(out[ten_ms - 1].left, 0.25 + std::exp(-1.0), 0.01);
    EXPECT_EQ(out.back().left, 0.25f);
    // Mute and solo act through one factor per track. It ends at 1 for the soloed track despite
    // its mute and heads for 0 on tracks that are not soloed, even one with no input such as track
    // 2.
    EXPECT_EQ(graph.track(0)->mute_solo.current(), 0.0f);
    EXPECT_EQ(graph.track(1)->mute_solo.current(), 1.0f);
    EXPECT_EQ(graph.track(2)->mute_solo.target(), 0.0f);
}

TEST(MixerGraphTest, MutedTrackGoesSilentAndItsPeakStaysZero) {
    MixerGraph graph = MixerGraph::with_default_layout(kRate, kBpm);
    graph.set_track_mute(2, true);
    EXPECT_TRUE(graph.track_mute(2));
    // Makes the mute complete from the first frame. A fade would let the start of the block
    // through and leave a peak above zero.
    graph.snap_strip_params();
    const std::vector<StereoFrame> out = render_block(graph, constant(2, {0.9f, -0.9f}, 256));
    EXPECT_EQ(out.back().left, 0.0f);
    EXPECT_EQ(graph.take_track_peak(2), 0.0f);
    // Unmuted, the factor glides back up.
    graph.set_track_mute(2, false);
    // One second is 100 time constants, long enough for the factor to return to 1, so the peak
    // reaches the full 0.9.
    render_block(graph, constant(2, {0.9f, -0.9f}, 44100));
    EXPECT_FLOAT_EQ(graph.take_track_peak(2), 0.9f);
}

TEST(MixerGraphTest, MutingSilencesTheChainInputWhileItsTailRingsOut) {
    MixerGraph graph = MixerGraph::with_default_layout(kRate, kBpm);
    ASSERT_TRUE(graph.effect_add(3, 1).added);  // a delay on "Loops"
    // With any dry signal in the output, the input still fading after the mute would cross the 0.1
    // threshold long before the echo does.
    graph.effect_set_param(3, 0, 2, 1.0f);      // wet only
    graph.effect_set_param(3, 0, 1, 0.5f);
    graph.snap_strip_params();
    // Let the delay's mix glide settle, then one click, then mute.
    render_block(graph, constant(4, {0.0f, 0.0f}, 44100));
    // The click is a block of one frame, so index 0 of the next render lies one frame after it.
    render_block(graph, constant(4, {1.0f, 1.0f}, 1));
    graph.set_track_mute(3, true);
    const std::vector<StereoFrame> out = render_block(graph, constant(4, {1.0f, 1.0f}, 44100));
    // The input is muted, but the echo of the click still arrives one beat (22,050 frames) after it.
    std::vector<float> left;
    for (const StereoFrame& frame : out) {
        left.push_back(frame.left);
    }
    // The echo comes 22,050 frames after the click, which is index 22,049 here. It would be lost
    // if the mute acted on the chain's output instead of its input.
    EXPECT_NEAR(test::first_index_above(left, 0.1), 22049, 3);
}

TEST(MixerGraphTest, EffectChainsOfTracks) {
    MixerGraph graph = MixerGraph::with_default_layout(kRate, kBpm);
    EXPECT_FALSE(graph.effect_add(7, 0).added);
    // A failed add also reports slot 0, so only the added flag tells it apart from a first effect.
    EXPECT_EQ(graph.effect_add(7, 0).slot, 0u);
    // Types 5 and 10 are refused; the ids accepted across these tests are 0–4 and 6–9.
    EXPECT_FALSE(graph.effect_add(0, 5).added);
    EXPECT_FALSE(graph.effect_add(0, 10).added);
    EXPECT_EQ(graph.effect_count(0), 0u);
    EXPECT_EQ(graph.effect_add(0, 0).slot, 0u);
    EXPECT_EQ(graph.effect_add(0, 9).slot, 1u);
    EXPECT_EQ(graph.effect_add(0, 1).slot, 2u);
    // The target slot is clamped to the end of the chain: types 0, 9, 1 become 9, 1, 0. The slot
    // moved from is not clamped, so moving slot 3 of three fails.
    EXPECT_TRUE(graph.effect_move(0, 0, 5));
    EXPECT_EQ(graph.effect_type_at(0, 2), 0u);
    EXPECT_FALSE(graph.effect_move(0, 3, 0));
    EXPECT_FALSE(graph.effect_move(9, 0, 0));
    // Removing type 9 leaves 1, 0. The counts and types read here follow each edit at once, with
    // no block rendered in between.
    EXPECT_TRUE(graph.effect_remove(0, 0));
    EXPECT_FALSE(graph.effect_remove(0, 2));
    EXPECT_FALSE(graph.effect_remove(9, 0));
    EXPECT_EQ(graph.effect_type_at(0, 0), 1u);
    EXPECT_EQ(graph.effect_type_at(0, 1), 0u);
    EXPECT_FALSE(graph.effect_type_at(0, 2).has_value());
    EXPECT_FALSE(graph.effect_type_at(9, 0).has_value());
    graph.effect_set_param(0, 1, 0, 300.0f);
    // The chains change at the next block start.
    render_block(graph, constant(0, {}, 1));
    // This looks at the chain the renderer uses, hence the block rendered first. std::get throws
    // if the slot holds another kind of effect, so it also confirms that the lowpass sits in slot
    // 1.
    EXPECT_EQ(std::get<effects::LowpassFilterEffect>(graph.effects(0)->at(1)->kernel()).get_cutoff_freq(),
              300.0f);
    graph.effect_set_param(9, 0, 0, 1.0f);  // ignored
    graph.effect_clear(0);
    EXPECT_EQ(graph.effect_count(0), 0u);
    EXPECT_EQ(graph.effect_count(9), 0u);
    EXPECT_EQ(graph.effects(9), nullptr);
}

TEST(MixerGraphTest, TrackDelaysFollowTheTempo) {
    MixerGraph graph = MixerGraph::with_default_layout(kRate, kBpm);
    graph.effect_add(0, 1);
    graph.effect_add(3, 6);
    graph.effect_add(3, 1);
    graph.set_bpm(90.0f);
    EXPECT_EQ(graph.bpm(), 90.0f);
    // The render thread hands the tempo over at its next block start.
    render_block(graph, constant(0, {}, 1));
    // Works only for slots holding a delay, because std::get throws for other kinds. On track 3
    // the delay is in slot 1, behind the type 6 effect.
    const auto delay_bpm = [&](std::size_t track, std::size_t slot) {
        return std::get<effects::DelayEffect>(graph.effects(track)->at(slot)->kernel()).get_bpm();
    };
    EXPECT_EQ(delay_bpm(0, 0), 90.0f);
    EXPECT_EQ(delay_bpm(3, 1), 90.0f);
    // A delay added later starts at the graph's tempo.
    graph.effect_add(1, 1);
    render_block(graph, constant(0, {}, 1));
    EXPECT_EQ(delay_bpm(1, 0), 90.0f);
}

TEST(MixerGraphTest, RoutingRules) {
    MixerGraph graph = MixerGraph::with_default_layout(kRate, kBpm);
    EXPECT_FALSE(graph.route_source(6, 0));  // sampler rack 1 not registered yet
    EXPECT_EQ(graph.source_route(6), -1);
    EXPECT_FALSE(graph.unroute_source(6));
    graph.set_source_available(6, true);
    EXPECT_TRUE(graph.route_source(6, 2));
    EXPECT_EQ(graph.source_route(6), 2);
    // A refused route leaves the existing one in place, so source 6 stays on track 2 and is heard
    // there below.
    EXPECT_FALSE(graph.route_source(6, 4));  // no such track
    EXPECT_EQ(graph.source_route(6), 2);
    EXPECT_FALSE(graph.route_source(9, 0));
    EXPECT_EQ(graph.source_route(9), -1);
    EXPECT_TRUE(graph.route_source(4, 0));  // replaces the route
    EXPECT_EQ(graph.source_route(4), 0);
    // The return value tells whether there was a route to clear, which is why the second call
    // gives false.
    EXPECT_TRUE(graph.unroute_source(4));
    EXPECT_FALSE(graph.unroute_source(4));  // nothing left to clear
    EXPECT_EQ(graph.source_route(4), -1);
    EXPECT_FALSE(graph.unroute_source(9));
    // A routed sampler rack is heard on its track.
    const std::vector<StereoFrame> out = render_block(graph, constant(6, {0.5f, -0.5f}, 4));
    EXPECT_EQ(out.back().left, 0.5f);
    EXPECT_EQ(out.back().right, -0.5f);
    graph.set_source_available(99, true);  // ignored
}

TEST(MixerGraphTest, NamesAndReset) {
    MixerGraph graph = MixerGraph::with_default_layout(kRate, kBpm);
    // Names must match in full as well as in case, so a prefix such as "Drum" finds nothing.
    EXPECT_FALSE(graph.track_index_by_name("drums").has_value());  // case-sensitive
    EXPECT_FALSE(graph.track_index_by_name("Drum").has_value());
    // Duplicate names are allowed. Track 2 now shares its name with track 1, and a lookup returns
    // the lower index.
    EXPECT_TRUE(graph.set_track_name(2, "Bass"));
    EXPECT_EQ(graph.track_index_by_name("Bass"), 1u);  // the first of two
    EXPECT_FALSE(graph.set_track_name(4, "Nope"));
    graph.set_source_available(5, true);
    graph.reset();
    EXPECT_EQ(graph.track_count(), 0u);
    EXPECT_EQ(graph.add_track("X"), 0u);
    EXPECT_STREQ(graph.track_name(0), "X");
    for (std::uint32_t source = 0; source < kSourceCount; ++source) {
        EXPECT_EQ(graph.source_route(source), -1);
    }
    EXPECT_TRUE(graph.source_available(5));  // availability follows the racks, not the layout
    graph.reset_to_default_layout();
    EXPECT_EQ(graph.track_count(), 4u);
    EXPECT_STREQ(graph.track_name(3), "Loops");
    EXPECT_EQ(graph.source_route(3), 3);
}

TEST(MixerGraphTest, PeakIsTheLoudestOutputSampleAndIsReadOnce) {
    MixerGraph graph = MixerGraph::with_default_layout(kRate, kBpm);
    graph.set_track_gain(1, 0.5f);
    graph.snap_strip_params();
    std::vector<Sources> frames = constant(1, {0.1f, 0.1f}, 100);
    // One loud frame among quiet ones. The peak takes the magnitude of either channel, so -0.8 at
    // gain 0.5 reads as 0.4.
    frames[40][1] = {0.2f, -0.8f};
    render_block(graph, frames);
    EXPECT_FLOAT_EQ(graph.take_track_peak(1), 0.4f);  // after the track's gain
    EXPECT_EQ(graph.take_track_peak(1), 0.0f);
    EXPECT_EQ(graph.take_track_peak(0), 0.0f);
    // Peaks of several blocks accumulate until read.
    render_block(graph, constant(1, {0.3f, 0.0f}, 10));
    render_block(graph, constant(1, {0.1f, 0.0f}, 10));
    // The larger of the two blocks wins, 0.3 * 0.5 = 0.15; the quieter second block does not
    // overwrite it.
    EXPECT_FLOAT_EQ(graph.take_track_peak(1), 0.15f);
}

TEST(MixerGraphTest, ConcurrentPeakReadsNeverLoseAResetOrReadAPeakTwice) {
    // Every block's peak is smaller than the one before, so a reader that sees the same value twice has read
    // a peak twice (a reset lost to the render thread's merge).
    MixerGraph graph = MixerGraph::with_default_layout(kRate, kBpm);
    graph.snap_strip_params();
    constexpr int kBlocks = 20000;
    std::atomic<bool> done{false};
    std::vector<float> reads;
    std::thread reader([&] {
        while (!done.load()) {
            const float peak = graph.take_track_peak(0);
            // Zero means no new peak since the last read. Recording it would break the strictly
            // falling order checked at the end.
            if (peak != 0.0f) {
                reads.push_back(peak);
            }
        }
        // Collects what was rendered after the loop's last read. It also ensures at least one
        // entry if this thread first runs only once rendering is over.
        const float last = graph.take_track_peak(0);
        if (last != 0.0f) {
            reads.push_back(last);
        }
    });
    for (int block = 0; block < kBlocks; ++block) {
        // Falls from 1 to 1/20000 in equal steps. A read returns the loudest block since the
        // previous read, so each later read must be strictly smaller.
        const float level = static_cast<float>(kBlocks - block) / kBlocks;
        render_block(graph, constant(0, {level, 0.0f}, 4));
    }
    done.store(true);
    // The vector has no lock: only the reader touches it until this join, and only this thread
    // afterwards.
    reader.join();
    ASSERT_FALSE(reads.empty());
    for (std::size_t i = 1; i < reads.size(); ++i) {
        ASSERT_LT(reads[i], reads[i - 1]) << "read " << i;
    }
}

TEST(MixerGraphTest, OutputStaysFiniteAtEveryExtreme) {
    MixerGraph graph = MixerGraph::with_default_layout(kRate, kBpm);
    for (std::size_t track = 0; track < 4; ++track) {
        // The accepted effect types in one chain; id 5 is left out because effect_add refuses it.
        for (std::uint32_t id : {0u, 1u, 2u, 3u, 4u, 6u, 7u, 8u, 9u}) {
            graph.effect_add(track, id);
        }
    }
    const float extremes[] = {-1e30f, 0.0f, 1e30f, NAN, INFINITY};
    const std::vector<float> loud = test::white_noise(4096, 5, 10.0f);
    // The graph is kept from one extreme to the next, so a non-finite value caught in an effect's
    // state would also show up in the later passes.
    for (float extreme : extremes) {
        for (std::size_t track = 0; track < 4; ++track) {
            graph.set_track_gain(track, extreme);
            graph.set_track_pan(track, extreme);
            for (std::size_t slot = 0; slot < graph.effect_count(track); ++slot) {
                for (std::uint32_t param = 0; param < 6; ++param) {
                    graph.effect_set_param(track, slot, param, extreme);
                }
            }
        }
        graph.begin_block();
        for (std::size_t i = 0; i < loud.size(); ++i) {
            Sources sources{};
            for (auto& source : sources) {
                // The right channel is NaN on frames 0, 1000, 2000, 3000 and 4000. The frames in
                // between check that a NaN does not linger in filters or delay lines.
                source = {loud[i], i % 1000 == 0 ? NAN : -loud[i]};
            }
            const StereoFrame out = graph.mix_sources(sources);
            ASSERT_TRUE(std::isfinite(out.left) && std::isfinite(out.right)) << extreme << " frame " << i;
        }
        graph.end_block();
        for (std::size_t track = 0; track < 4; ++track) {
            EXPECT_TRUE(std::isfinite(graph.take_track_peak(track)));
        }
    }
}

TEST(MixerGraphTest, RenderingDoesNotAllocate) {
    MixerGraph graph = MixerGraph::with_default_layout(kRate, kBpm);
    graph.effect_add(3, 0);
    graph.effect_add(3, 2);
    graph.effect_add(3, 1);
    graph.effect_add(3, 6);
    Sources sources{};
    // Opened after the graph and its chain are built, so only the block loop is counted, including
    // the first block start, which takes over the new effects.
    test::AllocationScope scope;
    for (int block = 0; block < 64; ++block) {
        // A new tempo for each block, from 100 to 163, so the delay is retuned while allocations
        // are being counted.
        graph.set_bpm(100.0f + static_cast<float>(block));
        graph.set_track_solo(block % 4, block % 2 == 0);
        graph.begin_block();
        for (int i = 0; i < 256; ++i) {
            sources[4] = {0.3f, -0.3f};
            graph.mix_sources(sources);
        }
        graph.end_block();
        graph.take_track_peak(3);
    }
    EXPECT_EQ(scope.allocations(), 0u);
    EXPECT_EQ(scope.releases(), 0u);
}

TEST(MixerGraphTest, StructuralEditsNeverMakeTheRenderThreadWaitOrAllocate) {
    // The render thread mixes block after block while a control thread adds and removes tracks and effects
    // and replaces the layout. The render thread must neither allocate nor free (everything it touches is
    // built and released on the control side), and must keep producing finite audio.
    MixerGraph graph = MixerGraph::with_default_layout(kRate, kBpm);
    std::atomic<bool> done{false};
    std::atomic<std::size_t> render_allocations{0};
    std::atomic<std::size_t> render_releases{0};
    std::atomic<bool> finite{true};
    std::atomic<int> blocks_rendered{0};
    std::thread render([&] {
        // Created inside the thread it measures. The control thread builds and releases tracks and
        // effects meanwhile, so the expected zeros hold only for a count of this thread alone.
        test::AllocationScope scope;
        Sources sources{};
        for (auto& source : sources) {
            source = {0.25f, -0.25f};
        }
        while (!done.load(std::memory_order_relaxed)) {
            graph.begin_block();
            for (int i = 0; i < 64; ++i) {
                const StereoFrame out = graph.mix_sources(sources);
                if (!std::isfinite(out.left) || !std::isfinite(out.right)) {
                    // Recorded in a flag and checked after the join, since a failing gtest
                    // assertion here would build its message and allocate within the counted
                    // scope.
                    finite.store(false);
                }
            }
            graph.end_block();
            blocks_rendered.fetch_add(1, std::memory_order_relaxed);
        }
        render_allocations.store(scope.allocations());
        render_releases.store(scope.releases());
    });
    for (int round = 0; round < 200; ++round) {
        // value() throws if no track could be added. The layout reset every 20 rounds keeps the
        // graph at 24 tracks at most.
        const std::size_t track = graph.add_track("Extra").value();
        graph.route_source(4, track);
        // Cycles through types 0–4, which are all accepted.
        graph.effect_add(track, static_cast<std::uint32_t>(round % 5));
        graph.effect_add(0, 7);
        graph.effect_set_param(0, 0, 0, 4.0f);
        // The chain holds only the effect just added, so the move is clamped back to slot 0 and
        // the remove below empties the chain again before the next round.
        graph.effect_move(0, 0, 3);
        graph.effect_remove(0, 0);
        graph.set_track_name(track, "Renamed");
        graph.set_bpm(80.0f + static_cast<float>(round % 40));
        if (round % 20 == 19) {
            graph.effect_clear(0);
            graph.reset_to_default_layout();
        }
    }
    // Make sure the render thread ran alongside for a while.
    while (blocks_rendered.load() < 100) {
        std::this_thread::yield();
    }
    done.store(true);
    // The allocation counts are stored only when the render thread leaves its loop, so they must
    // be read after the join.
    render.join();
    EXPECT_TRUE(finite.load());
    EXPECT_EQ(render_allocations.load(), 0u);
    EXPECT_EQ(render_releases.load(), 0u);
}

}  // namespace
}  // namespace velmo::mixer
