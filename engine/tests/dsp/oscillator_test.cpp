// Oscillators and the stereo frame, measured on rendered signals: pitch by zero crossings and Goertzel, alias
// energy from an exact-period spectrum, and phase continuity through pitch sweeps.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "dsp/envelope.h"
#include "dsp/morph_osc.h"
#include "dsp/oscillator.h"
#include "dsp/sip_hash.h"
#include "dsp/stereo_frame.h"
#include "support/alloc_hook.h"
#include "support/signals.h"

namespace velmo::dsp {
namespace {

using test::goertzel_amplitude;
using test::kPi;
using test::zero_crossing_frequency;

constexpr double kRate = 44100.0;
constexpr float kRateF = 44100.0f;

// An oscillator held at full level: 1 ms attack and decay to a sustain of 1, struck at time 0.
Oscillator held_oscillator(Waveform waveform, float frequency, bool band_limited = true) {
    Oscillator osc(kRateF, frequency);
    osc.waveform = waveform;
    osc.band_limited = band_limited;
    osc.envelope.configure(ADSRConfig(0.001f, 0.001f, 1.0f, 1.0f));
    osc.envelope.strike(0.0);
    return osc;
}

// Ticks like the render loop (running time advanced by 1 / rate per frame) and drops the first `skip` frames
// (the envelope's attack).
std::vector<float> render(Oscillator& osc, std::size_t frames, std::size_t skip = 0) {
    std::vector<float> out;
    out.reserve(frames);
    double time = 0.0;
    for (std::size_t i = 0; i < skip + frames; ++i) {
        const float sample = osc.tick(time);
        if (i >= skip) {
            out.push_back(sample);
        }
        time += 1.0 / kRate;
    }
    return out;
}

// StereoFrame

TEST(StereoFrame, EqualPowerPan) {
    struct Case {
        float pan;
        float left;
        float right;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const Case c :
         {Case{0.5f, 0.70710677f, 0.70710677f}, Case{-3.0f, 1.0f, 0.0f}, Case{0.0f, 1.0f, 0.0f},
          Case{1.0f, 0.0f, 1.0f}, Case{7.0f, 0.0f, 1.0f}, Case{nan, 0.70710677f, 0.70710677f}}) {
        const StereoFrame frame = StereoFrame::panned(1.0f, c.pan);
        EXPECT_NEAR(frame.left, c.left, 1e-6) << c.pan;
        EXPECT_NEAR(frame.right, c.right, 1e-6) << c.pan;
        // Equal power: the two sides' squares always add up to the input's.
        EXPECT_NEAR(frame.left * frame.left + frame.right * frame.right, 1.0f, 1e-6);
    }
}

// Oscillator

TEST(Oscillator, ConstructsAsABandLimitedSquare) {
    const Oscillator osc(kRateF, 200.0f);
    EXPECT_EQ(osc.waveform, Waveform::Square);
    EXPECT_TRUE(osc.band_limited);
    EXPECT_TRUE(osc.enabled);
    EXPECT_FLOAT_EQ(osc.volume, 1.0f);
    EXPECT_FLOAT_EQ(osc.mod_frequency, 100.0f);
    EXPECT_FALSE(osc.envelope.active);
    EXPECT_THROW(Oscillator(0.0f, 100.0f), std::invalid_argument);
    EXPECT_THROW(Oscillator(std::numeric_limits<float>::quiet_NaN(), 100.0f), std::invalid_argument);
}

TEST(Oscillator, EveryPitchedWaveformSoundsAtItsFrequency) {
    struct Case {
        Waveform waveform;
        bool band_limited;
    };
    const Case cases[] = {{Waveform::Sine, true},     {Waveform::Square, true}, {Waveform::Square, false},
                          {Waveform::Saw, true},      {Waveform::Saw, false},   {Waveform::Triangle, true},
                          {Waveform::Triangle, false}};
    for (const Case c : cases) {
        for (const float frequency : {55.0f, 440.0f, 1760.0f}) {
            Oscillator osc = held_oscillator(c.waveform, frequency, c.band_limited);
            const auto out = render(osc, 44100, 441);
            const double measured = zero_crossing_frequency(out, kRate);
            EXPECT_NEAR(measured, frequency, frequency * 1e-3)
                << "waveform " << static_cast<int>(c.waveform) << " band-limited " << c.band_limited;
            EXPECT_GT(goertzel_amplitude(out, frequency, kRate), 0.5)
                << "waveform " << static_cast<int>(c.waveform) << " at " << frequency;
        }
    }
}

TEST(Oscillator, FundamentalAmplitudesMatchTheWaveShapes) {
    // Fourier series of unit waves: sine 1, square 4/π, saw 2/π, triangle 8/π².
    struct Case {
        Waveform waveform;
        double fundamental;
    };
    for (const Case c : {Case{Waveform::Sine, 1.0}, Case{Waveform::Square, 4.0 / kPi},
                         Case{Waveform::Saw, 2.0 / kPi}, Case{Waveform::Triangle, 8.0 / (kPi * kPi)}}) {
        for (const bool band_limited : {false, true}) {
            Oscillator osc = held_oscillator(c.waveform, 220.5f, band_limited);
            const auto out = render(osc, 44100, 441);
            EXPECT_NEAR(goertzel_amplitude(out, 220.5, kRate), c.fundamental, 0.01)
                << static_cast<int>(c.waveform) << " band-limited " << band_limited;
        }
    }
}

TEST(Oscillator, RingIsTheProductOfTwoSines) {
    Oscillator osc = held_oscillator(Waveform::Ring, 1000.0f);
    osc.mod_frequency = 300.0f;
    const auto out = render(osc, 44100, 441);
    // sin(a) sin(b) = (cos(a − b) − cos(a + b)) / 2
    EXPECT_NEAR(goertzel_amplitude(out, 700.0, kRate), 0.5, 0.01);
    EXPECT_NEAR(goertzel_amplitude(out, 1300.0, kRate), 0.5, 0.01);
    EXPECT_LT(goertzel_amplitude(out, 1000.0, kRate), 0.01);
    EXPECT_LT(goertzel_amplitude(out, 300.0, kRate), 0.01);
}

// Energy outside the harmonics of a tone whose period is exactly 256 samples (7 cycles per period): every
// harmonic and every alias lands exactly on a bin of the 256-point spectrum. Returns alias / harmonic energy
// in dB.
double alias_to_signal_db(Waveform waveform, bool band_limited) {
    const double frequency = kRate * 7.0 / 256.0;  // 1,205.86 Hz
    Oscillator osc = held_oscillator(waveform, static_cast<float>(frequency), band_limited);
    const auto out = render(osc, 256 * 64, 512);
    double harmonic = 0.0;
    double alias = 0.0;
    for (int bin = 1; bin < 128; ++bin) {
        const double amplitude = goertzel_amplitude(out, kRate * bin / 256.0, kRate);
        (bin % 7 == 0 ? harmonic : alias) += amplitude * amplitude;
    }
    return 10.0 * std::log10(alias / harmonic);
}

TEST(Oscillator, BandLimitedWaveformsAliasLess) {
    struct Case {
        Waveform waveform;
        double max_band_limited_db;  // ceiling for the band-limited form
        double min_improvement_db;   // at least this much below the naive form
    };
    for (const Case c : {Case{Waveform::Square, -28.0, 12.0}, Case{Waveform::Saw, -28.0, 12.0},
                         Case{Waveform::Triangle, -90.0, 30.0}}) {
        const double naive = alias_to_signal_db(c.waveform, false);
        const double limited = alias_to_signal_db(c.waveform, true);
        RecordProperty("alias_db_waveform_" + std::to_string(static_cast<int>(c.waveform)),
                       std::to_string(naive) + " -> " + std::to_string(limited));
        EXPECT_LT(limited, c.max_band_limited_db) << static_cast<int>(c.waveform) << " naive " << naive;
        EXPECT_LT(limited, naive - c.min_improvement_db) << static_cast<int>(c.waveform);
    }
}

TEST(Oscillator, BandLimitedTriangleFollowsThePlainTriangle) {
    // Same sign, phase and scale: the additive series differs from the plain shape only by its rounded
    // corners.
    Oscillator limited = held_oscillator(Waveform::Triangle, 100.0f, true);
    Oscillator plain = held_oscillator(Waveform::Triangle, 100.0f, false);
    const auto a = render(limited, 4410, 441);
    const auto b = render(plain, 4410, 441);
    double worst = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        worst = std::max(worst, std::fabs(static_cast<double>(a[i]) - b[i]));
    }
    EXPECT_LT(worst, 0.01);
}

TEST(Oscillator, BandLimitedTriangleNearAndAboveNyquist) {
    // At 0.3 × rate only the fundamental fits below Nyquist: a pure sinusoid, no folded third harmonic.
    Oscillator near = held_oscillator(Waveform::Triangle, 0.3f * kRateF, true);
    const auto out = render(near, 44100, 441);
    EXPECT_NEAR(goertzel_amplitude(out, 0.3 * kRate, kRate), 8.0 / (kPi * kPi), 0.01);
    EXPECT_LT(goertzel_amplitude(out, 0.1 * kRate, kRate), 1e-4);
    Oscillator plain = held_oscillator(Waveform::Triangle, 0.3f * kRateF, false);
    EXPECT_GT(goertzel_amplitude(render(plain, 44100, 441), 0.1 * kRate, kRate), 0.05);

    // Above Nyquist nothing is left.
    Oscillator above = held_oscillator(Waveform::Triangle, 0.6f * kRateF, true);
    EXPECT_EQ(test::peak(render(above, 4410, 441)), 0.0);
}

TEST(Oscillator, DegenerateFrequenciesStayFiniteAndBounded) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const Waveform waveform : {Waveform::Sine, Waveform::Square, Waveform::Saw, Waveform::Triangle,
                                    Waveform::Ring, Waveform::Noise}) {
        for (const float frequency : {0.0f, 0.001f, 1e9f, inf, nan}) {
            for (const bool band_limited : {false, true}) {
                Oscillator osc = held_oscillator(waveform, frequency, band_limited);
                const auto out = render(osc, 256, 100);
                ASSERT_TRUE(test::all_finite(out)) << static_cast<int>(waveform) << " " << frequency;
                // Above Nyquist the step correction of the saw can add up to one more unit.
                ASSERT_LE(test::peak(out), 2.0) << static_cast<int>(waveform) << " " << frequency;
            }
        }
    }
}

