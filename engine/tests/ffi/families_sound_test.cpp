// The C interface's families measured on the engine's output: sequenced and manual triggers on their frames
// and in the MIDI queue, the kick at its pitch, blend-pad corners and the positions between them, chords in
// every voicing, sampler steps on their frames, LFO routes at their rate and depth, the mixer graph's
// routes, mutes, solos and pans, the global effects and their order, the compressor's side-chain, the
// peak meters, the recorder and the granulator.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "engine_fixture.h"
#include "instruments/kick.h"
#include "music/keys.h"
#include "music/voicing.h"
#include "support/signals.h"
#include "velmo_engine.h"

namespace velmo::test {
namespace {

constexpr double kRate = 44100.0;
constexpr std::uint32_t kBlock = 512;

std::vector<float> left_of(const std::vector<float>& interleaved) {
    std::vector<float> left(interleaved.size() / 2);
    for (std::size_t i = 0; i < left.size(); ++i) {
        left[i] = interleaved[2 * i];
    }
    return left;
}

std::vector<float> right_of(const std::vector<float>& interleaved) {
    std::vector<float> right(interleaved.size() / 2);
    for (std::size_t i = 0; i < right.size(); ++i) {
        right[i] = interleaved[2 * i + 1];
    }
    return right;
}

std::vector<float> slice(const std::vector<float>& signal, double from_seconds, double to_seconds) {
    const auto from = static_cast<std::ptrdiff_t>(from_seconds * kRate);
    const auto to =
        std::min(static_cast<std::ptrdiff_t>(to_seconds * kRate), static_cast<std::ptrdiff_t>(signal.size()));
    return {signal.begin() + from, signal.begin() + to};
}

// `frames` frames in blocks of 512 (the last one shorter), left channel only.
std::vector<float> render_left(EngineHandle* e, std::size_t frames) {
    std::vector<float> left;
    while (left.size() < frames) {
        const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(kBlock, frames - left.size()));
        const std::vector<float> block = left_of(render(e, n));
        left.insert(left.end(), block.begin(), block.end());
    }
    return left;
}

// The first index in [from, to) whose magnitude exceeds `threshold`, or −1.
long onset_in(const std::vector<float>& signal, std::size_t from, std::size_t to, double threshold = 1e-6) {
    for (std::size_t i = from; i < std::min(to, signal.size()); ++i) {
        if (std::fabs(signal[i]) > threshold) {
            return static_cast<long>(i);
        }
    }
    return -1;
}

// The frequency between `low` and `high` (0.25 Hz steps) where the signal is strongest.
double strongest_frequency(const std::vector<float>& signal, double low, double high) {
    double best = low;
    double best_amplitude = -1.0;
    for (double f = low; f <= high; f += 0.25) {
        const double amplitude = goertzel_amplitude(signal, f, kRate);
        if (amplitude > best_amplitude) {
            best_amplitude = amplitude;
            best = f;
        }
    }
    return best;
}

// A steady noise loop on loop channel 0 (routed to the "Loops" track by default), playing.
void play_noise_loop(EngineHandle* e, float level = 0.5f) {
    const std::vector<float> noise = white_noise(44100, 3, level);
    ASSERT_TRUE(load_and_play(e, 0, noise));
}

TEST(FamiliesSound, SequencedKickLandsOnItsStepFramesAndInTheMidiQueue) {
    const Engine engine = make_engine();
    EngineHandle* e = engine.get();
    const std::array<std::uint8_t, 16> pattern = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    velmo_engine_sequencer_set_instrument_pattern(e, 0, pattern.data());
    velmo_engine_sequencer_set_instrument_step_velocity(e, 0, 8, 0.5f);
    velmo_engine_sequencer_start(e);

    std::vector<float> left;
    std::vector<std::pair<std::size_t, float>> events;
    while (left.size() < 88200) {
        const std::size_t block_start = left.size();
        const std::vector<float> block = left_of(render(e, kBlock));
        left.insert(left.end(), block.begin(), block.end());
        std::array<VelmoMidiEvent, 64> drained{};
        const std::uint32_t n = velmo_engine_drain_midi_events(e, drained.data(), 64);
        for (std::uint32_t i = 0; i < n; ++i) {
            EXPECT_EQ(drained[i].channel, 0u);
            if (block_start + drained[i].frame_offset < 88200) {
                events.emplace_back(block_start + drained[i].frame_offset, drained[i].velocity);
            }
        }
    }
    // Step k fires at round(k × 5,512.5) at 120 BPM.
    const std::vector<std::pair<std::size_t, float>> expected = {
        {0, 1.0f}, {22050, 1.0f}, {44100, 0.5f}, {66150, 1.0f}};
    EXPECT_EQ(events, expected);
    // The voice's own delay from trigger to sound (its drive is oversampled) is that of the first hit, at
    // frame 0; every later hit must sound exactly that long after its step (the softer one may take one frame
    // more to leave exact zero).
    const long latency = onset_in(left, 0, 64, 0.0);
    ASSERT_GE(latency, 0);
    for (const auto& [frame, velocity] : expected) {
        const long onset = onset_in(left, frame == 0 ? 0 : frame - 2000, frame + 64, 0.0);
        EXPECT_GE(onset, static_cast<long>(frame) + latency) << "the previous hit has ended";
        EXPECT_LE(onset, static_cast<long>(frame) + latency + (velocity < 1.0f ? 1 : 0));
    }
}

TEST(FamiliesSound, KickIsHeardAtItsPitch) {
    const Engine engine = make_engine();
    EngineHandle* e = engine.get();
    velmo_engine_set_kick_param(e, 0, 1.0f);  // 120 Hz
    velmo_engine_set_kick_param(e, 5, 0.0f);  // no pitch sweep
    velmo_engine_set_kick_param(e, 4, 1.0f);  // long body
    render(e, 4410);                          // the parameters glide there
    velmo_engine_trigger_kick(e);
    const std::vector<float> left = render_left(e, 22050);
    EXPECT_NEAR(strongest_frequency(slice(left, 0.05, 0.45), 80.0, 160.0), 120.0, 1.0);
}

// Each corner of the pad is its preset; the centre is the mean of the four; a kick between two corners of
// different pitch sounds between them.
TEST(FamiliesSound, BlendPadCornersReproduceTheirPresetsAndPositionsBetweenBlend) {
    using instruments::KickConfig;
    const std::array<KickConfig, 4> presets = {KickConfig::tight(), KickConfig::punch_preset(),
                                               KickConfig::loose(), KickConfig::dirt()};
    const std::array<std::pair<float, float>, 4> corners = {{{0, 0}, {1, 0}, {0, 1}, {1, 1}}};
    const Engine engine = make_engine();
    EngineHandle* e = engine.get();
    velmo_engine_blend_enable(e, 0);
    for (std::size_t c = 0; c < 4; ++c) {
        velmo_engine_blend_set_position(e, 0, corners[c].first, corners[c].second);
        const auto values = presets[c].values();
        for (std::uint32_t param = 0; param < 7; ++param) {
            const std::size_t field = param == 6 ? 7 : param;  // index 6 is the volume, the eighth value
            EXPECT_FLOAT_EQ(velmo_engine_get_kick_param(e, param), values[field])
                << "corner " << c << " " << param;
        }
    }
    velmo_engine_blend_set_position(e, 0, 0.5f, 0.5f);
    for (std::uint32_t param = 0; param < 5; ++param) {
        float mean = 0.0f;
        for (const KickConfig& preset : presets) {
            mean += 0.25f * preset.values()[param];
        }
        EXPECT_NEAR(velmo_engine_get_kick_param(e, param), mean, 1e-6f) << param;
    }

    // Pitch at two corners and halfway between them along x (same sweep law, different base frequency).
    auto pitch_at = [](float x) {
        const Engine local = make_engine();
        EngineHandle* h = local.get();
        velmo_engine_blend_set_corner_preset(h, 0, 1, 0);  // corner 1 = tight too, then retuned below
        velmo_engine_blend_enable(h, 0);
        velmo_engine_blend_set_position(h, 0, x, 0.0f);
        velmo_engine_set_kick_param(h, 5, 0.0f);
        velmo_engine_set_kick_param(h, 4, 1.0f);
        velmo_engine_set_kick_param(h, 0, 0.22f + x * 0.5f);
        render(h, 4410);
        velmo_engine_trigger_kick(h);
        const std::vector<float> out = render_left(h, 22050);
        return strongest_frequency(slice(out, 0.05, 0.45), 30.0, 240.0);
    };
    const double low = pitch_at(0.0f);
    const double mid = pitch_at(0.5f);
    const double high = pitch_at(1.0f);
    EXPECT_LT(low, mid);
    EXPECT_LT(mid, high);
}

TEST(FamiliesSound, ChordSoundsItsVoicedNotesInEveryVoicing) {
    music::Key key;  // C major
    const music::Chord chord = key.diatonic_sevenths()[0];
    for (std::uint32_t voicing = 0; voicing < 10; ++voicing) {
        SCOPED_TRACE(voicing);
        const Engine engine = make_engine();
        EngineHandle* e = engine.get();
        velmo_engine_poly_trigger_chord(e, 0, 0, 0, voicing, 0, 4, 1.0f);
        const std::vector<float> left = render_left(e, 66150);
        const std::vector<float> held = slice(left, 1.0, 1.5);
        const auto notes = music::apply_voicing(chord, static_cast<music::VoicingType>(voicing), 4);
        ASSERT_GE(notes.size(), 3u);
        for (const std::uint8_t note : notes) {
            const double frequency = 440.0 * std::pow(2.0, (note - 69) / 12.0);
            const double at_note = goertzel_amplitude(held, frequency, kRate);
            const double beside = goertzel_amplitude(held, frequency * std::pow(2.0, 0.5 / 12.0), kRate);
            EXPECT_GT(at_note, 4.0 * beside) << "note " << int(note);
            EXPECT_GT(at_note, 1e-3) << "note " << int(note);
        }
    }
}

TEST(FamiliesSound, SamplerSlotFiresOnItsStepsAtTheExactFrame) {
    const Engine engine = make_engine();
    EngineHandle* e = engine.get();
    ASSERT_EQ(velmo_engine_sampler_register(e), 0);
    const std::vector<float> hit(200, 0.8f);
    ASSERT_TRUE(velmo_engine_sampler_set_slot_buffer(e, 0, 3, hit.data(), 200, 1, 44100.0f));
    ASSERT_TRUE(velmo_engine_mixer_route_source(e, 5, 0));
    ASSERT_TRUE(velmo_engine_sampler_set_step(e, 0, 0, 1, 3, 1.0f));
    ASSERT_TRUE(velmo_engine_sampler_set_step(e, 0, 8, 1, 3, 1.0f));
    ASSERT_TRUE(velmo_engine_sampler_start_pattern(e, 0, 1));
    velmo_engine_sequencer_start(e);
    const std::vector<float> left = render_left(e, 88200);
    // A voice starts on the step's frame with its declick fade at 0, so it is heard from the next frame.
    EXPECT_EQ(onset_in(left, 0, 100), 1);
    EXPECT_EQ(onset_in(left, 300, 44100 + 100), 44101);
    EXPECT_EQ(onset_in(left, 44100 + 300, 88200), -1);
    EXPECT_TRUE(velmo_engine_sampler_is_pattern_running(e, 0));

    // A manual hit sounds from the first frame of the next block.
    EXPECT_TRUE(velmo_engine_sampler_stop_pattern(e, 0));
    render(e, 512);
    EXPECT_TRUE(velmo_engine_sampler_trigger(e, 0, 3, 1.0f));
    const std::vector<float> next = render_left(e, 512);
    EXPECT_EQ(onset_in(next, 0, 512), 1);
    EXPECT_EQ(onset_in(next, 300, 512), -1);
}

// LFO 0 at timing 4 (one cycle per beat: 2 Hz at 120 BPM) drives the kick's punch through a route of depth
// 0.5: the target follows (0.5 × sin + 1) / 2, between 0.25 and 0.75, twice a second.
TEST(FamiliesSound, LfoRouteMovesItsParameterAtTheLfoRateByItsAmount) {
    const Engine engine = make_engine();
    EngineHandle* e = engine.get();
    ASSERT_EQ(velmo_engine_add_lfo_route(e, 0, 0, 1, 0.5f), 0);
    velmo_engine_set_lfo_enabled(e, 0, true);
    std::vector<float> targets;
    for (int block = 0; block < 441; ++block) {  // 100-frame blocks: 1 s
        render(e, 100);
        targets.push_back(velmo_engine_get_kick_param(e, 1));
    }
    const auto [low, high] = std::minmax_element(targets.begin(), targets.end());
    EXPECT_NEAR(*low, 0.25f, 1e-3f);
    EXPECT_NEAR(*high, 0.75f, 1e-3f);
    int rising = 0;
    for (std::size_t i = 1; i < targets.size(); ++i) {
        rising += targets[i - 1] < 0.5f && targets[i] >= 0.5f;
    }
    EXPECT_EQ(rising, 2);
    // At the last frame of block k (frame 100k + 99) the value is that of the phase before it advanced.
    const double t = 99.0 / kRate;
    EXPECT_NEAR(targets[0], (0.5 * std::sin(2.0 * kPi * 2.0 * t) + 1.0) / 2.0, 1e-4);
    velmo_engine_set_lfo_enabled(e, 0, false);
    const float held = velmo_engine_get_kick_param(e, 1);
    render(e, 4410);
    EXPECT_EQ(velmo_engine_get_kick_param(e, 1), held) << "a disabled LFO moves nothing";
}

TEST(FamiliesSound, MixerGraphRoutesMutesSolosAndPansTheSources) {
    auto hit_levels = [](const std::function<void(EngineHandle*)>& setup) {
        const Engine engine = make_engine();
        EngineHandle* e = engine.get();
        setup(e);
        render(e, 4410);  // strip settings glide over 10 ms
        velmo_engine_trigger_kick(e);
        const std::vector<float> out = render_blocks(e, kBlock, 20);
        return std::pair{peak(left_of(out)), peak(right_of(out))};
    };
    const auto plain = hit_levels([](EngineHandle*) {});
    EXPECT_GT(plain.first, 0.05);
    EXPECT_NEAR(plain.first, plain.second, 1e-6);
    const auto muted = hit_levels([](EngineHandle* e) { velmo_engine_mixer_set_track_mute(e, 0, true); });
    EXPECT_EQ(muted.first, 0.0);
    const auto soloed_other =
        hit_levels([](EngineHandle* e) { velmo_engine_mixer_set_track_solo(e, 2, true); });
    EXPECT_EQ(soloed_other.first, 0.0);
    const auto soloed_muted = hit_levels([](EngineHandle* e) {
        velmo_engine_mixer_set_track_mute(e, 0, true);
        velmo_engine_mixer_set_track_solo(e, 0, true);
    });
    EXPECT_NEAR(soloed_muted.first, plain.first, 1e-6) << "solo wins over mute";
    const auto unrouted = hit_levels([](EngineHandle* e) { velmo_engine_mixer_unroute_source(e, 0); });
    EXPECT_EQ(unrouted.first, 0.0);
    const auto rerouted = hit_levels([](EngineHandle* e) {
        velmo_engine_mixer_route_source(e, 0, 3);
        velmo_engine_mixer_set_track_pan(e, 3, 0.0f);
    });
    EXPECT_NEAR(rerouted.first, plain.first, 1e-3 * plain.first) << "balance: the left side stays at unity";
    EXPECT_EQ(rerouted.second, 0.0) << "hard left";
    const auto halved = hit_levels([](EngineHandle* e) { velmo_engine_mixer_set_track_gain(e, 0, 0.5f); });
    EXPECT_NEAR(halved.first, 0.5 * plain.first, 0.02 * plain.first);

    // The track's peak is read once.
    const Engine engine = make_engine();
    EngineHandle* e = engine.get();
    velmo_engine_trigger_kick(e);
    render(e, kBlock);
    EXPECT_GT(velmo_engine_mixer_get_track_peak(e, 0), 0.0f);
    EXPECT_EQ(velmo_engine_mixer_get_track_peak(e, 0), 0.0f);
}

TEST(FamiliesSound, ChannelStripsAndPeakMetersReadOnce) {
    const Engine engine = make_engine();
    EngineHandle* e = engine.get();
    velmo_engine_trigger_channel_with_velocity(e, 0, 1.0f);
    velmo_engine_set_instrument_pan(e, 0, 0.0f);
    render(e, 8820);  // the pan glides over 10 ms and snaps within 1e-4
    velmo_engine_trigger_kick(e);
    const std::vector<float> out = render_blocks(e, kBlock, 4);
    EXPECT_LT(peak(right_of(out)), 1e-3 * peak(left_of(out))) << "hard left";
    std::array<float, 5> peaks{};
    velmo_engine_get_channel_peaks(e, peaks.data(), 9);
    EXPECT_GT(peaks[0], 0.1f);
    EXPECT_EQ(peaks[1], 0.0f);
    velmo_engine_get_channel_peaks(e, peaks.data(), 5);
    EXPECT_EQ(peaks[0], 0.0f) << "read once";

    // Solo one channel: the others fall silent; mute plus solo is still heard.
    velmo_engine_set_instrument_solo(e, 1, true);
    render(e, 4410);
    velmo_engine_get_channel_peaks(e, peaks.data(), 5);
    velmo_engine_trigger_kick(e);
    render(e, kBlock);
    velmo_engine_get_channel_peaks(e, peaks.data(), 1);
    EXPECT_EQ(peaks[0], 0.0f);
}

// Each global effect, with settings that make it audible, changes the master when enabled and leaves it
// exactly as it was when disabled.
TEST(FamiliesSound, EachGlobalEffectChangesTheMasterOnlyWhenEnabled) {
    struct Setting {
        std::uint32_t param;
        float value;
    };
    const std::vector<std::pair<std::uint32_t, std::vector<Setting>>> effects = {
        {0, {{0, 200.0f}}},
        {1, {{2, 0.5f}, {1, 0.5f}, {0, 4.0f}}},
        {2, {{0, 1.0f}, {2, 1.0f}}},
        {3, {{0, -40.0f}, {1, 20.0f}, {2, 0.1f}}},
        {4, {{0, 1.0f}}},
        {5, {{0, 0.02f}}},
        {6, {{1, 1.0f}}},
        {7, {{0, 10.0f}, {1, 1.0f}}},
        {8, {{0, 50.0f}, {3, 1.0f}}},
        {9, {{1, 1.0f}}},
    };
    const Engine reference = make_engine();
    play_noise_loop(reference.get());
    const std::vector<float> dry = render_blocks(reference.get(), kBlock, 40);
    ASSERT_GT(rms(dry), 0.01);
    for (const auto& [id, settings] : effects) {
        SCOPED_TRACE(id);
        for (const bool enabled : {false, true}) {
            const Engine engine = make_engine();
            EngineHandle* e = engine.get();
            play_noise_loop(e);
            for (const Setting& s : settings) {
                velmo_engine_set_global_effect_param(e, id, s.param, s.value);
            }
            velmo_engine_set_global_effect_enabled(e, id, enabled);
            const std::vector<float> out = render_blocks(e, kBlock, 40);
            std::vector<float> difference(out.size());
            std::transform(out.begin(), out.end(), dry.begin(), difference.begin(), std::minus<>());
            if (enabled) {
                EXPECT_GT(rms(difference), 0.1 * rms(dry));
            } else {
                EXPECT_EQ(out, dry);
            }
        }
    }
}

TEST(FamiliesSound, GlobalEffectsRunInTheirOrderWithTheSoftClipperLast) {
    auto render_with = [](const std::array<std::uint32_t, 9>& order, bool clip) {
        const Engine engine = make_engine();
        EngineHandle* e = engine.get();
        play_noise_loop(e, 0.9f);
        velmo_engine_set_master_gain(e, 2.0f);
        velmo_engine_set_global_effect_param(e, 7, 0, 10.0f);
        velmo_engine_set_global_effect_param(e, 7, 1, 1.0f);
        velmo_engine_set_global_effect_param(e, 0, 0, 300.0f);
        velmo_engine_set_global_effect_enabled(e, 7, true);
        velmo_engine_set_global_effect_enabled(e, 0, true);
        if (clip) {
            velmo_engine_set_global_effect_param(e, 5, 0, 0.05f);
            velmo_engine_set_global_effect_enabled(e, 5, true);
        }
        EXPECT_TRUE(velmo_engine_set_effect_order(e, order.data(), 9));
        return render_blocks(e, kBlock, 20);
    };
    const std::array<std::uint32_t, 9> shape_first = {7, 0, 2, 4, 1, 3, 8, 6, 9};
    const std::array<std::uint32_t, 9> filter_first = {0, 7, 2, 4, 1, 3, 8, 6, 9};
    const std::vector<float> a = render_with(shape_first, false);
    const std::vector<float> b = render_with(filter_first, false);
    // Shaping after the filter puts back the highs the filter took away.
    EXPECT_GT(rms(b), 1.5 * rms(a));
    for (const auto& order : {shape_first, filter_first}) {
        const std::vector<float> clipped = render_with(order, true);
        EXPECT_LE(peak(clipped), 0.05 + 1e-6) << "the clipper comes after whatever the order";
        EXPECT_GT(peak(clipped), 0.04);
    }
}

// With the side-chain on channel 0 the kick ducks the loop even where the kick itself is not heard (its
// source unrouted); keyed by the bus itself, the steady loop is not ducked when the kick hits.
TEST(FamiliesSound, SideChainKeysTheCompressor) {
    auto duck_ratio = [](std::int32_t sidechain) {
        const Engine engine = make_engine();
        EngineHandle* e = engine.get();
        play_noise_loop(e, 0.05f);
        velmo_engine_mixer_unroute_source(e, 0);
        velmo_engine_set_global_effect_param(e, 3, 0, -30.0f);
        velmo_engine_set_global_effect_param(e, 3, 1, 20.0f);
        velmo_engine_set_global_effect_param(e, 3, 2, 0.1f);
        velmo_engine_set_global_effect_param(e, 3, 3, 200.0f);
        velmo_engine_set_global_effect_param(e, 3, 4, 1.0f);
        velmo_engine_set_global_effect_enabled(e, 3, true);
        velmo_engine_set_compressor_sidechain(e, sidechain);
        velmo_engine_set_instrument_pan(e, 0, 0.0f);
        const std::vector<float> before = render_blocks(e, kBlock, 40);
        velmo_engine_trigger_kick(e);
        const std::vector<float> after = render_blocks(e, kBlock, 8);
        return rms(right_of(after)) /
               rms(right_of(std::vector<float>(before.end() - 8 * 2 * kBlock, before.end())));
    };
    EXPECT_LT(duck_ratio(0), 0.5);
    EXPECT_NEAR(duck_ratio(-1), 1.0, 0.1);
}

TEST(FamiliesSound, RecorderKeepsChordsAndSamplerHitsPlayedWhileArmed) {
    const Engine engine = make_engine();
    EngineHandle* e = engine.get();
    ASSERT_EQ(velmo_engine_sampler_register(e), 0);
    const std::vector<float> hit(64, 0.5f);
    ASSERT_TRUE(velmo_engine_sampler_set_slot_buffer(e, 0, 2, hit.data(), 64, 1, 44100.0f));
    velmo_engine_perf_set_record_armed(e, true);
    velmo_engine_sequencer_start(e);
    render_blocks(e, kBlock, 20);
    ASSERT_TRUE(velmo_engine_perf_is_recording(e));
    velmo_engine_poly_trigger_chord(e, 14, 1, 9, 12, 3, 11, 0.8f);
    EXPECT_TRUE(velmo_engine_sampler_trigger(e, 0, 2, 1.5f));
    render_blocks(e, kBlock, 10);
    velmo_engine_poly_release(e);
    // The release lands with the next block.
    render_blocks(e, kBlock, 1);
    ASSERT_EQ(velmo_engine_perf_get_event_count(e), 1u);
    std::uint32_t start = 0;
    std::uint32_t length = 0;
    std::int32_t root = 0, scale = 0, degree = 0, voicing = 0, preset = 0, octave = 0;
    float velocity = 0.0f;
    ASSERT_TRUE(velmo_engine_perf_get_event(e, 0, &start, &length, &root, &scale, &degree, &voicing, &preset,
                                            &octave, &velocity));
    EXPECT_EQ((std::array<std::int32_t, 6>{root, scale, degree, voicing, preset, octave}),
              (std::array<std::int32_t, 6>{14, 1, 9, 12, 3, 11}))
        << "the recorder keeps what the caller passed";
    EXPECT_FLOAT_EQ(velocity, 0.8f);
    EXPECT_GT(length, 0u);
    ASSERT_EQ(velmo_engine_perf_get_sampler_event_count(e), 1u);
    std::uint32_t tick = 0, rack = 9, slot = 0;
    ASSERT_TRUE(velmo_engine_perf_get_sampler_event(e, 0, &tick, &rack, &slot, &velocity));
    EXPECT_EQ(rack, 0u);
    EXPECT_EQ(slot, 2u);
    EXPECT_EQ(velocity, 1.0f);
    EXPECT_LT(tick, 384u);
    velmo_engine_perf_clear_clip(e);
    EXPECT_EQ(velmo_engine_perf_get_event_count(e), 0u);
    EXPECT_EQ(velmo_engine_perf_get_sampler_event_count(e), 0u);
}

TEST(FamiliesSound, GranulatorCloudSoundsAndRepeatsWithTheSameSeed) {
    auto cloud = [](std::uint32_t seed) {
        const Engine engine = make_engine();
        EngineHandle* e = engine.get();
        const std::vector<float> source = sine(440.0, kRate, 44100, 0.8);
        EXPECT_TRUE(velmo_engine_granulator_set_buffer(e, source.data(), 44100, 44100.0f));
        velmo_engine_granulator_set_param(e, 7, 0.3f);
        velmo_engine_granulator_snap_params(e);
        velmo_engine_granulator_set_seed(e, seed);
        velmo_engine_granulator_trigger(e, 1.0f);
        std::vector<float> out = render_blocks(e, kBlock, 20);
        EXPECT_GT(velmo_engine_granulator_active_grain_count(e), 0u);
        return out;
    };
    const std::vector<float> a = cloud(7);
    EXPECT_GT(rms(a), 1e-3);
    EXPECT_EQ(cloud(7), a);
    EXPECT_NE(cloud(8), a);
}

}  // namespace
}  // namespace velmo::test
