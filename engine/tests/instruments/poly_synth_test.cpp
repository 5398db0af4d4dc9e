// The six-voice chord synthesizer measured on its output: pitch, the spectrum of a voiced chord, voice
// stealing, release, velocity, parameter extremes and allocation-free ticking.

#include "instruments/poly_synth.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "instrument_measure.h"
#include "music/keys.h"
#include "music/voicing.h"
#include "support/alloc_hook.h"
#include "support/signals.h"

namespace velmo::instruments {
namespace {

using test::dominant_frequency;
using test::goertzel_amplitude;
using test::midi_frequency;
using test::render;
using test::window_peaks;

// The synth takes its rate as a float, and 44,100 is exact in a float, so the rate it runs at is
// the same one the tests use for times and frequencies.
constexpr double kRate = 44100.0;

// One oscillator pitch, an open filter and a held level: what reaches the output is the note itself.
PolySynthConfig plain_config() {
    // Fields not set below keep the PolySynthConfig defaults, volume among them. The tests
    // therefore compare levels as ratios or against loose bounds, not against exact values.
    PolySynthConfig config;
    config.osc_shape = 0.0f;
    // With no detune both oscillators share the note's pitch. Any detune adds a second partial
    // just above it, which would blur the pitch and level checks.
    config.detune_amount = 0.0f;
    config.filter_cutoff = 1.0f;
    config.filter_resonance = 0.0f;
    config.filter_env_amount = 0.0f;
    // By the stage law 0 still means 1 ms, 0.3 about 12.9 ms and 0.5 about 71 ms. With the sustain
    // at 1 the decay has nothing to fall to, so the level holds until a release.
    config.amp_attack = 0.0f;
    config.amp_decay = 0.3f;
    config.amp_sustain = 1.0f;
    config.amp_release = 0.5f;
    return config;
}

// Seconds → the normalised stage time 0.001 × 5000^v.
float stage_value(double seconds) {
    // The inverse of the stage law, so tests can ask for times in seconds: 0.2 s gives ln 200 / ln
    // 5000 ≈ 0.622. Only 1 ms to 5 s map into 0 to 1, and zero seconds would give minus infinity.
    return static_cast<float>(std::log(seconds / 0.001) / std::log(5000.0));
}

TEST(PolySynth, NotesSoundAtTheirMidiPitch) {
    // The notes run from 55 Hz (33) to 880 Hz (81), each on a fresh synth so that no earlier note
    // is still sounding in the measurement.
    for (const int note : {33, 45, 60, 69, 81}) {
        PolySynth synth(plain_config(), static_cast<float>(kRate));
        synth.trigger_note(static_cast<std::uint8_t>(note), 1.0f);
        const auto out = render(synth, 22050, kRate);
        const double expected = midi_frequency(note);
        // The ±10 % band includes the neighbouring semitones, about 6 % away, so a note one
        // semitone off is found and fails the 0.2 % tolerance instead of falling outside the
        // search.
        EXPECT_NEAR(dominant_frequency(out, kRate, expected * 0.9, expected * 1.1), expected,
                    expected * 0.002)
            << "note " << note;
    }
    // The plain instrument trigger always plays middle C.
    PolySynth synth(plain_config(), static_cast<float>(kRate));
    synth.trigger_with_velocity(0.0, 1.0f);
    const auto out = render(synth, 22050, kRate);
    EXPECT_NEAR(dominant_frequency(out, kRate, 230.0, 290.0), 261.63, 0.5);
}

// The engine's chord path: the key's diatonic seventh on a degree, voiced, one voice per note.
TEST(PolySynth, AVoicedChordHasSpectralPeaksAtItsNotesOnly) {
    const music::Key c_major{music::ScaleType::Major, music::NoteName::C};
    const auto chord = c_major.diatonic_sevenths()[0];  // Cmaj7
    const auto notes = music::apply_voicing(chord, music::VoicingType::Root, 4);
    // The list of absent notes further down depends on exactly these four, so a change in the
    // voicing must stop the test here.
    ASSERT_EQ(notes.to_vector(), (std::vector<std::uint8_t>{60, 64, 67, 71}));

    PolySynth synth(plain_config(), static_cast<float>(kRate));
    // Four notes fit in the six voices, so none is stolen, and all start on the same sample
    // because nothing is rendered between the triggers.
    for (const auto note : notes) {
        synth.trigger_note(note, 1.0f);
    }
    // One second resolves frequencies about 1 Hz apart, while the closest notes compared, 60 and
    // 61, lie 15.6 Hz apart.
    const auto out = render(synth, 44100, kRate);
    ASSERT_TRUE(test::all_finite(out));

    double weakest_chord_note = 1e9;
    for (const auto note : notes) {
        weakest_chord_note =
            std::min(weakest_chord_note, goertzel_amplitude(out, midi_frequency(note), kRate));
    }
    // Notes of the same octave that the chord does not hold (its harmonics all lie an octave or more above).
    double strongest_other = 0.0;
    for (const int other : {61, 62, 63, 65, 66, 68, 69, 70}) {
        strongest_other = std::max(strongest_other, goertzel_amplitude(out, midi_frequency(other), kRate));
    }
    // This floor keeps the ratio below from passing on a nearly silent render, where both
    // amplitudes would be tiny.
    EXPECT_GT(weakest_chord_note, 0.02);
    EXPECT_GT(weakest_chord_note, 20.0 * strongest_other);
}

TEST(PolySynth, DefaultDetuneBeatsTheSecondOscillatorAbove) {
    // detune 0.2 → ratio 1.0035: both partials of A4 appear, the second 1.54 Hz above.
    PolySynthConfig config = plain_config();
    config.detune_amount = 0.2f;
    PolySynth synth(config, static_cast<float>(kRate));
    synth.trigger_note(69, 1.0f);
    // The partials are only 1.54 Hz apart, so four seconds, about six full beats, are needed to
    // tell them apart; a short render would merge them into one peak.
    const auto out = render(synth, 4 * 44100, kRate);
    const double first = goertzel_amplitude(out, 440.0, kRate);
    const double second = goertzel_amplitude(out, 440.0 * 1.0035, kRate);
    EXPECT_NEAR(second / first, 1.0, 0.1);
    // The mirrored pitch, 438.46 Hz, must stay weak: a detune that spread the oscillators to both
    // sides of the note would put a partial there. The 0.2 leaves room for leakage from 440 Hz.
    EXPECT_LT(goertzel_amplitude(out, 440.0 * 0.9965, kRate), 0.2 * first);
}

TEST(PolySynth, VoiceStealingTakesIdleVoicesFirstThenTheEarliestStarted) {
    PolySynth synth(plain_config(), static_cast<float>(kRate));
    // Reads the voices in index order, with -1 for an idle one, so the expected lists show which
    // voice took each note and not just which notes sound.
    const auto notes_of_voices = [&] {
        std::vector<int> notes;
        for (const auto& voice : synth.voices()) {
            notes.push_back(voice.active ? voice.note : -1);
        }
        return notes;
    };

    for (int note = 60; note < 66; ++note) {
        synth.trigger_note(static_cast<std::uint8_t>(note), 1.0f);
    }
    EXPECT_EQ(notes_of_voices(), (std::vector<int>{60, 61, 62, 63, 64, 65}));
    synth.trigger_note(70, 1.0f);  // seventh note: the earliest started voice
    EXPECT_EQ(notes_of_voices(), (std::vector<int>{70, 61, 62, 63, 64, 65}));
    // Voice 0 has just been restarted and is now the youngest, so the earliest start belongs to
    // voice 1, which held note 61.
    synth.trigger_note(71, 1.0f);
    EXPECT_EQ(notes_of_voices(), (std::vector<int>{70, 71, 62, 63, 64, 65}));

    // Chords are preceded by a release: their notes take idle voices while the released ones ring out.
    PolySynth chords(plain_config(), static_cast<float>(kRate));
    for (const int note : {48, 52, 55}) {
        chords.trigger_note(static_cast<std::uint8_t>(note), 1.0f);
    }
    // About 2.3 ms of sound, far less than the 71 ms release, so the first chord's voices are
    // still active when the next chord arrives.
    render(chords, 100, kRate);
    chords.release_all();
    for (const int note : {50, 53, 57}) {
        chords.trigger_note(static_cast<std::uint8_t>(note), 1.0f);
    }
    std::vector<int> order;
    for (const auto& voice : chords.voices()) {
        order.push_back(voice.note);
    }
    EXPECT_EQ(order, (std::vector<int>{48, 52, 55, 50, 53, 57}));
    chords.release_all();
    for (const int note : {43, 47, 50}) {
        chords.trigger_note(static_cast<std::uint8_t>(note), 1.0f);
    }
    order.clear();
    for (const auto& voice : chords.voices()) {
        order.push_back(voice.note);
    }
    // Every voice still sounds (releasing), so the three started earliest are taken.
    EXPECT_EQ(order, (std::vector<int>{43, 47, 50, 50, 53, 57}));
}

TEST(PolySynth, ReleaseFadesWithoutRisingAndEndsTheVoice) {
    PolySynthConfig config = plain_config();
    // The stages are long enough for each release time to land in a different one: the attack ends
    // at 0.2 s and the decay at 0.3 s.
    config.amp_attack = stage_value(0.2);
    config.amp_decay = stage_value(0.1);
    config.amp_sustain = 0.6f;
    config.amp_release = stage_value(0.3);
    config.filter_cutoff = 0.5f;
    config.filter_env_amount = 0.8f;
    // At the first release the filter envelope is still opening. If it went on opening afterwards,
    // the output could grow brighter and louder while the amplitude fell, which the window checks
    // would catch.
    config.filter_env_attack = stage_value(0.25);
    config.filter_env_sustain = 0.5f;
    // 512 samples are 11.6 ms, about two and a half periods of note 57 (220 Hz), so a window's
    // peak follows the envelope and not the phase of the wave.
    const std::size_t window = 512;
    // Released in the attack, in the decay and in the sustain.
    for (const double release_at : {0.05, 0.25, 0.5}) {
        PolySynth synth(config, static_cast<float>(kRate));
        const auto release_index = static_cast<std::size_t>(release_at * kRate);
        const auto out =
            render(synth, release_index + static_cast<std::size_t>(0.4 * kRate), kRate, [&](std::size_t i) {
                // The callback runs before the tick of its sample, so the sample at release_index
                // is the first released one and the windows after it contain no held sound.
                if (i == 0) {
                    synth.trigger_note(57, 1.0f);
                } else if (i == release_index) {
                    synth.release_all();
                }
            });
        const double before = test::peak(out.data() + release_index - window, window);
        const auto after = window_peaks(out, release_index, out.size(), window);
        ASSERT_FALSE(after.empty());
        EXPECT_LE(after.front(), before * 1.05 + 1e-6) << release_at;
        for (std::size_t i = 1; i < after.size(); ++i) {
            // The 2 % allows for where samples happen to fall on the wave's crests, and the 1e-6
            // for windows so quiet that a ratio means little.
            EXPECT_LE(after[i], after[i - 1] * 1.02 + 1e-6)
                << "window " << i << " after release at " << release_at;
        }
        // 0.3 s of release, then silence and an idle synthesizer.
        const auto tail_start = release_index + static_cast<std::size_t>(0.31 * kRate);
        // Exactly 0, not merely small: the voice must end when its release time is over. The tail
        // starts 10 ms after the nominal 0.3 s as a margin.
        EXPECT_EQ(test::peak(out.data() + tail_start, out.size() - tail_start), 0.0);
        EXPECT_FALSE(synth.is_active());
    }
}

TEST(PolySynth, ReleasingTwiceKeepsTheFirstReleaseStart) {
    PolySynth synth(plain_config(), static_cast<float>(kRate));
    synth.trigger_note(60, 1.0f);
    render(synth, 1000, kRate);
    synth.release_all();
    const auto first = synth.voices()[0].amp_envelope.release_start;
    ASSERT_TRUE(first.has_value());
    // The render stopped at sample 999, so these ticks carry host time forward. A second release
    // that stored a start of its own would then differ from the first.
    synth.tick(1000 / kRate);
    synth.tick(1001 / kRate);
    synth.release_all();
    EXPECT_EQ(synth.voices()[0].amp_envelope.release_start, first);
    EXPECT_EQ(synth.voices()[0].filter_envelope.release_start, first);
}

TEST(PolySynth, ZeroSustainEndsTheNoteWithoutARelease) {
    // Preset 2: attack 1 ms, decay 0.594 s, sustain 0, release 0.254 s.
    PolySynth synth(PolySynthConfig::preset(2), static_cast<float>(kRate));
    EXPECT_FALSE(synth.is_active());
    synth.trigger_note(60, 1.0f);
    // release_all is never called: with a zero sustain the note has to run through its stages and
    // free its voice by itself.
    const auto out = render(synth, 44100, kRate);
    EXPECT_GT(test::peak(out.data() + 11025, 1000), 0.01);
    // The three stages add up to 0.85 s, or 37,485 samples, which leaves 0.15 s of the render to
    // prove silent.
    const auto end = static_cast<std::size_t>((0.001 + 0.594 + 0.255) * kRate);
    EXPECT_EQ(test::peak(out.data() + end, out.size() - end), 0.0);
    EXPECT_FALSE(synth.is_active());
}

TEST(PolySynth, VelocityScalesByItsSquareRoot) {
    PolySynth loud(plain_config(), static_cast<float>(kRate));
    PolySynth soft(plain_config(), static_cast<float>(kRate));
    loud.trigger_note(64, 1.0f);
    soft.trigger_note(64, 0.25f);
    const auto a = render(loud, 4000, kRate);
    const auto b = render(soft, 4000, kRate);
    for (std::size_t i = 0; i < a.size(); ++i) {
        // √0.25 = 0.5. Comparing sample by sample also shows that velocity changes only the level:
        // a filter that followed it would alter the waveform.
        ASSERT_NEAR(b[i], 0.5f * a[i], 1e-6f) << i;
    }
    // Out-of-range velocities are clamped, never a square root of a negative number.
    PolySynth odd(plain_config(), static_cast<float>(kRate));
    // The three odd notes share one synth because the voices are summed: a single NaN voice would
    // make the whole output NaN.
    odd.trigger_note(64, -2.0f);
    odd.trigger_note(65, std::nanf(""));
    odd.trigger_note(66, 7.0f);
    EXPECT_TRUE(test::all_finite(render(odd, 2000, kRate)));
}

TEST(PolySynth, EnvelopeTimesAreReadAtNoteStart) {
    PolySynth reference(plain_config(), static_cast<float>(kRate));
    PolySynth changed(plain_config(), static_cast<float>(kRate));
    reference.trigger_note(60, 1.0f);
    changed.trigger_note(60, 1.0f);
    // An attack of 1 means 5 s. If the running note read it, the 0.18 s rendered below would still
    // be at the start of the fade-in and differ plainly from the reference.
    changed.set_amp_attack(1.0f);
    changed.set_amp_sustain(0.0f);
    // Without the snap the new values would only be glide targets, and a voice reading them live
    // might differ too little at first to show it.
    changed.snap_params();
    const auto a = render(reference, 8000, kRate);
    const auto b = render(changed, 8000, kRate);
    EXPECT_EQ(a, b);
}

TEST(PolySynth, FiniteOutputForPresetsAndParameterExtremes) {
    std::vector<PolySynthConfig> configs;
    for (std::uint32_t preset = 0; preset <= 5; ++preset) {
        configs.push_back(PolySynthConfig::preset(preset));
    }
    std::array<float, kPolySynthParameterCount> zeros{};
    std::array<float, kPolySynthParameterCount> ones{};
    ones.fill(1.0f);
    configs.push_back(PolySynthConfig::from_values(zeros));
    configs.push_back(PolySynthConfig::from_values(ones));
    // The fixed seed repeats the same corners on each run with a given standard library, so a
    // failing configuration can be found again by its index.
    std::mt19937 random(11);
    std::uniform_int_distribution<int> corner(0, 1);
    for (int i = 0; i < 16; ++i) {
        std::array<float, kPolySynthParameterCount> values{};
        for (auto& value : values) {
            value = static_cast<float>(corner(random));
        }
        configs.push_back(PolySynthConfig::from_values(values));
    }
    // In the failure message, c is 0 to 5 for the presets, 6 for all zeros, 7 for all ones and 8
    // to 23 for the random corners.
    for (std::size_t c = 0; c < configs.size(); ++c) {
        PolySynth synth(configs[c], static_cast<float>(kRate));
        const auto out = render(synth, 8820, kRate, [&](std::size_t i) {
            if (i == 0) {
                // Six notes fill the six voices, from 8.2 Hz at note 0 to 12.5 kHz at note 127, so
                // the oscillators and filter are tried at both ends of the MIDI range.
                for (const int note : {0, 24, 60, 96, 120, 127}) {
                    synth.trigger_note(static_cast<std::uint8_t>(note), 1.0f);
                }
            } else if (i == 4410) {
                synth.release_all();
            }
        });
        ASSERT_TRUE(test::all_finite(out)) << "config " << c;
        // A bound against runaway resonance, not a level limit: an unstable filter can grow huge
        // and still be finite after 0.2 s.
        EXPECT_LT(test::peak(out), 50.0) << "config " << c;
    }
}

TEST(PolySynth, SetConfigGlidesAndIndexSetterClampsToTheRange) {
    PolySynth synth(static_cast<float>(kRate));
    // set_config only moves the targets. The current values follow as the synth ticks, or at once
    // through snap_params, as the last check shows.
    synth.set_config(PolySynthConfig::preset(4));
    EXPECT_FLOAT_EQ(synth.params()[kPolySynthVolume].target(), 0.5f);
    EXPECT_FLOAT_EQ(synth.params()[kPolySynthVolume].current(), 0.7f);  // still gliding from the default
    synth.set_parameter(kPolySynthFilterEnvSustain, 4.0f);
    EXPECT_FLOAT_EQ(synth.params()[kPolySynthFilterEnvSustain].target(), 1.0f);
    // A NaN must leave the target at the 1.0 set just before; once stored it would spread into
    // what is computed from the parameter.
    synth.set_parameter(kPolySynthFilterEnvSustain, std::nanf(""));
    EXPECT_FLOAT_EQ(synth.params()[kPolySynthFilterEnvSustain].target(), 1.0f);
    synth.snap_params();
    EXPECT_FLOAT_EQ(synth.params()[kPolySynthVolume].current(), 0.5f);
}

TEST(PolySynth, TriggeringReleasingAndTickingAllocateNothing) {
    PolySynth synth(static_cast<float>(kRate));
    float sum = 0.0f;
    // Counting begins after the synth is built, so allocations made by its constructor do not
    // matter here.
    test::AllocationScope scope;
    for (std::size_t i = 0; i < 20000; ++i) {
        if (i % 5000 == 0) {
            synth.release_all();
            // Seven notes for six voices, so each round also goes through the stealing path: in
            // the first, note 74 takes the voice of note 48.
            for (const int note : {48, 55, 60, 64, 67, 71, 74}) {
                synth.trigger_note(static_cast<std::uint8_t>(note), 0.8f);
            }
        }
        sum += synth.tick(i / kRate);
    }
    EXPECT_EQ(scope.allocations(), 0u);
    EXPECT_EQ(scope.releases(), 0u);
    EXPECT_TRUE(std::isfinite(sum));
}

}  // namespace
}  // namespace velmo::instruments