TEST(Oscillator, ConstantFrequencyPhaseIsElapsedTimesFrequency) {
    // Ten seconds in, the phase is still exactly elapsed × f / rate: nothing accumulates rounding.
    Oscillator osc = held_oscillator(Waveform::Sine, 441.3f);
    const auto out = render(osc, 100, 441000);
    double time = 0.0;
    for (int i = 0; i < 441000; ++i) {
        time += 1.0 / kRate;
    }
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double n = static_cast<float>(time * kRate);
        const double phase = std::fmod(n * 441.3f / kRateF, 1.0);
        EXPECT_NEAR(out[i], std::sin(2.0 * kPi * phase), 1e-6) << i;
        time += 1.0 / kRate;
    }
}

TEST(Oscillator, PitchSweepMovesThePhaseForwardOnly) {
    // A kick-like fall from 400 Hz to 50 Hz over 100 ms: the output follows the integral of the instantaneous
    // frequency (it never runs backwards, as elapsed × current frequency would).
    Oscillator osc = held_oscillator(Waveform::Sine, 400.0f);
    double time = 0.0;
    double reference_phase = 0.0;
    double worst = 0.0;
    for (int i = 0; i < 8820; ++i) {
        const double t = i / kRate;
        const float frequency = static_cast<float>(50.0 + 350.0 * std::exp(-t / 0.03));
        osc.frequency = frequency;
        const float sample = osc.tick(time);
        if (i > 0) {
            reference_phase += frequency / kRate;
        }
        const double level = osc.envelope.get_amplitude(time);
        worst = std::max(worst, std::fabs(sample - level * std::sin(2.0 * kPi * reference_phase)));
        time += 1.0 / kRate;
    }
    EXPECT_LT(worst, 1e-4);
}

