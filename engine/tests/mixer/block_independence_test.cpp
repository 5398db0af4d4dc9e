// The mixer's kernels give the same samples whole, frame by frame, in thirds and in uneven blocks: an effect
// chain of every kind (frame by frame and through its block path), the graph with its tracks, routes and
// effects (its peaks taken once at the end), and the loop mixer with four channels in every pitch mode, a
// launched clip and a landing swap, driven as the engine's block render drives it. The test itself is the
// shared one in support/block_independence.h.
//
// Threads: the test's only.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "loop_fixtures.h"
#include "mixer/effect_chain.h"
#include "mixer/graph.h"
#include "mixer/loop_mixer.h"
#include "support/block_independence.h"
#include "support/signals.h"

namespace velmo::test {
namespace {

constexpr float kRate = 44100.0f;
constexpr float kBpm = 120.0f;

// Every kind of effect in one chain, the waveshaper's settings moved first, a drive and the tempo at 9000.
struct EffectChainSpec {
    using Kernel = mixer::EffectChain;
    static constexpr const char* kName = "effect-chain";
    static constexpr std::size_t kFrames = 30000;
    static std::unique_ptr<Kernel> make() {
        auto chain = std::make_unique<mixer::EffectChain>();
        for (const std::uint32_t id : {0u, 1u, 2u, 3u, 4u, 6u, 7u, 8u, 9u}) {
            chain->add(id, kRate, kBpm);
        }
        chain->set_param(7, 0, 4.0f);
        chain->set_param(7, 1, 0.5f);
        return chain;
    }
    static StereoInput make_input() {
        StereoInput noise{white_noise(kFrames, 13, 0.6f), {}};
        for (const float x : noise.left) {
            noise.right.push_back(-x);
        }
        return noise;
    }
    static std::vector<Change<Kernel>> make_changes() {
        return {
            {9000,
             [](Kernel& chain) {
                 chain.set_param(1, 0, 4.0f);
                 chain.set_bpm(97.0f);
             }},
        };
    }
};

// The graph is neither copied nor moved: a holder builds it in place.
struct GraphHolder {
    mixer::MixerGraph graph = mixer::MixerGraph::with_default_layout(kRate, kBpm);
};

// The default layout with effects on two tracks, two sources feeding it, a gain and a pan moved at 8000.
struct MixerGraphCase {
    using Kernel = GraphHolder;
    static std::string name() { return "mixer-graph"; }
    static constexpr std::size_t kFrames = 20000;
    static constexpr int kChannels = 2;
    static std::unique_ptr<Kernel> make() {
        auto holder = std::make_unique<GraphHolder>();
        holder->graph.effect_add(0, 0);
        holder->graph.effect_add(3, 1);
        holder->graph.effect_add(3, 9);
        holder->graph.effect_set_param(0, 0, 0, 500.0f);
        return holder;
    }
    static void render_block(Kernel& holder, std::size_t first, std::size_t count, std::vector<float>& out) {
        mixer::MixerGraph& graph = holder.graph;
        static const std::vector<float> noise = white_noise(kFrames, 4, 0.5f);
        graph.begin_block();
        for (std::size_t i = first; i < first + count; ++i) {
            if (i == 8000) {
                graph.set_track_gain(3, 1.7f);
                graph.set_track_pan(0, 0.1f);
            }
            std::array<dsp::StereoFrame, mixer::kSourceCount> sources{};
            sources[0] = {noise[i], -noise[i]};
            sources[4] = {noise[(i * 7) % noise.size()], noise[i]};
            const dsp::StereoFrame frame = graph.mix_sources(sources);
            out.push_back(frame.left);
            out.push_back(frame.right);
        }
        graph.end_block();
    }
    static void finish(Kernel& holder, std::vector<float>& out) {
        out.push_back(holder.graph.take_track_peak(0));
        out.push_back(holder.graph.take_track_peak(3));
    }
};

// Four playing channels in every pitch mode, a launched clip and a swap that lands, one block as the engine's
// block render drives the mixer: commands and the published state at the start, a frame per sample, the
// state again at the end.
struct LoopMixerCase {
    using Kernel = mixer::Mixer;
    static std::string name() { return "loop-mixer"; }
    static constexpr std::size_t kFrames = 30000;
    static constexpr int kChannels = 2;
    static constexpr std::uint32_t kSeed = 5;
    static constexpr std::size_t kLargestBlock = 900;
    static std::unique_ptr<Kernel> make() {
        auto mixer = std::make_unique<mixer::Mixer>(kRate);
        mixer::MixerControl control = mixer->control();
        control.load(0, ramp(3000, 0.0f, kRate));
        control.set_playing(0, true);
        control.queue_swap(0, ramp(3000, 5000.0f, kRate), 4);
        control.load(1, sine_loop(220.0, 20000, 0.5, kRate, 100.0f));
        control.set_pitch_mode(1, 1);
        control.set_playing(1, true);
        control.load(2, sine_loop(330.0, 22050, 0.5, kRate, 120.0f));
        control.set_pitch_mode(2, 2);
        control.set_bpm(96.0f);
        control.set_playing(2, true);
        control.clip_load(3, 0, sine_loop(440.0, 11025, 0.3, kRate), 120.0f);
        control.effect_add(1, 1);
        control.effect_add(2, 6);
        control.transport_start();
        control.clip_launch(3, 0, 0);
        return mixer;
    }
    static void render_block(Kernel& mixer, std::size_t first, std::size_t count, std::vector<float>& out) {
        static_cast<void>(first);
        mixer.apply_pending_commands();
        mixer.publish_state();
        for (std::size_t i = 0; i < count; ++i) {
            const dsp::StereoFrame frame = mixer.tick(kRate);
            out.push_back(frame.left);
            out.push_back(frame.right);
        }
        mixer.publish_state();
    }
    // The queued swap landed, once, whatever the blocks.
    static void check(const Kernel& mixer) { EXPECT_EQ(mixer.swaps_completed(0), 1u); }
};

using MixerKernels = ::testing::Types<StereoSteps<EffectChainSpec>, StereoBlockPath<EffectChainSpec>,
                                      MixerGraphCase, LoopMixerCase>;

INSTANTIATE_TYPED_TEST_SUITE_P(Mixing, BlockIndependence, MixerKernels, CaseName);

}  // namespace
}  // namespace velmo::test
