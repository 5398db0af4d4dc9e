// A block leaves alone what cannot sound: resting instruments, a silent chord synthesizer and granulator,
// and the controls of frames in which no step fires and the recorder has nothing to do. Every scene here is
// rendered twice, once that way and once frame by frame with every part ticked, and the two must agree to
// the sample (and in the state they leave behind), including triggers landing mid-block after long idle
// stretches, glides on an idle channel, an LFO route on an idle instrument and a recording that starts and
// plays back mid-block.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/engine_handle.h"
#include "engine_fixture.h"
#include "support/signals.h"

namespace velmo::test {
namespace {

constexpr float kRate = 44100.0f;
// An odd block size, so that steps, starts and wraps fall anywhere inside a block.
constexpr std::uint32_t kBlockFrames = 473;

// What a scene does before block `block` (0-based) of the render.
using SceneStep = std::function<void(EngineHandle*, int block)>;

struct Scene {
    std::string name;
    int blocks = 0;
    SceneStep before_block;
    // The scene records a chord into the performance clip.
    bool records = false;
};

const std::uint8_t kOneStep[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0};
const std::uint8_t kTwoSteps[16] = {0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0};

struct Rendered {
    std::vector<float> out;
    std::vector<double> beats;
    std::vector<float> lfo_phases;
    double time = 0.0;
    double poly_time = 0.0;
    std::uint32_t recorded_chords = 0;
    // The recorder's clip position after every block.
    std::vector<std::uint32_t> recorder_positions;
};

Rendered render_scene(const Scene& scene, bool skip_idle_parts) {
    const Engine engine = make_engine(kRate);
    EngineHandle* e = engine.get();
    e->render_side.skip_idle_parts = skip_idle_parts;
    Rendered rendered;
    for (int block = 0; block < scene.blocks; ++block) {
        scene.before_block(e, block);
        const std::vector<float> out = render(e, kBlockFrames);
        rendered.out.insert(rendered.out.end(), out.begin(), out.end());
        rendered.recorder_positions.push_back(e->performance.position());
    }
    for (const auto& slot : e->channels) {
        rendered.beats.push_back(slot.sequencer.beat_position());
        rendered.beats.push_back(static_cast<double>(slot.sequencer.sample_counter()));
    }
    for (const auto& rack : e->samplers) {
        if (rack) {
            rendered.beats.push_back(static_cast<double>(rack->sequencer().sample_counter()));
        }
    }
    for (const auto& lfo : e->lfos) {
        rendered.lfo_phases.push_back(lfo.phase);
    }
    rendered.time = e->time;
    rendered.poly_time = e->poly.current_time();
    rendered.recorded_chords = velmo_engine_perf_get_event_count(e);
    return rendered;
}

// The first sample where the two renders differ, or -1.
long first_difference(const std::vector<float>& a, const std::vector<float>& b) {
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        if (!(a[i] == b[i])) {
            return static_cast<long>(i);
        }
    }
    return a.size() == b.size() ? -1 : static_cast<long>(std::min(a.size(), b.size()));
}

std::vector<Scene> scenes() {
    return {
        // Each channel fires once per bar after long idle stretches; the steps land inside blocks.
        {"StepsAfterLongIdleStretches", 600,
         [](EngineHandle* e, int block) {
             if (block == 0) {
                 for (std::uint32_t channel = 0; channel < 5; ++channel) {
                     velmo_engine_sequencer_set_instrument_pattern(e, channel,
                                                                   channel % 2 == 0 ? kOneStep : kTwoSteps);
                 }
                 velmo_engine_set_swing(e, 0.62f);
                 velmo_engine_sequencer_start(e);
             }
         }},
        // Gain, pan and the blend pad glide on channels that rest, then the next steps play through them.
        {"GlidesOnRestingChannels", 420,
         [](EngineHandle* e, int block) {
             if (block == 0) {
                 velmo_engine_sequencer_set_instrument_pattern(e, 0, kOneStep);
                 velmo_engine_sequencer_set_instrument_pattern(e, 4, kTwoSteps);
                 velmo_engine_blend_enable(e, 0);
                 velmo_engine_sequencer_start(e);
             }
             if (block == 60) {
                 velmo_engine_set_instrument_gain(e, 0, 0.3f);
                 velmo_engine_set_instrument_pan(e, 4, 0.9f);
             }
             if (block == 30) {
                 velmo_engine_blend_set_position(e, 0, 0.9f, 0.1f);
                 velmo_engine_set_kick_param(e, 0, 0.8f);
                 velmo_engine_set_bass_param(e, 0, 0.7f);
             }
             if (block == 150) {
                 velmo_engine_set_swing(e, 0.7f);
             }
         }},
        // An LFO sweeps the kick's pitch while the kick rests; a second LFO is enabled with no route.
        {"LfoRouteOnAnIdleInstrument", 420,
         [](EngineHandle* e, int block) {
             if (block == 0) {
                 velmo_engine_set_lfo_enabled(e, 0, true);
                 velmo_engine_set_lfo_timing(e, 0, 6);
                 velmo_engine_add_lfo_route(e, 0, 0, 0, 0.8f);
                 velmo_engine_set_lfo_enabled(e, 3, true);
                 velmo_engine_sequencer_set_instrument_pattern(e, 0, kOneStep);
                 velmo_engine_sequencer_set_instrument_pattern(e, 2, kTwoSteps);
                 velmo_engine_sequencer_start(e);
             }
             if (block == 200) {
                 velmo_engine_clear_lfo_routes(e, 0);
             }
         }},
        // Manual hits, a chord and a grain cloud at block starts, each dying away into a long rest.
        {"ManualHitsChordAndGrainsThenRest", 360,
         [](EngineHandle* e, int block) {
             if (block == 0) {
                 std::vector<float> grains(22050);
                 for (std::size_t i = 0; i < grains.size(); ++i) {
                     grains[i] = 0.5f * std::sin(0.05f * static_cast<float>(i));
                 }
                 velmo_engine_granulator_set_buffer(e, grains.data(),
                                                    static_cast<std::uint32_t>(grains.size()), kRate);
             }
             if (block % 90 == 5) {
                 velmo_engine_trigger_channel_with_velocity(e, static_cast<std::uint32_t>(block % 5), 0.8f);
                 velmo_engine_poly_trigger_chord(e, 2, 0, 1, 0, 1, 3, 0.7f);
                 velmo_engine_granulator_trigger(e, 0.9f);
             }
             if (block % 90 == 40) {
                 velmo_engine_poly_release(e);
             }
         }},
        // Armed while the transport runs: the pass starts at the bar's wrap inside a block, records a chord,
        // and the following bars replay it mid-block.
        {"RecordingStartsAndPlaysBackMidBlock", 700,
         [](EngineHandle* e, int block) {
             if (block == 0) {
                 velmo_engine_sequencer_set_instrument_pattern(e, 1, kOneStep);
                 velmo_engine_sequencer_start(e);
             }
             if (block == 20) {
                 velmo_engine_perf_set_record_armed(e, true);
             }
             if (block == 230) {
                 velmo_engine_poly_trigger_chord(e, 5, 1, 3, 2, 2, 3, 0.8f);
             }
             if (block == 260) {
                 velmo_engine_poly_release(e);
             }
         },
         true},
        // A sampler rack whose pattern starts on a later beat and plays sparse steps, with manual hits.
        {"SamplerPatternStartsOnItsBeat", 400,
         [](EngineHandle* e, int block) {
             if (block == 0) {
                 const std::int32_t rack = velmo_engine_sampler_register(e);
                 ASSERT_EQ(rack, 0);
                 std::vector<float> hit(3000);
                 for (std::size_t i = 0; i < hit.size(); ++i) {
                     hit[i] = 0.6f * std::sin(0.07f * static_cast<float>(i)) *
                              (1.0f - static_cast<float>(i) / static_cast<float>(hit.size()));
                 }
                 ASSERT_TRUE(velmo_engine_sampler_set_slot_buffer(e, 0, 2, hit.data(), 3000, 1, kRate));
                 ASSERT_TRUE(velmo_engine_sampler_set_step(e, 0, 5, 1, 2, 0.9f));
                 ASSERT_TRUE(velmo_engine_sampler_set_step(e, 0, 12, 1, 2, 0.5f));
                 const std::int32_t track = velmo_engine_mixer_add_track(e, "Samples");
                 ASSERT_GE(track, 0);
                 ASSERT_TRUE(velmo_engine_mixer_route_source(e, 5, static_cast<std::uint32_t>(track)));
                 velmo_engine_sequencer_set_instrument_pattern(e, 2, kOneStep);
                 velmo_engine_sequencer_start(e);
             }
             if (block == 41) {
                 ASSERT_TRUE(velmo_engine_sampler_start_pattern(e, 0, 1));
             }
             if (block == 300) {
                 ASSERT_TRUE(velmo_engine_sampler_trigger(e, 0, 2, 0.7f));
             }
         }},
        // A stopped transport, a seek into the middle of a step while stopped and a later start: the idle
        // sequencers keep their clock and the sought grid.
        {"StopAndRestart", 400,
         [](EngineHandle* e, int block) {
             if (block == 0) {
                 velmo_engine_sequencer_set_instrument_pattern(e, 3, kTwoSteps);
                 velmo_engine_sequencer_start(e);
             }
             if (block == 100) {
                 velmo_engine_sequencer_stop(e);
             }
             if (block == 220) {
                 velmo_engine_sequencer_set_beat_position(e, 2.37);
             }
             if (block == 260) {
                 velmo_engine_sequencer_start(e);
             }
         }},
    };
}

TEST(IdleSkip, EverySceneMatchesTheFrameByFrameRenderToTheSample) {
    for (const Scene& scene : scenes()) {
        SCOPED_TRACE(scene.name);
        const Rendered skipping = render_scene(scene, true);
        const Rendered reference = render_scene(scene, false);
        // The scene must make sound, or agreeing would prove nothing.
        EXPECT_GT(peak(reference.out), 0.001f);
        EXPECT_EQ(first_difference(skipping.out, reference.out), -1);
        EXPECT_EQ(skipping.beats, reference.beats);
        EXPECT_EQ(skipping.lfo_phases, reference.lfo_phases);
        EXPECT_EQ(skipping.time, reference.time);
        EXPECT_EQ(skipping.poly_time, reference.poly_time);
        EXPECT_EQ(skipping.recorded_chords, reference.recorded_chords);
        EXPECT_EQ(skipping.recorder_positions, reference.recorder_positions);
        if (scene.records) {
            EXPECT_GT(reference.recorded_chords, 0u);
        }
    }
}

}  // namespace
}  // namespace velmo::test