TEST(Oscillator, StrikeRestartsTheWaveformAtPhaseZero) {
    Oscillator used = held_oscillator(Waveform::Saw, 330.0f, false);
    render(used, 1000);
    used.frequency = 123.0f;
    const double strike_time = 2.5;
    used.envelope.strike(strike_time);
    Oscillator fresh = held_oscillator(Waveform::Saw, 123.0f, false);
    fresh.envelope.strike(strike_time);
    double time = strike_time;
    for (int i = 0; i < 2000; ++i) {
        ASSERT_EQ(used.tick(time), fresh.tick(time)) << i;
        time += 1.0 / kRate;
    }
}

TEST(Oscillator, SilentWhenDisabledOrInactive) {
    Oscillator osc = held_oscillator(Waveform::Square, 440.0f);
    osc.enabled = false;
    EXPECT_EQ(test::peak(render(osc, 1000)), 0.0);
    Oscillator idle(kRateF, 440.0f);
    EXPECT_EQ(test::peak(render(idle, 1000)), 0.0);
    EXPECT_EQ(idle.elapsed, 0.0f);
}

TEST(Oscillator, VolumeScalesAndIsClamped) {
    Oscillator osc = held_oscillator(Waveform::Square, 441.0f, false);
    for (const float volume : {0.25f, 3.0f, -1.0f, std::numeric_limits<float>::quiet_NaN()}) {
        osc.set_volume(volume);
        const float expected = volume == 0.25f ? 0.25f : (volume == 3.0f ? 1.0f : 0.0f);
        EXPECT_FLOAT_EQ(osc.volume, expected);
    }
    osc.set_volume(0.25f);
    EXPECT_NEAR(test::peak(render(osc, 4410, 441)), 0.25, 1e-6);
}

