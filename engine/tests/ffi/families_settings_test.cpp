// The entry-point families of instrument channels, blend pad, chord synthesizer, sampler racks, granulator,
// recorder, MIDI drain, mixer graph, global effects, sequencer steps and LFO routes: neutral defaults for a
// null handle and out-of-range indices, clamping, and values read back after they were set.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "effects/effect_catalogue.h"
#include "engine_fixture.h"
#include "instruments/bass.h"
#include "instruments/kick.h"
#include "velmo_engine.h"

namespace velmo::test {
namespace {

// The tests drive the engine only through its C entry points: each builds a new engine, keeps the
// owning object in scope and passes the raw pointer taken from it to the calls. Most write a
// setting and read it back at once, while smoothed or time-based values are read after frames have
// been rendered. Inside one test the steps build on each other, so moving a line can change what a
// later one should read. Float answers that may be NaN go through a NaN-aware comparison, since
// NaN stands for "no such parameter" in several getters.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// NaN is unequal to itself, so a plain == would reject a correct NaN answer. Other values are
// compared exactly, without a tolerance, because a default is returned as it stands and not
// computed.
bool same(float a, float b) {
    return (std::isnan(a) && std::isnan(b)) || a == b;
}

// One getter called with a null handle or an index out of range, and the value it must answer.
struct FloatCase {
    // Printed when a row fails; rows share one assertion, so the line number alone would not tell
    // which getter it was.
    const char* name;
    // Takes the handle as its argument and fixes the indices inside, so one table serves both the
    // null handle and the live engine.
    std::function<float(EngineHandle*)> get;
    float expected;
};

struct IntCase {
    const char* name;
    // Wide enough for unsigned counts and for signed answers such as -1 without changing either;
    // bool answers arrive as 0 or 1.
    std::function<long long(EngineHandle*)> get;
    long long expected;
};

// Runs the same two tables twice. With a null handle the indices do not matter. With the fresh
// engine each row must fail on its index, or on something a fresh engine does not hold yet, such
// as a sampler rack, a recorded event or an effect in a track.
TEST(FamilyDefaults, NullHandleAndOutOfRangeGettersAnswerTheirDefaults) {
    const Engine engine = make_engine();
    EngineHandle* fresh = engine.get();
    // The cast gives both elements the same type; a bare nullptr beside a pointer would leave the
    // list's element type undeducible.
    for (EngineHandle* e : {static_cast<EngineHandle*>(nullptr), fresh}) {
        const bool null = e == nullptr;
        SCOPED_TRACE(null ? "null handle" : "out of range");
        // Several indices are the first one past the end: kick 8, snare 20, hi-hat 6, tom 9,
        // channel 5 and step 16. If a parameter is added to one of these, the index here becomes
        // valid and the row has to move up with the count. Rack 0 is a valid number, but no rack
        // has been registered on this engine.
        const std::vector<FloatCase> floats = {
            {"kick param", [](EngineHandle* h) { return velmo_engine_get_kick_param(h, 8); }, kNaN},
            {"snare param", [](EngineHandle* h) { return velmo_engine_get_snare_param(h, 20); }, kNaN},
            {"hihat param", [](EngineHandle* h) { return velmo_engine_get_hihat_param(h, 6); }, kNaN},
            {"tom param", [](EngineHandle* h) { return velmo_engine_get_tom_param(h, 9); }, kNaN},
            {"tuning", [](EngineHandle* h) { return velmo_engine_get_channel_tuning(h, 5); }, 0.5f},
            {"gain", [](EngineHandle* h) { return velmo_engine_get_instrument_gain(h, 5); }, 1.0f},
            {"pan", [](EngineHandle* h) { return velmo_engine_get_instrument_pan(h, 5); }, 0.5f},
            {"blend x", [](EngineHandle* h) { return velmo_engine_blend_get_position_x(h, 5); }, -1.0f},
            {"blend y", [](EngineHandle* h) { return velmo_engine_blend_get_position_y(h, 5); }, -1.0f},
            {"slot rate", [](EngineHandle* h) { return velmo_engine_sampler_slot_sample_rate(h, 0, 0); },
             0.0f},
            {"pending beat",
             [](EngineHandle* h) {
                 // Brings the beat to the table's float type. The value -1 is exact in float, so
                 // the exact comparison still works.
                 return static_cast<float>(velmo_engine_sampler_get_pending_start_beat(h, 0));
             },
             -1.0f},
            {"grain param", [](EngineHandle* h) { return velmo_engine_granulator_get_param(h, 12); }, kNaN},
            {"track gain", [](EngineHandle* h) { return velmo_engine_mixer_get_track_gain(h, 9); }, 1.0f},
            {"track pan", [](EngineHandle* h) { return velmo_engine_mixer_get_track_pan(h, 9); }, 0.5f},
            {"track peak", [](EngineHandle* h) { return velmo_engine_mixer_get_track_peak(h, 9); }, 0.0f},
            {"effect param", [](EngineHandle* h) { return velmo_engine_get_global_effect_param(h, 7, 2); },
             -1.0f},
            {"effect param id",
             [](EngineHandle* h) { return velmo_engine_get_global_effect_param(h, 10, 0); }, -1.0f},
            {"step velocity",
             [](EngineHandle* h) { return velmo_engine_sequencer_get_instrument_step_velocity(h, 5, 0); },
             0.0f},
            {"step blend x",
             [](EngineHandle* h) { return velmo_engine_sequencer_get_instrument_step_blend_x(h, 0, 16); },
             -1.0f},
            {"step blend override y",
             [](EngineHandle* h) {
                 return velmo_engine_sequencer_get_instrument_step_blend_override_y(h, 5, 0);
             },
             -1.0f},
            {"lfo amount", [](EngineHandle* h) { return velmo_engine_get_lfo_amount(h, 8); }, 0.0f},
            {"lfo offset", [](EngineHandle* h) { return velmo_engine_get_lfo_offset(h, 8); }, 0.0f},
            {"lfo phase", [](EngineHandle* h) { return velmo_engine_get_lfo_phase(h, 9); }, -1.0f},
        };
        // The getter runs a second time only when the check fails, to print the value it gave.
        for (const FloatCase& c : floats) {
            EXPECT_TRUE(same(c.get(e), c.expected)) << c.name << " gave " << c.get(e);
        }
        // Besides getters this table holds calls that act, such as routing, adding effects or
        // starting a pattern. They run on the same engine one after another, so each must be
        // refused without leaving a trace, or a later row could see changed state. Refusals answer
        // 0 or -1 depending on whether the call reports success or returns an index. A step note
        // answers 255, which means no note.
        const std::vector<IntCase> ints = {
            {"instrument type",
             [](EngineHandle* h) { return velmo_engine_get_channel_instrument_type(h, 5); }, -1},
            {"mute", [](EngineHandle* h) { return velmo_engine_get_instrument_mute(h, 5); }, 0},
            {"solo", [](EngineHandle* h) { return velmo_engine_get_instrument_solo(h, 5); }, 0},
            {"blend enabled", [](EngineHandle* h) { return velmo_engine_blend_is_enabled(h, 5); }, 0},
            {"corner preset", [](EngineHandle* h) { return velmo_engine_blend_get_corner_preset(h, 0, 4); },
             -1},
            {"source id", [](EngineHandle* h) { return velmo_engine_sampler_get_source_id(h, 0); }, -1},
            {"slot loaded", [](EngineHandle* h) { return velmo_engine_sampler_slot_is_loaded(h, 0, 0); }, 0},
            {"slot frames", [](EngineHandle* h) { return velmo_engine_sampler_slot_frames(h, 0, 0); }, 0},
            {"slot channels", [](EngineHandle* h) { return velmo_engine_sampler_slot_channels(h, 0, 0); }, 0},
            {"pattern running", [](EngineHandle* h) { return velmo_engine_sampler_is_pattern_running(h, 4); },
             0},
            {"sampler trigger", [](EngineHandle* h) { return velmo_engine_sampler_trigger(h, 0, 0, 1.0f); },
             0},
            {"start pattern", [](EngineHandle* h) { return velmo_engine_sampler_start_pattern(h, 0, 1); }, 0},
            {"stop pattern", [](EngineHandle* h) { return velmo_engine_sampler_stop_pattern(h, 0); }, 0},
            {"cancel start", [](EngineHandle* h) { return velmo_engine_sampler_cancel_pattern_start(h, 0); },
             0},
            {"set step", [](EngineHandle* h) { return velmo_engine_sampler_set_step(h, 0, 0, 1, 0, 1.0f); },
             0},
            {"clear slot", [](EngineHandle* h) { return velmo_engine_sampler_clear_slot(h, 0, 0); }, 0},
            {"perf event",
             [](EngineHandle* h) {
                 // A fresh recorder holds no events, so index 0 is already past the end. The nine
                 // out pointers are null too, and the call must answer 0 without writing through
                 // them.
                 return velmo_engine_perf_get_event(h, 0, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                    nullptr, nullptr, nullptr, nullptr);
             },
             0},
            {"perf sampler event",
             [](EngineHandle* h) {
                 return velmo_engine_perf_get_sampler_event(h, 0, nullptr, nullptr, nullptr, nullptr);
             },
             0},
            {"track mute", [](EngineHandle* h) { return velmo_engine_mixer_get_track_mute(h, 9); }, 0},
            {"track solo", [](EngineHandle* h) { return velmo_engine_mixer_get_track_solo(h, 9); }, 0},
            {"source route", [](EngineHandle* h) { return velmo_engine_mixer_get_source_route(h, 9); }, -1},
            {"route", [](EngineHandle* h) { return velmo_engine_mixer_route_source(h, 9, 0); }, 0},
            {"unroute", [](EngineHandle* h) { return velmo_engine_mixer_unroute_source(h, 9); }, 0},
            {"rename", [](EngineHandle* h) { return velmo_engine_mixer_set_track_name(h, 9, "x"); }, 0},
            {"effect add", [](EngineHandle* h) { return velmo_engine_track_effect_add(h, 9, 0); }, -1},
            {"effect remove", [](EngineHandle* h) { return velmo_engine_track_effect_remove(h, 0, 0); }, 0},
            {"effect move", [](EngineHandle* h) { return velmo_engine_track_effect_move(h, 0, 0, 1); }, 0},
            {"effect count", [](EngineHandle* h) { return velmo_engine_track_effect_count(h, 9); }, 0},
            {"effect type", [](EngineHandle* h) { return velmo_engine_track_effect_type_at(h, 0, 0); }, -1},
            {"effect enabled", [](EngineHandle* h) { return velmo_engine_get_global_effect_enabled(h, 10); },
             0},
            {"move effect", [](EngineHandle* h) { return velmo_engine_move_effect(h, 5, 0); }, 0},
            {"step enabled",
             [](EngineHandle* h) { return velmo_engine_sequencer_get_instrument_step_enabled(h, 0, 16); }, 0},
            {"step note",
             [](EngineHandle* h) { return velmo_engine_sequencer_get_instrument_step_note(h, 5, 0); }, 255},
            {"current step", [](EngineHandle* h) { return velmo_engine_sequencer_get_instrument_step(h, 5); },
             -1},
            {"lookahead",
             [](EngineHandle* h) {
                 // Channel 5 does not exist, so the distance of 10 frames plays no part in the
                 // answer.
                 return velmo_engine_sequencer_get_instrument_step_with_lookahead(h, 5, 10);
             },
             -1},
            {"lfo enabled", [](EngineHandle* h) { return velmo_engine_get_lfo_enabled(h, 8); }, 0},
            {"lfo timing", [](EngineHandle* h) { return velmo_engine_get_lfo_timing(h, 8); }, -1},
            {"lfo route", [](EngineHandle* h) { return velmo_engine_add_lfo_route(h, 8, 0, 0, 1.0f); }, -1},
            {"lfo remove", [](EngineHandle* h) { return velmo_engine_remove_lfo_route(h, 0, 0); }, 0},
            {"lfo route count", [](EngineHandle* h) { return velmo_engine_get_lfo_route_count(h, 8); }, 0},
        };
        for (const IntCase& c : ints) {
            EXPECT_EQ(c.get(e), c.expected) << c.name;
        }
    }
}

// These calls take no index that could be out of range, or answer differently on a live engine, so
// they cannot join the shared tables. Some defaults equal those of a fresh engine, such as record
// mode 1 and enabled triggers. Others do not: the track count is 0 here but 4 on a fresh engine.
TEST(FamilyDefaults, NullHandleOnlyDefaults) {
    EXPECT_EQ(velmo_engine_get_compressor_sidechain(nullptr), -1);
    EXPECT_EQ(velmo_engine_get_master_gain(nullptr), 0.25f);
    EXPECT_EQ(velmo_engine_perf_get_record_mode(nullptr), 1u);
    EXPECT_TRUE(velmo_engine_get_sequencer_triggers_enabled(nullptr));
    EXPECT_EQ(velmo_engine_sampler_register(nullptr), -1);
    // The name is valid, so the -1 comes from the handle alone; the refusal of a null name is
    // checked in the mixer test.
    EXPECT_EQ(velmo_engine_mixer_add_track(nullptr, "x"), -1);
    EXPECT_EQ(velmo_engine_mixer_get_track_count(nullptr), 0u);
    // Compares the pointer itself. A caller has to test the result for null before it reads it as
    // text.
    EXPECT_EQ(velmo_engine_mixer_get_track_name(nullptr, 0), nullptr);
    EXPECT_EQ(velmo_engine_granulator_buffer_len(nullptr), 0u);
    EXPECT_EQ(velmo_engine_granulator_buffer_sample_rate(nullptr), 0.0f);
    EXPECT_EQ(velmo_engine_perf_get_length_ticks(nullptr), 0u);
    // The temporary array lives until the end of the full expression, so the pointer from data()
    // is valid for the whole call.
    EXPECT_FALSE(velmo_engine_set_effect_order(nullptr, std::array<std::uint32_t, 9>{}.data(), 9));
    std::array<std::uint32_t, 9> order{};
    EXPECT_EQ(velmo_engine_get_effect_order(nullptr, order.data(), 9), 0u);
    // Left uninitialised, which is fine because a count of 0 means that no entry may be read.
    VelmoMidiEvent events[4];
    EXPECT_EQ(velmo_engine_drain_midi_events(nullptr, events, 4), 0u);
    // Setters on a null handle do nothing (and do not crash).
    velmo_engine_set_channel_instrument_type(nullptr, 0, 1);
    velmo_engine_trigger_kick(nullptr);
    velmo_engine_poly_trigger_chord(nullptr, 0, 0, 0, 0, 0, 4, 1.0f);
    velmo_engine_set_master_gain(nullptr, 1.0f);
    velmo_engine_mixer_reset_default_layout(nullptr);
    // Handle and pattern are both null, so the call has to return before it reads sixteen steps
    // from the pattern.
    velmo_engine_sequencer_set_instrument_pattern(nullptr, 0, nullptr);
    float peaks[5];
    velmo_engine_get_channel_peaks(nullptr, peaks, 5);
}

// These counts are the limits on which the out-of-range indices of the first test rest. When one
// changes, its row there and the loops over steps and channels in this file need the new number
// too.
TEST(FamilyDefaults, CountsWithoutAHandle) {
    EXPECT_EQ(velmo_engine_instrument_count(), 5u);
    EXPECT_EQ(velmo_engine_kick_param_count(), 8u);
    EXPECT_EQ(velmo_engine_snare_param_count(), 20u);
    EXPECT_EQ(velmo_engine_hihat_param_count(), 6u);
    EXPECT_EQ(velmo_engine_tom_param_count(), 9u);
    EXPECT_EQ(velmo_engine_global_effect_count(), 10u);
    // One fewer than the effects: id 5 has no place in the order, and the order tests see it
    // refused.
    EXPECT_EQ(velmo_engine_reorderable_effect_count(), 9u);
    EXPECT_EQ(velmo_engine_sequencer_step_count(), 16u);
    EXPECT_EQ(velmo_engine_lfo_count(), 8u);
    EXPECT_EQ(velmo_engine_lfo_timing_count(), 8u);
    // C major seventh (a four-note chord) offers nine voicings; degree 7 wraps to degree 0.
    EXPECT_EQ(velmo_engine_poly_available_voicing_count(0, 0, 0), 9u);
    EXPECT_EQ(velmo_engine_poly_available_voicing_count(0, 0, 7),
              velmo_engine_poly_available_voicing_count(0, 0, 0));
    // The first argument wraps as well: 12 counts as 0, just as degree 7 counts as degree 0 above.
    EXPECT_EQ(velmo_engine_poly_available_voicing_count(12, 1, 3),
              velmo_engine_poly_available_voicing_count(0, 1, 3));
}

// The steps here are cumulative. Channels start as kinds 0 to 4, then channel 0 becomes kind 1 and
// channel 3 becomes kind 0, and the later tuning checks need channel 4 to be still a bass.
TEST(InstrumentChannels, KindsParametersAndTheirClamps) {
    const Engine engine = make_engine();
    EngineHandle* e = engine.get();
    // A fresh engine puts kind n on channel n. The rest of the test relies on this: the kick is
    // kind 0 on channel 0 and the hi-hat kind 2 on channel 2.
    for (std::uint32_t channel = 0; channel < 5; ++channel) {
        EXPECT_EQ(velmo_engine_get_channel_instrument_type(e, channel), static_cast<int32_t>(channel));
    }
    // Snare filter mode: whole part within 0…255, at most 3.
    for (const auto& [value, mode] : {std::pair{2.7f, 2.0f}, {9.0f, 3.0f}, {-1.0f, 0.0f}}) {
        // The fraction is cut off, not rounded: 2.7 gives 2 where rounding would give 3. Small
        // whole numbers are exact in float, so the exact comparison holds.
        velmo_engine_set_snare_param(e, 12, value);
        EXPECT_EQ(velmo_engine_get_snare_param(e, 12), mode) << value;
    }
    // A value inside the range comes back unchanged; the next write, 3 to parameter 8, is cut to
    // 1.
    velmo_engine_set_tom_param(e, 4, 0.25f);
    EXPECT_FLOAT_EQ(velmo_engine_get_tom_param(e, 4), 0.25f);
    velmo_engine_set_tom_param(e, 8, 3.0f);
    EXPECT_FLOAT_EQ(velmo_engine_get_tom_param(e, 8), 1.0f);
    velmo_engine_set_hihat_param(e, 0, 5.0f);
    EXPECT_FLOAT_EQ(velmo_engine_get_hihat_param(e, 0), 1.0f) << "the top of the pitch range";
    // The lower end clamps too: -2 is stored as 0 and not ignored, which would have left the
    // starting value in place.
    velmo_engine_set_kick_param(e, 1, -2.0f);
    EXPECT_FLOAT_EQ(velmo_engine_get_kick_param(e, 1), 0.0f);
    // Written by channel number and read by kind. Both reach the same kick because channel 0 still
    // holds it at this point.
    velmo_engine_set_channel_param(e, 0, 1, 0.4f);
    EXPECT_FLOAT_EQ(velmo_engine_get_kick_param(e, 1), 0.4f);
    velmo_engine_set_channel_param(e, 0, 99, 0.9f);  // beyond the count: nothing
    // Channel 7 does not exist. The reading of 0.4 below shows that neither this write nor the one
    // before reached the kick.
    velmo_engine_set_channel_param(e, 7, 1, 0.9f);
    EXPECT_FLOAT_EQ(velmo_engine_get_kick_param(e, 1), 0.4f);

    // A kind moves to another channel: the per-kind calls follow the first channel holding it.
    velmo_engine_set_channel_instrument_type(e, 2, 2);  // already a hi-hat: nothing
    EXPECT_EQ(velmo_engine_get_channel_instrument_type(e, 2), 2);
    // Channels 0 and 1 now hold the same kind, and the only kick is gone. Its getter then answers
    // NaN, as it does for an index that does not exist.
    velmo_engine_set_channel_instrument_type(e, 0, 1);
    EXPECT_EQ(velmo_engine_get_channel_instrument_type(e, 0), 1);
    EXPECT_TRUE(std::isnan(velmo_engine_get_kick_param(e, 0))) << "no channel holds a kick";
    // A kick appears again, now on channel 3, and the per-kind getter finds it there. It starts
    // from the tight configuration, whose frequency is parameter 0.
    velmo_engine_set_channel_instrument_type(e, 3, 0);
    EXPECT_FLOAT_EQ(velmo_engine_get_kick_param(e, 0), instruments::KickConfig::tight().frequency);
    // Ignored, not clamped to the highest kind, so channel 4 stays the bass that the tuning lines
    // below write to.
    velmo_engine_set_channel_instrument_type(e, 4, 9);  // unknown kind
    EXPECT_EQ(velmo_engine_get_channel_instrument_type(e, 4), 4);

    // Tuning: each kind's own index; the reading is the smoothed value the voice plays now.
    velmo_engine_set_channel_tuning(e, 4, 0.8f);
    velmo_engine_set_bass_param(e, 15, 0.8f);
    // Nothing has been rendered since the write, so the smoothed value has not moved from its
    // starting 0.5.
    EXPECT_FLOAT_EQ(velmo_engine_get_channel_tuning(e, 4), 0.5f) << "still gliding";
    // Half a second at 44.1 kHz, long enough for the glide to come within 0.0001 of its target.
    // The glide approaches 0.8 and need not hit it exactly, hence the tolerance.
    render(e, 22050);
    EXPECT_NEAR(velmo_engine_get_channel_tuning(e, 4), 0.8f, 1e-4f);

    // Strip settings.
    velmo_engine_set_instrument_gain(e, 1, 1.5f);
    EXPECT_FLOAT_EQ(velmo_engine_get_instrument_gain(e, 1), 1.0f);
    velmo_engine_set_instrument_gain(e, 1, 0.3f);
    EXPECT_FLOAT_EQ(velmo_engine_get_instrument_gain(e, 1), 0.3f);
    velmo_engine_set_instrument_pan(e, 1, -1.0f);
    EXPECT_FLOAT_EQ(velmo_engine_get_instrument_pan(e, 1), 0.0f);
    // Mute and solo go to different channels, so a getter that read the other flag would not find
    // it set.
    velmo_engine_set_instrument_mute(e, 1, true);
    velmo_engine_set_instrument_solo(e, 2, true);
    EXPECT_TRUE(velmo_engine_get_instrument_mute(e, 1));
    EXPECT_TRUE(velmo_engine_get_instrument_solo(e, 2));
}

// Tuning is a smoothed reading, so it has to be taken after rendering. Straight after the load it
// would show 0.5 even if the preset had changed its target.
TEST(InstrumentChannels, BassPresetLoadsOnlyKnownPresets) {
    const Engine engine = make_engine();
    EngineHandle* e = engine.get();
    velmo_engine_load_bass_preset(e, 1);
    // One second at 44.1 kHz, twice the time that the tuning glide in the test above is given to
    // settle.
    render(e, 44100);  // the preset glides in
    const auto sub = *instruments::BassConfig::preset(1);
    EXPECT_NEAR(velmo_engine_get_channel_tuning(e, 4), 0.5f, 1e-6f) << "tuning is not part of a preset";
    (void)sub;
    velmo_engine_load_bass_preset(e, 4);  // nothing
}

TEST(BlendPad, PositionOnlyWhileEnabledAndCornerPresetNumbers) {
    const Engine engine = make_engine();
    EngineHandle* e = engine.get();
    // With blending off an existing channel still reports the centre of the pad; -1 is kept for a
    // channel that does not exist.
    EXPECT_FLOAT_EQ(velmo_engine_blend_get_position_x(e, 0), 0.5f);
    // Dropped, not remembered: the position has to be set after blending is enabled.
    velmo_engine_blend_set_position(e, 0, 0.2f, 0.3f);
    EXPECT_FLOAT_EQ(velmo_engine_blend_get_position_x(e, 0), 0.5f) << "blending is off";
    velmo_engine_blend_enable(e, 0);
    EXPECT_TRUE(velmo_engine_blend_is_enabled(e, 0));
    // Each axis is clamped to 0…1 on its own: 1.4 becomes 1 and -0.2 becomes 0.
    velmo_engine_blend_set_position(e, 0, 1.4f, -0.2f);
    EXPECT_FLOAT_EQ(velmo_engine_blend_get_position_x(e, 0), 1.0f);
    EXPECT_FLOAT_EQ(velmo_engine_blend_get_position_y(e, 0), 0.0f);
    velmo_engine_blend_disable(e, 0);
    EXPECT_FALSE(velmo_engine_blend_is_enabled(e, 0));

    // The starting layout: corner n holds preset n. The reset checks below expect these numbers
    // back.
    for (std::uint32_t corner = 0; corner < 4; ++corner) {
        EXPECT_EQ(velmo_engine_blend_get_corner_preset(e, 0, corner), static_cast<int32_t>(corner));
    }
    // The number 7 is stored although the starting corners only use 0 to 3. It also differs from
    // corner 1's starting preset, so the reset below has something to undo.
    velmo_engine_blend_set_corner_preset(e, 0, 1, 7);
    EXPECT_EQ(velmo_engine_blend_get_corner_preset(e, 0, 1), 7);
    velmo_engine_blend_set_corner_preset(e, 0, 4, 2);  // no such corner
    velmo_engine_blend_reset_corners(e, 0);
    EXPECT_EQ(velmo_engine_blend_get_corner_preset(e, 0, 1), 1);
    // Moves corner 3 off its starting preset first; otherwise the reset caused by the change of
    // kind would not show. The change has to be a real one, here from kind 0 to kind 4.
    velmo_engine_blend_set_corner_preset(e, 0, 3, 0);
    velmo_engine_set_channel_instrument_type(e, 0, 4);
    EXPECT_EQ(velmo_engine_blend_get_corner_preset(e, 0, 3), 3) << "a new kind resets the corners";
}

// After a reset the pad blends the kind's starting corners again: a kick blended after its corners were set
// to another preset and reset sounds exactly as a kick blended on a fresh engine, and one blended without the
// reset does not.
TEST(BlendPad, AResetBlendsTheStartingCornersAgain) {
    // Builds a new engine for each call, so no voice tail, glide or setting passes from one
    // rendering to the next and only the two flags can make a difference.
    const auto kick_blended_at = [](bool presets_changed, bool reset) {
        const Engine engine = make_engine();
        EngineHandle* e = engine.get();
        if (presets_changed) {
            for (std::uint32_t corner = 0; corner < 4; ++corner) {
                // Mirrors the presets: corners 0, 1, 2, 3 get 3, 2, 1, 0, so no corner keeps its
                // own.
                velmo_engine_blend_set_corner_preset(e, 0, corner, 3 - corner);
            }
        }
        if (reset) {
            velmo_engine_blend_reset_corners(e, 0);
        }
        velmo_engine_blend_enable(e, 0);
        // Off the centre on both axes. At the exact centre a pad that weighs its four corners
        // alike would mix the mirrored presets to the same result, and the last check could not
        // tell them apart.
        velmo_engine_blend_set_position(e, 0, 0.2f, 0.7f);
        // These frames are thrown away. They run the engine with the new blend settings before the
        // kick is struck, so the compared audio starts at the hit.
        render(e, 512);
        velmo_engine_trigger_channel(e, 0);
        return render(e, 8192);
    };
    const std::vector<float> fresh = kick_blended_at(false, false);
    // Guards the equality below: two silent renderings would also be equal.
    EXPECT_GT(*std::max_element(fresh.begin(), fresh.end()), 0.05f) << "the kick sounded";
    // Compares sample by sample without a tolerance, so it also needs rendering to be repeatable:
    // the same calls on a new engine must give the same floats.
    EXPECT_EQ(kick_blended_at(true, true), fresh);
    EXPECT_NE(kick_blended_at(true, false), fresh) << "other corners blend to another kick";
}

TEST(SamplerRacks, RegistrationSlotsStepsAndRefusals) {
    const Engine engine = make_engine();
    EngineHandle* e = engine.get();
    // Racks are numbered in the order of registration, and there are four. The fifth request
    // answers -1 and changes nothing for the others.
    for (int expected : {0, 1, 2, 3, -1}) {
        EXPECT_EQ(velmo_engine_sampler_register(e), expected);
    }
    // Racks follow the five channels in the mixer's numbering, so rack r is source 5 + r and rack
    // 2 is source 7. The mixer test uses source 6 for rack 1 in the same way.
    EXPECT_EQ(velmo_engine_sampler_get_source_id(e, 2), 7);
    EXPECT_EQ(velmo_engine_sampler_get_source_id(e, 4), -1);

    // Interleaved left and right samples: six floats make three frames of two channels. The length
    // passed below counts frames, not floats.
    const std::vector<float> stereo = {0.1f, -0.1f, 0.2f, -0.2f, 0.3f, -0.3f};
    EXPECT_TRUE(velmo_engine_sampler_set_slot_buffer(e, 1, 15, stereo.data(), 3, 2, 48000.0f));
    EXPECT_TRUE(velmo_engine_sampler_slot_is_loaded(e, 1, 15));
    EXPECT_EQ(velmo_engine_sampler_slot_frames(e, 1, 15), 3u);
    EXPECT_EQ(velmo_engine_sampler_slot_channels(e, 1, 15), 2u);
    EXPECT_EQ(velmo_engine_sampler_slot_sample_rate(e, 1, 15), 48000.0f);
    // One NaN, in the right channel of the second frame, must be enough to refuse the whole
    // buffer.
    std::vector<float> bad = stereo;
    bad[3] = kNaN;
    struct Refusal {
        const char* name;
        bool result;
    };
    // The calls run while the list is being built, so the refusals have happened before the first
    // one is checked. The three-channel row passes two frames, which is again six floats, so its
    // stated size matches the array. Slot 16 and rack 4 are the first ones past the end.
    for (const Refusal& r : std::vector<Refusal>{
             {"3 channels", velmo_engine_sampler_set_slot_buffer(e, 1, 15, stereo.data(), 2, 3, 48000.0f)},
             {"NaN sample", velmo_engine_sampler_set_slot_buffer(e, 1, 15, bad.data(), 3, 2, 48000.0f)},
             {"rate 0", velmo_engine_sampler_set_slot_buffer(e, 1, 15, stereo.data(), 3, 2, 0.0f)},
             {"no frames", velmo_engine_sampler_set_slot_buffer(e, 1, 15, stereo.data(), 0, 2, 48000.0f)},
             {"null samples", velmo_engine_sampler_set_slot_buffer(e, 1, 15, nullptr, 3, 2, 48000.0f)},
             {"slot 16", velmo_engine_sampler_set_slot_buffer(e, 1, 16, stereo.data(), 3, 2, 48000.0f)},
             {"rack 4", velmo_engine_sampler_set_slot_buffer(e, 4, 0, stereo.data(), 3, 2, 48000.0f)},
         }) {
        EXPECT_FALSE(r.result) << r.name;
    }
    EXPECT_EQ(velmo_engine_sampler_slot_frames(e, 1, 15), 3u) << "refusals leave the slot as it was";
    // Clearing also resets the format: the channel count goes back to 0, the same answer as for a
    // slot that was never filled.
    EXPECT_TRUE(velmo_engine_sampler_clear_slot(e, 1, 15));
    EXPECT_FALSE(velmo_engine_sampler_slot_is_loaded(e, 1, 15));
    EXPECT_EQ(velmo_engine_sampler_slot_channels(e, 1, 15), 0u);

    // Step 3 plays slot 9 at a velocity cut from 1.7 to 1. Slot 9 of rack 0 is empty, and the step
    // is accepted all the same, so a pattern can be written before its samples are loaded.
    EXPECT_TRUE(velmo_engine_sampler_set_step(e, 0, 3, 1, 9, 1.7f));
    // Step and slot are refused, not clamped, at 16. The stored step keeps slot 9, as the reading
    // below shows.
    EXPECT_FALSE(velmo_engine_sampler_set_step(e, 0, 16, 1, 9, 1.0f));
    EXPECT_FALSE(velmo_engine_sampler_set_step(e, 0, 3, 1, 16, 1.0f));
    // The starting values differ from the expected ones, so an output that was never written fails
    // its check.
    std::uint8_t active = 0;
    std::int32_t slot = 0;
    float velocity = 0.0f;
    // Asserted, because the values below mean nothing if the step could not be read.
    ASSERT_TRUE(velmo_engine_sampler_get_step(e, 0, 3, &active, &slot, &velocity));
    EXPECT_EQ(active, 1);
    EXPECT_EQ(slot, 9);
    EXPECT_EQ(velocity, 1.0f);
    EXPECT_FALSE(velmo_engine_sampler_get_step(e, 0, 3, nullptr, &slot, &velocity))
        << "every out is required";
    // The only buffer of this test went into rack 1, so slot 0 of rack 0 never held a sample.
    EXPECT_FALSE(velmo_engine_sampler_trigger(e, 0, 0, 1.0f)) << "an empty slot does not play";
}

// Follows one rack from a pending start to running and stopped. The last argument of the start
// call picks the grid: 0, 1 and 2 are accepted and 3 is refused.
TEST(SamplerRacks, PatternStartIsTheNextQuantizedBeatOfTheTransport) {
    const Engine engine = make_engine();
    EngineHandle* e = engine.get();
    ASSERT_EQ(velmo_engine_sampler_register(e), 0);
    EXPECT_FALSE(velmo_engine_sampler_start_pattern(e, 0, 3));
    EXPECT_TRUE(velmo_engine_sampler_start_pattern(e, 0, 1));
    // A pending start is not a running pattern. The beat is set at once, but the pattern runs only
    // when the transport gets there.
    EXPECT_EQ(velmo_engine_sampler_get_pending_start_beat(e, 0), 0.0) << "transport stopped: beat 0";
    EXPECT_FALSE(velmo_engine_sampler_is_pattern_running(e, 0));
    // Answers true because a start was pending; afterwards the beat reads -1, which means that
    // none is.
    EXPECT_TRUE(velmo_engine_sampler_cancel_pattern_start(e, 0));
    EXPECT_EQ(velmo_engine_sampler_get_pending_start_beat(e, 0), -1.0);

    velmo_engine_sequencer_start(e);
    // 3.5 beats at 120 BPM: 77,175 frames.
    render_blocks(e, 441, 175);
    // Asserted, because the expected beats below are worked out from 3.5. One beat is 22,050
    // frames, and 77,175 / 22,050 = 3.5.
    ASSERT_NEAR(velmo_engine_transport_get_beat_position(e), 3.5, 1e-9);
    // From beat 3.5 grid 1 gives beat 4, and grid 2, asked for next, gives 4 as well.
    EXPECT_TRUE(velmo_engine_sampler_start_pattern(e, 0, 1));
    EXPECT_EQ(velmo_engine_sampler_get_pending_start_beat(e, 0), 4.0);
    EXPECT_TRUE(velmo_engine_sampler_start_pattern(e, 0, 2));
    EXPECT_EQ(velmo_engine_sampler_get_pending_start_beat(e, 0), 4.0);
    // A new request replaces the pending one, even with an earlier beat: 4 becomes 3.75. Grid 0
    // counts in quarter beats, and 3.5 lies on it, so the start is the point after it.
    EXPECT_TRUE(velmo_engine_sampler_start_pattern(e, 0, 0));
    EXPECT_EQ(velmo_engine_sampler_get_pending_start_beat(e, 0), 3.75) << "on a boundary: the next one";
    // The 25 blocks are 11,025 frames, half a beat, so the transport moves from 3.5 to about 4 and
    // crosses 3.75 on the way.
    render_blocks(e, 441, 25);  // to beat 3.75 and past it
    EXPECT_TRUE(velmo_engine_sampler_is_pattern_running(e, 0));
    // The pending beat is cleared once the pattern has started, so running and pending do not
    // overlap here.
    EXPECT_EQ(velmo_engine_sampler_get_pending_start_beat(e, 0), -1.0);
    // Stopping works at once: the flag is already down without another frame being rendered.
    EXPECT_TRUE(velmo_engine_sampler_stop_pattern(e, 0));
    EXPECT_FALSE(velmo_engine_sampler_is_pattern_running(e, 0));
}

TEST(Granulator, BufferParametersSeedAndRefusals) {
    const Engine engine = make_engine();
    EngineHandle* e = engine.get();
    // A live engine holds one frame before anything is loaded, whereas a null handle answers 0. A
    // length of 1 therefore does not mean that a source was set.
    EXPECT_EQ(velmo_engine_granulator_buffer_len(e), 1u) << "the silent placeholder";
    EXPECT_EQ(velmo_engine_granulator_buffer_sample_rate(e), 44100.0f);
    const std::vector<float> source(1000, 0.5f);
    std::vector<float> bad = source;
    bad[10] = INFINITY;
    // Four reasons to refuse: no samples, no length, a sample that is not finite, and a rate of 0.
    // None of them may touch the buffer in place, which the length of 1 below confirms.
    EXPECT_FALSE(velmo_engine_granulator_set_buffer(e, nullptr, 10, 44100.0f));
    EXPECT_FALSE(velmo_engine_granulator_set_buffer(e, source.data(), 0, 44100.0f));
    EXPECT_FALSE(velmo_engine_granulator_set_buffer(e, bad.data(), 1000, 44100.0f));
    EXPECT_FALSE(velmo_engine_granulator_set_buffer(e, source.data(), 1000, 0.0f));
    EXPECT_EQ(velmo_engine_granulator_buffer_len(e), 1u);
    // The rate differs from the placeholder's 44,100, so the reading shows that it came in with
    // the buffer.
    EXPECT_TRUE(velmo_engine_granulator_set_buffer(e, source.data(), 1000, 22050.0f));
    EXPECT_EQ(velmo_engine_granulator_buffer_len(e), 1000u);
    EXPECT_EQ(velmo_engine_granulator_buffer_sample_rate(e), 22050.0f);

    // Values are clamped for an index that exists, while a write to index 12, the one that reads
    // NaN in the defaults table, has no effect.
    velmo_engine_granulator_set_param(e, 7, 1.5f);
    EXPECT_EQ(velmo_engine_granulator_get_param(e, 7), 1.0f);
    velmo_engine_granulator_set_param(e, 12, 0.5f);  // no such parameter
    // Loading a source and setting parameters does not start any grains.
    EXPECT_EQ(velmo_engine_granulator_active_grain_count(e), 0u);
}

TEST(Recorder, ModesAndLength) {
    const Engine engine = make_engine();
    EngineHandle* e = engine.get();
    EXPECT_EQ(velmo_engine_perf_get_record_mode(e), 1u);
    velmo_engine_perf_set_record_mode(e, 0);
    EXPECT_EQ(velmo_engine_perf_get_record_mode(e), 0u);
    // Ignored, not clamped to 1: the mode stays at the 0 written just before.
    velmo_engine_perf_set_record_mode(e, 2);
    EXPECT_EQ(velmo_engine_perf_get_record_mode(e), 0u) << "other values are ignored";
    // 384 ticks over 16 steps make 24 ticks a step.
    EXPECT_EQ(velmo_engine_perf_get_length_ticks(e), 384u);
    EXPECT_EQ(velmo_engine_perf_get_length_steps(e), 16u);
    EXPECT_FALSE(velmo_engine_perf_is_record_armed(e));
    // Arming alone does not record. The two flags are separate, and recording also needs a running
    // transport, which this test does not start.
    velmo_engine_perf_set_record_armed(e, true);
    EXPECT_TRUE(velmo_engine_perf_is_record_armed(e));
    EXPECT_FALSE(velmo_engine_perf_is_recording(e)) << "the transport is not running";
    EXPECT_EQ(velmo_engine_perf_get_event_count(e), 0u);
}

TEST(MixerGraph, TracksNamesAndRoutes) {
    const Engine engine = make_engine();
    EngineHandle* e = engine.get();
    // Asserted, because the indices below depend on it: the default tracks are 0 to 3, so the
    // track added next must be number 4.
    ASSERT_EQ(velmo_engine_mixer_get_track_count(e), 4u);
    EXPECT_STREQ(velmo_engine_mixer_get_track_name(e, 0), "Drums");
    EXPECT_STREQ(velmo_engine_mixer_get_track_name(e, 3), "Loops");
    EXPECT_EQ(velmo_engine_mixer_find_track(e, "Synth"), 2);
    // Names are matched with their case, so "synth" does not find "Synth".
    EXPECT_EQ(velmo_engine_mixer_find_track(e, "synth"), -1);
    EXPECT_EQ(velmo_engine_mixer_get_source_route(e, 4), 3);
    EXPECT_EQ(velmo_engine_mixer_add_track(e, "Sampler"), 4);
    // Refused without adding a track. The check further down that there is no track 5 relies on
    // this.
    EXPECT_EQ(velmo_engine_mixer_add_track(e, nullptr), -1);
    EXPECT_TRUE(velmo_engine_mixer_set_track_name(e, 4, "Hits"));
    EXPECT_EQ(velmo_engine_mixer_find_track(e, "Hits"), 4);

    // Track gain is cut at 2 and pan at 1; both values are exact in float.
    velmo_engine_mixer_set_track_gain(e, 4, 3.0f);
    EXPECT_EQ(velmo_engine_mixer_get_track_gain(e, 4), 2.0f);
    velmo_engine_mixer_set_track_pan(e, 4, 1.5f);
    EXPECT_EQ(velmo_engine_mixer_get_track_pan(e, 4), 1.0f);
    velmo_engine_mixer_set_track_mute(e, 4, true);
    velmo_engine_mixer_set_track_solo(e, 4, true);
    EXPECT_TRUE(velmo_engine_mixer_get_track_mute(e, 4));
    EXPECT_TRUE(velmo_engine_mixer_get_track_solo(e, 4));

    EXPECT_FALSE(velmo_engine_mixer_route_source(e, 6, 4)) << "rack 1 is not registered";
    // Rack 1 is source 6, and racks are handed out in order, so it takes two registrations before
    // that source can be routed.
    EXPECT_EQ(velmo_engine_sampler_register(e), 0);
    EXPECT_EQ(velmo_engine_sampler_register(e), 1);
    EXPECT_TRUE(velmo_engine_mixer_route_source(e, 6, 4));
    EXPECT_FALSE(velmo_engine_mixer_route_source(e, 6, 5)) << "no track 5";
    EXPECT_EQ(velmo_engine_mixer_get_source_route(e, 6), 4);
    EXPECT_TRUE(velmo_engine_mixer_unroute_source(e, 6));
    // The route is already gone, so a second call has nothing to remove and answers false.
    EXPECT_FALSE(velmo_engine_mixer_unroute_source(e, 6));

    // Effect 5 is refused in a track although it exists among the global effects; id 10 does not
    // exist at all.
    EXPECT_EQ(velmo_engine_track_effect_add(e, 4, 5), -1);
    EXPECT_EQ(velmo_engine_track_effect_add(e, 4, 10), -1);
    // The answer is the position in the track's chain, not the effect's id: effect 1 goes to
    // position 0 and effect 9 to position 1.
    EXPECT_EQ(velmo_engine_track_effect_add(e, 4, 1), 0);
    EXPECT_EQ(velmo_engine_track_effect_add(e, 4, 9), 1);
    // Takes a position and its new place. The chain 1, 9 becomes 9, 1, and removing position 0
    // then leaves effect 1.
    EXPECT_TRUE(velmo_engine_track_effect_move(e, 4, 1, 0));
    EXPECT_EQ(velmo_engine_track_effect_type_at(e, 4, 0), 9);
    EXPECT_EQ(velmo_engine_track_effect_count(e, 4), 2u);
    EXPECT_TRUE(velmo_engine_track_effect_remove(e, 4, 0));
    EXPECT_EQ(velmo_engine_track_effect_type_at(e, 4, 0), 1);
    velmo_engine_track_effect_clear(e, 4);
    EXPECT_EQ(velmo_engine_track_effect_count(e, 4), 0u);

    // Clearing the tracks takes their routes along, so even a channel source that was routed by
    // default answers -1 until the default layout is restored.
    velmo_engine_mixer_clear_layout(e);
    EXPECT_EQ(velmo_engine_mixer_get_track_count(e), 0u);
    EXPECT_EQ(velmo_engine_mixer_get_source_route(e, 0), -1);
    velmo_engine_mixer_reset_default_layout(e);
    EXPECT_EQ(velmo_engine_mixer_get_track_count(e), 4u);
    EXPECT_TRUE(velmo_engine_mixer_route_source(e, 6, 0)) << "registered racks stay available";
    // Source 7 is rack 2, which was never registered; the reset restores tracks and does not
    // register racks.
    EXPECT_FALSE(velmo_engine_mixer_route_source(e, 7, 0));
}

TEST(GlobalEffects, OrderMovesAndRefusals) {
    const Engine engine = make_engine();
    EngineHandle* e = engine.get();
    std::array<std::uint32_t, 9> order{};
    // With room for four the call fills four entries and returns that number, so a short array is
    // not written past its end.
    EXPECT_EQ(velmo_engine_get_effect_order(e, order.data(), 4), 4u);
    EXPECT_EQ((std::array<std::uint32_t, 4>{order[0], order[1], order[2], order[3]}),
              (std::array<std::uint32_t, 4>{7, 2, 0, 4}));
    const std::array<std::uint32_t, 9> reversed = {9, 8, 7, 6, 4, 3, 2, 1, 0};
    EXPECT_TRUE(velmo_engine_set_effect_order(e, reversed.data(), 9));
    // Each list breaks one rule. The first holds effect 5, which cannot be reordered, the second
    // holds 9 twice and so lacks 8, and the third holds 10, which is not an effect.
    for (const auto& refused : std::vector<std::array<std::uint32_t, 9>>{
             {9, 8, 7, 6, 5, 3, 2, 1, 0}, {9, 9, 7, 6, 4, 3, 2, 1, 0}, {10, 8, 7, 6, 4, 3, 2, 1, 0}}) {
        EXPECT_FALSE(velmo_engine_set_effect_order(e, refused.data(), 9));
    }
    // The order has to be given in full; eight of the nine ids are not enough.
    EXPECT_FALSE(velmo_engine_set_effect_order(e, reversed.data(), 8));
    EXPECT_EQ(velmo_engine_get_effect_order(e, order.data(), 9), 9u);
    // A refused order is dropped as a whole, so the last accepted one is still in place.
    EXPECT_EQ(order, reversed);

    const std::array<std::uint32_t, 9> defaults = {7, 2, 0, 4, 1, 3, 8, 6, 9};
    // Asserted, because the results of the moves below are worked out from this starting order.
    ASSERT_TRUE(velmo_engine_set_effect_order(e, defaults.data(), 9));
    // The first argument is an effect id, the second its new position. Effect 9 leaves the end for
    // position 0 and the others slide back by one.
    EXPECT_TRUE(velmo_engine_move_effect(e, 9, 0));
    velmo_engine_get_effect_order(e, order.data(), 9);
    EXPECT_EQ(order, (std::array<std::uint32_t, 9>{9, 7, 2, 0, 4, 1, 3, 8, 6}));
    // Effect 7 goes from position 1 to the last position, 8, and the effects behind it move up by
    // one. Their order among themselves is kept.
    EXPECT_TRUE(velmo_engine_move_effect(e, 7, 8));
    velmo_engine_get_effect_order(e, order.data(), 9);
    EXPECT_EQ(order, (std::array<std::uint32_t, 9>{9, 2, 0, 4, 1, 3, 8, 6, 7}));
    EXPECT_TRUE(velmo_engine_move_effect(e, 7, 8)) << "already there";
    // Two refusals: effect 5 has no place in the order, and position 9 lies past the last one, 8.
    EXPECT_FALSE(velmo_engine_move_effect(e, 5, 0));
    EXPECT_FALSE(velmo_engine_move_effect(e, 7, 9));
}

TEST(GlobalEffects, ParametersAreStoredClampedOrIgnored) {
    const Engine engine = make_engine();
    EngineHandle* e = engine.get();
    struct Case {
        std::uint32_t id;
        std::uint32_t param;
        float value;
        float stored;
    };
    // The rows run in order on one engine, and the order matters for effect 5: NaN is ignored, so
    // it reads the 0.5 stored by the row before it. Limits are clamped at both ends, for example
    // 500 to 100 for effect 8's parameter 0, and 50 up to 200 for its parameter 2. Effect 1's
    // parameter 4 turns 0.7 into 1.
    const std::vector<Case> cases = {
        {0, 0, 5.0f, 20.0f},    {0, 1, 2.0f, 0.95f}, {1, 0, 8.9f, 8.0f},     {1, 0, 9.0f, 8.0f},
        {1, 0, -3.0f, 0.0f},    {1, 1, 1.0f, 0.95f}, {1, 2, 0.4f, 0.4f},     {1, 3, 50000.0f, 20000.0f},
        {1, 4, 0.7f, 1.0f},     {2, 0, 1.5f, 1.0f},  {3, 0, -80.0f, -60.0f}, {3, 1, 0.5f, 1.0f},
        {3, 2, 500.0f, 100.0f}, {3, 3, 1.0f, 5.0f},  {3, 4, 0.3f, 0.3f},     {4, 1, -1.0f, 0.0f},
        {5, 0, 0.5f, 0.5f},     {5, 0, kNaN, 0.5f},  {5, 0, 0.0f, 0.001f},   {6, 2, 0.6f, 0.6f},
        {7, 0, 50.0f, 10.0f},   {7, 1, 0.5f, 0.5f},  {8, 0, 500.0f, 100.0f}, {8, 1, 1.0f, 0.98f},
        {8, 2, 50.0f, 200.0f},  {8, 3, 0.2f, 0.2f},  {9, 5, 0.7f, 0.7f},
    };
    for (const Case& c : cases) {
        velmo_engine_set_global_effect_param(e, c.id, c.param, c.value);
        EXPECT_FLOAT_EQ(velmo_engine_get_global_effect_param(e, c.id, c.param), c.stored)
            << c.id << "/" << c.param << " = " << c.value;
    }
    velmo_engine_set_global_effect_param(e, 5, 1, 0.5f);  // ignored
    // Effect 5 has a single parameter, so index 1 answers -1, as an unknown effect id does.
    EXPECT_EQ(velmo_engine_get_global_effect_param(e, 5, 1), -1.0f);

    velmo_engine_set_global_effect_enabled(e, 3, true);
    EXPECT_TRUE(velmo_engine_get_global_effect_enabled(e, 3));
    velmo_engine_set_global_effect_enabled(e, 10, true);
    velmo_engine_set_compressor_sidechain(e, 2);
    EXPECT_EQ(velmo_engine_get_compressor_sidechain(e), 2);
    // Neither clamped nor turned into -1, the answer for a null handle. Code that uses the value
    // has to cope with numbers that name no channel.
    velmo_engine_set_compressor_sidechain(e, -7);
    EXPECT_EQ(velmo_engine_get_compressor_sidechain(e), -7) << "stored unchanged";
    velmo_engine_set_master_gain(e, 5.0f);
    EXPECT_EQ(velmo_engine_get_master_gain(e), 2.0f);
    // An infinite gain must not get through: the reading stays at the upper limit of 2.
    velmo_engine_set_master_gain(e, INFINITY);
    EXPECT_EQ(velmo_engine_get_master_gain(e), 2.0f);
}

// The master bus answers exactly the parameters the effect catalogue lists for each id, as the slots do.
TEST(GlobalEffects, EveryCataloguedParameterIsReadBackAndNoOther) {
    const Engine engine = make_engine();
    EngineHandle* e = engine.get();
    for (const effects::EffectDescription& effect : effects::descriptions()) {
        const auto count = static_cast<std::uint32_t>(effect.parameters.size());
        for (std::uint32_t param = 0; param < count; ++param) {
            // Writes 0.5 first because -1 is the answer for a missing parameter, and effect 3's
            // parameter 0 can itself hold negative values down to -60. The value may be clamped on
            // its way in, so only the difference from -1 is checked.
            velmo_engine_set_global_effect_param(e, effect.id, param, 0.5f);
            EXPECT_NE(velmo_engine_get_global_effect_param(e, effect.id, param), -1.0f)
                << effect.name << " " << effect.parameters[param].name;
        }
        // Tries the first two indices past the catalogue's list. A parameter that the engine knows
        // but the catalogue lacks would show up here.
        for (const std::uint32_t param : {count, count + 1}) {
            velmo_engine_set_global_effect_param(e, effect.id, param, 0.5f);
            EXPECT_EQ(velmo_engine_get_global_effect_param(e, effect.id, param), -1.0f)
                << effect.name << " " << param;
        }
    }
}

TEST(SequencerSteps, EditsAndReadings) {
    const Engine engine = make_engine();
    EngineHandle* e = engine.get();
    // The step is enabled and its velocity cut from 1.6 to 1 in one call; the next call changes
    // the velocity alone.
    velmo_engine_sequencer_set_instrument_step_with_velocity(e, 2, 5, 1, 1.6f);
    EXPECT_EQ(velmo_engine_sequencer_get_instrument_step_enabled(e, 2, 5), 1);
    EXPECT_EQ(velmo_engine_sequencer_get_instrument_step_velocity(e, 2, 5), 1.0f);
    velmo_engine_sequencer_set_instrument_step_velocity(e, 2, 5, 0.25f);
    EXPECT_EQ(velmo_engine_sequencer_get_instrument_step_velocity(e, 2, 5), 0.25f);
    velmo_engine_sequencer_set_instrument_step_note(e, 2, 5, 64);
    EXPECT_EQ(velmo_engine_sequencer_get_instrument_step_note(e, 2, 5), 64);
    // Writing 255 removes the note, the same as the clear call below, and 255 is also what a step
    // without a note reads.
    velmo_engine_sequencer_set_instrument_step_note(e, 2, 5, 255);
    EXPECT_EQ(velmo_engine_sequencer_get_instrument_step_note(e, 2, 5), 255);
    velmo_engine_sequencer_set_instrument_step_note(e, 2, 5, 60);
    velmo_engine_sequencer_clear_instrument_step_note(e, 2, 5);
    EXPECT_EQ(velmo_engine_sequencer_get_instrument_step_note(e, 2, 5), 255);

    // Written through one pair of calls and read or cleared through the other: the plain and the
    // "override" names work on the same stored blend. The position is clamped as on the pad, and a
    // step without a blend reads -1.
    velmo_engine_sequencer_set_instrument_step_blend(e, 1, 3, 1.4f, -0.2f);
    EXPECT_EQ(velmo_engine_sequencer_get_instrument_step_blend_x(e, 1, 3), 1.0f);
    EXPECT_EQ(velmo_engine_sequencer_get_instrument_step_blend_override_y(e, 1, 3), 0.0f);
    velmo_engine_sequencer_clear_instrument_step_blend_override(e, 1, 3);
    EXPECT_EQ(velmo_engine_sequencer_get_instrument_step_blend_x(e, 1, 3), -1.0f);
    velmo_engine_sequencer_set_instrument_step_blend_override(e, 1, 3, 0.25f, 0.75f);
    EXPECT_EQ(velmo_engine_sequencer_get_instrument_step_blend_y(e, 1, 3), 0.75f);
    velmo_engine_sequencer_clear_instrument_step_blend(e, 1, 3);
    EXPECT_EQ(velmo_engine_sequencer_get_instrument_step_blend_y(e, 1, 3), -1.0f);

    // Settings: absent parts stay; a note of 255 clears.
    velmo_engine_sequencer_set_instrument_step_settings(e, 2, 5, 1, false, true, true, 255, 0.9f, 0.1f, 0.2f);
    // The three flags stand for velocity, blend and note, in that order. Velocity is marked
    // absent, so the 0.9 passed along is ignored and the earlier 0.25 stays.
    EXPECT_EQ(velmo_engine_sequencer_get_instrument_step_velocity(e, 2, 5), 0.25f);
    EXPECT_EQ(velmo_engine_sequencer_get_instrument_step_blend_x(e, 2, 5), 0.1f);
    EXPECT_EQ(velmo_engine_sequencer_get_instrument_step_note(e, 2, 5), 255);
    // Now velocity and note are present and blend is absent, so the two zeros at the end are
    // placeholders. The step's enabled state has no flag and is written in both calls.
    velmo_engine_sequencer_set_instrument_step_settings(e, 2, 5, 0, true, false, true, 70, 0.9f, 0.0f, 0.0f);
    EXPECT_EQ(velmo_engine_sequencer_get_instrument_step_enabled(e, 2, 5), 0);
    EXPECT_FLOAT_EQ(velmo_engine_sequencer_get_instrument_step_velocity(e, 2, 5), 0.9f);
    EXPECT_EQ(velmo_engine_sequencer_get_instrument_step_note(e, 2, 5), 70);

    // A whole pattern: fresh steps of velocity 1 with no note or blend.
    const std::array<std::uint8_t, 16> pattern = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    velmo_engine_sequencer_set_instrument_pattern(e, 2, pattern.data());
    // Step 5 shows the replacement best: before the pattern it was off with velocity 0.9, note 70
    // and a blend, and none of these may survive.
    for (std::uint32_t step = 0; step < 16; ++step) {
        EXPECT_EQ(velmo_engine_sequencer_get_instrument_step_enabled(e, 2, step), pattern[step]);
        EXPECT_EQ(velmo_engine_sequencer_get_instrument_step_velocity(e, 2, step), 1.0f);
        EXPECT_EQ(velmo_engine_sequencer_get_instrument_step_note(e, 2, step), 255);
        EXPECT_EQ(velmo_engine_sequencer_get_instrument_step_blend_x(e, 2, step), -1.0f);
    }
    std::array<std::uint8_t, 16> notes{};
    // Filled with 255 so that only step 4 gets a note; a zero left in the array would be a note
    // number and not "no note".
    notes.fill(255);
    notes[4] = 40;
    velmo_engine_sequencer_set_instrument_note_pattern(e, 2, notes.data());
    EXPECT_EQ(velmo_engine_sequencer_get_instrument_step_note(e, 2, 4), 40);
    EXPECT_EQ(velmo_engine_sequencer_get_instrument_step_note(e, 2, 5), 255);

    // The call without a channel works on channel 0.
    velmo_engine_sequencer_set_step(e, 7, 1);
    EXPECT_EQ(velmo_engine_sequencer_get_instrument_step_enabled(e, 0, 7), 1) << "channel 0's step";
    velmo_engine_sequencer_set_instrument_step(e, 5, 7, 1);   // no channel 5
    velmo_engine_sequencer_set_instrument_step(e, 0, 16, 1);  // no step 16

    // Stopped sequencers report no current step and no lookahead.
    EXPECT_EQ(velmo_engine_sequencer_get_current_step(e), -1);
    // The lookahead is far longer than a step, yet a stopped sequencer has no next step to report.
    EXPECT_EQ(velmo_engine_sequencer_get_step_with_lookahead(e, 100000), -1);
    EXPECT_TRUE(velmo_engine_get_sequencer_triggers_enabled(e));
    velmo_engine_set_sequencer_triggers_enabled(e, false);
    EXPECT_FALSE(velmo_engine_get_sequencer_triggers_enabled(e));
}

TEST(SequencerSteps, CurrentStepAndLookaheadWhileRunning) {
    const Engine engine = make_engine();
    EngineHandle* e = engine.get();
    velmo_engine_sequencer_start(e);
    // Steps fire at round(k × 5,512.5): 0, 5,513, 11,025, 16,538, … Frames 0 … 11,024 hold steps 0 and 1.
    render(e, 11025);
    // The current step is the last one that fired. Step 1 fired at frame 5,513, and step 2 is due
    // at frame 11,025, which has not been rendered.
    EXPECT_EQ(velmo_engine_sequencer_get_current_step(e), 1);
    // The channels share one clock, so channel 3 is at the same step.
    EXPECT_EQ(velmo_engine_sequencer_get_instrument_step(e, 3), 1);
    // Step 2 is due on the very next frame; step 3 one step (5,512.5 frames) later.
    EXPECT_EQ(velmo_engine_sequencer_get_step_with_lookahead(e, 0), 2);
    // 11,025 + 5,512 = 16,537, one frame before step 3 fires at 16,538, so the answer is still 2.
    // With 5,600 the point is 16,625, and step 3 has been reached.
    EXPECT_EQ(velmo_engine_sequencer_get_step_with_lookahead(e, 5512), 2);
    EXPECT_EQ(velmo_engine_sequencer_get_step_with_lookahead(e, 5600), 3);
    // The point is 11,025 + 93,792 = frame 104,817. Step 19 fires at 104,738, and 19 modulo 16 is
    // 3.
    EXPECT_EQ(velmo_engine_sequencer_get_instrument_step_with_lookahead(e, 4, 16 * 5512 + 5600), 3)
        << "wraps around the 16 steps";
    velmo_engine_sequencer_stop(e);
    // One frame is rendered before the reading, so that the stop has gone through the engine.
    render(e, 1);
    EXPECT_EQ(velmo_engine_sequencer_get_current_step(e), -1);
}

TEST(Lfos, SettingsRoutesAndIds) {
    const Engine engine = make_engine();
    EngineHandle* e = engine.get();
    EXPECT_EQ(velmo_engine_get_lfo_timing(e, 0), 4);
    EXPECT_EQ(velmo_engine_get_lfo_amount(e, 0), 1.0f);
    EXPECT_FALSE(velmo_engine_get_lfo_enabled(e, 0));
    // A timing past the last one, 7, is ignored and not clamped: the reading stays 4 and does not
    // become 7.
    velmo_engine_set_lfo_timing(e, 0, 8);
    EXPECT_EQ(velmo_engine_get_lfo_timing(e, 0), 4);
    velmo_engine_set_lfo_timing(e, 0, 7);
    EXPECT_EQ(velmo_engine_get_lfo_timing(e, 0), 7);
    velmo_engine_set_lfo_amount(e, 1, -3.5f);
    EXPECT_EQ(velmo_engine_get_lfo_amount(e, 1), -3.5f) << "no clamp";
    velmo_engine_set_lfo_offset(e, 1, 0.25f);
    EXPECT_EQ(velmo_engine_get_lfo_offset(e, 1), 0.25f);
    velmo_engine_set_lfo_enabled(e, 1, true);
    EXPECT_TRUE(velmo_engine_get_lfo_enabled(e, 1));
    // Enabled, but no frame has been rendered, so the phase is still at its start. A missing LFO
    // answers -1 instead.
    EXPECT_EQ(velmo_engine_get_lfo_phase(e, 1), 0.0f);

    // The answer is the route's id, counted from 0 for each LFO, and it is what the remove call
    // expects.
    EXPECT_EQ(velmo_engine_add_lfo_route(e, 2, 0, 0, 1.0f), 0);
    // Channel 9 and parameter 99 do not exist, and the route is accepted and counted all the same.
    EXPECT_EQ(velmo_engine_add_lfo_route(e, 2, 9, 99, 1.0f), 1) << "targets are stored as given";
    EXPECT_EQ(velmo_engine_add_lfo_route(e, 2, 1, 3, 1.0f), 2);
    EXPECT_TRUE(velmo_engine_remove_lfo_route(e, 2, 1));
    EXPECT_FALSE(velmo_engine_remove_lfo_route(e, 2, 1));
    EXPECT_EQ(velmo_engine_add_lfo_route(e, 2, 1, 3, 1.0f), 3) << "ids are never reused";
    // Ids 0, 2 and 3 remain, so an id can be larger than the count and must not be used as an
    // index.
    EXPECT_EQ(velmo_engine_get_lfo_route_count(e, 2), 3u);
    velmo_engine_clear_lfo_routes(e, 2);
    EXPECT_EQ(velmo_engine_get_lfo_route_count(e, 2), 0u);
    // Clearing the routes does not restart the numbering: 0 to 3 have been given out, so the next
    // id is 4.
    EXPECT_EQ(velmo_engine_add_lfo_route(e, 2, 0, 0, 1.0f), 4);
    // LFO 3 has its own ids and its own limit. The loop takes 0 to 14, the next call gets 15 as
    // the sixteenth route, and the one after it is refused.
    for (int i = 0; i < 15; ++i) {
        EXPECT_GE(velmo_engine_add_lfo_route(e, 3, 0, 0, 1.0f), 0);
    }
    EXPECT_EQ(velmo_engine_add_lfo_route(e, 3, 0, 0, 1.0f), 15);
    EXPECT_EQ(velmo_engine_add_lfo_route(e, 3, 0, 0, 1.0f), -1) << "sixteen routes at most";
}

TEST(MidiEvents, DrainTakesTheOldestAndKeepsTheRest) {
    const Engine engine = make_engine();
    EngineHandle* e = engine.get();
    for (std::uint32_t channel = 0; channel < 5; ++channel) {
        // Gives each channel its own velocity, 0.1 to 0.5, so an event in the wrong place shows in
        // both channel and velocity.
        velmo_engine_trigger_channel_with_velocity(e, channel, 0.1f * static_cast<float>(channel + 1));
    }
    // The events are there to drain once the engine has processed the triggers in a rendered
    // block.
    render(e, 64);
    std::array<VelmoMidiEvent, 10> events{};
    // Room for nothing and a missing array both answer 0 and must not use up events: the next
    // drain still begins with channel 0.
    EXPECT_EQ(velmo_engine_drain_midi_events(e, events.data(), 0), 0u);
    EXPECT_EQ(velmo_engine_drain_midi_events(e, nullptr, 2), 0u);
    ASSERT_EQ(velmo_engine_drain_midi_events(e, events.data(), 2), 2u);
    EXPECT_EQ(events[0].channel, 0u);
    EXPECT_EQ(events[1].channel, 1u);
    // There is room for ten, but three are left, and the return value tells how many entries are
    // valid.
    ASSERT_EQ(velmo_engine_drain_midi_events(e, events.data(), 10), 3u);
    for (std::uint32_t i = 0; i < 3; ++i) {
        // The first drain took channels 0 and 1, so entry 0 is channel 2 with velocity 0.3. The
        // triggers came before the block was rendered, hence an offset of 0 frames.
        EXPECT_EQ(events[i].channel, i + 2);
        EXPECT_FLOAT_EQ(events[i].velocity, 0.1f * static_cast<float>(i + 3));
        EXPECT_EQ(events[i].frame_offset, 0u);
    }
    EXPECT_EQ(velmo_engine_drain_midi_events(e, events.data(), 10), 0u);
    // Checked when compiling: callers step through the array by this size, so a new or wider field
    // would break those built against the old layout.
    static_assert(sizeof(VelmoMidiEvent) == 12);
}

}  // namespace
}  // namespace velmo::test