TEST(SipHash, MatchesTheReferenceHashOfOneWord) {
    // SipHash-1-3, zero key, over the eight little-endian bytes of the value (reference values from two
    // independent implementations).
    EXPECT_EQ(hash_u64(0), 0xbd60acb658c79e45ULL);
    EXPECT_EQ(hash_u64(1), 0x1e9f734161d62dd9ULL);
    EXPECT_EQ(hash_u64(2), 0xa4d31070d122b816ULL);
    EXPECT_EQ(hash_u64(12345), 0x9a3e638a5f0824ecULL);
}

TEST(Oscillator, NoiseIsWhiteAndRepeatsForTheSameTrigger) {
    Oscillator a = held_oscillator(Waveform::Noise, 100.0f);
    Oscillator b = held_oscillator(Waveform::Noise, 5000.0f);  // noise ignores the frequency
    const auto first = render(a, 44100, 441);
    const auto second = render(b, 44100, 441);
    EXPECT_EQ(first, second);
    // Each sample is the hash of its index since the trigger.
    Oscillator c = held_oscillator(Waveform::Noise, 100.0f);
    const auto direct = render(c, 10, 441);
    for (std::size_t i = 0; i < direct.size(); ++i) {
        EXPECT_FLOAT_EQ(direct[i], to_bipolar(hash_u64(441 + i)));
    }
    // Uniform in −1…1: mean 0, RMS 1/√3; white: equal energy in low and high bands, no repeated samples.
    double mean = 0.0;
    for (const float s : first) {
        mean += s;
    }
    mean /= static_cast<double>(first.size());
    EXPECT_NEAR(mean, 0.0, 0.02);
    EXPECT_NEAR(test::rms(first), 1.0 / std::sqrt(3.0), 0.01);
    double low = 0.0;
    double high = 0.0;
    for (const double f : {500.0, 1500.0, 2500.0}) {
        low += goertzel_amplitude(first, f, kRate);
        high += goertzel_amplitude(first, 20000.0 - f, kRate);
    }
    EXPECT_NEAR(low / high, 1.0, 0.5);
    int repeats = 0;
    for (std::size_t i = 1; i < first.size(); ++i) {
        repeats += first[i] == first[i - 1] ? 1 : 0;
    }
    EXPECT_EQ(repeats, 0);
}

TEST(Oscillator, TicksWithoutAllocating) {
    Oscillator osc = held_oscillator(Waveform::Triangle, 80.0f);
    double time = 0.0;
    float sum = 0.0f;
    test::AllocationScope scope;
    for (const Waveform waveform : {Waveform::Sine, Waveform::Square, Waveform::Saw, Waveform::Triangle,
                                    Waveform::Ring, Waveform::Noise}) {
        osc.waveform = waveform;
        for (int i = 0; i < 4410; ++i) {
            osc.frequency = 80.0f + static_cast<float>(i % 100);
            sum += std::fabs(osc.tick(time));
            time += 1.0 / kRate;
        }
    }
    EXPECT_EQ(scope.allocations(), 0u);
    EXPECT_GT(sum, 0.0f);
}

// MorphOsc

std::vector<float> render_morph(MorphOsc& osc, std::size_t frames, float frequency, float morph, float note,
                                float gate) {
    std::vector<float> out(frames);
    for (auto& sample : out) {
        sample = osc.tick(frequency, morph, note, gate);
    }
    return out;
}

TEST(MorphOsc, RingEndIsTheToneTimesA190HzSine) {
    MorphOsc osc(kRateF);
    const auto out = render_morph(osc, 44100, 1000.0f, -1.0f, 60.0f, 50.0f);
    // 0.25 sin(a) sin(b): two components of 0.125 at f ± 190 Hz and no noise.
    EXPECT_NEAR(goertzel_amplitude(out, 810.0, kRate), 0.125, 0.002);
    EXPECT_NEAR(goertzel_amplitude(out, 1190.0, kRate), 0.125, 0.002);
    EXPECT_LE(test::peak(out), 0.25 + 1e-6);
}

TEST(MorphOsc, CentreIsNoisePlusTriangle) {
    MorphOsc osc(kRateF);
    const auto out = render_morph(osc, 44100, 300.0f, 0.0f, 60.0f, 50.0f);
    // Half a unit triangle: fundamental 0.5 × 8/π².
    EXPECT_NEAR(goertzel_amplitude(out, 300.0, kRate), 0.5 * 8.0 / (kPi * kPi), 0.02);
    EXPECT_LT(goertzel_amplitude(out, 1000.0, kRate), 0.02);
}

TEST(MorphOsc, GateSwitchesTheQuietSine) {
    // At morph 1 the output is the smoothed noise, plus 0.2 × sine of the tone below gate 99.
    MorphOsc with_sine(kRateF);
    MorphOsc without_sine(kRateF);
    const auto a = render_morph(with_sine, 44100, 440.0f, 1.0f, 72.0f, 50.0f);
    const auto b = render_morph(without_sine, 44100, 440.0f, 1.0f, 72.0f, 99.0f);
    std::vector<float> difference(a.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        difference[i] = a[i] - b[i];
    }
    EXPECT_NEAR(zero_crossing_frequency(difference, kRate), 440.0, 0.5);
    EXPECT_NEAR(test::peak(difference), 0.2, 1e-3);
    EXPECT_LT(goertzel_amplitude(b, 440.0, kRate), 0.01);
}

TEST(MorphOsc, HeldNoiseChangesAtTheNoteRate) {
    for (const float note : {45.0f, 69.0f, 93.0f}) {
        MorphOsc osc(kRateF);
        int draws = 0;
        float last = osc.noise_next;
        for (int i = 0; i < 44100; ++i) {
            osc.tick(200.0f, 1.0f, note, 100.0f);
            if (osc.noise_next != last) {
                ++draws;
                last = osc.noise_next;
            }
        }
        const double rate = 440.0 * std::pow(2.0, (note - 69.0) / 12.0);
        EXPECT_NEAR(draws, rate, 2.0) << note;
    }
}

TEST(MorphOsc, ResetRepeatsTheSameSound) {
    MorphOsc osc(kRateF);
    const auto first = render_morph(osc, 4410, 250.0f, 0.3f, 80.0f, 20.0f);
    osc.reset();
    const auto second = render_morph(osc, 4410, 250.0f, 0.3f, 80.0f, 20.0f);
    EXPECT_EQ(first, second);
    EXPECT_TRUE(test::all_finite(first));
}

TEST(MorphOsc, NonFiniteArgumentsCountAsZero) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    MorphOsc osc(kRateF);
    const auto out = render_morph(osc, 1000, nan, nan, nan, nan);
    EXPECT_TRUE(test::all_finite(out));
    MorphOsc reference(kRateF);
    EXPECT_EQ(out, render_morph(reference, 1000, 0.0f, 0.0f, 0.0f, 0.0f));
}

}  // namespace
}  // namespace velmo::dsp
