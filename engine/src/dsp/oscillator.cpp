#include "dsp/oscillator.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>
#include <stdexcept>

#include "dsp/numeric.h"
#include "dsp/sip_hash.h"

namespace velmo::dsp {
namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr double kPiSquared = 9.869604401089358618834;

// Below about 5 Hz (at 44.1 kHz) the harmonic count up to Nyquist runs into the thousands; the harmonics past
// this one add less than 1e-4 to a triangle, so the series stops here and the render thread's cost stays
// bounded even for a zero frequency.
constexpr std::int32_t kHighestTriangleHarmonic = 4095;

// x mod 1 as a truncated remainder (keeps the sign of x). Equal in value to std::fmod(x, 1.0) for every x,
// since trunc(x) is exact and so is the subtraction (Sterbenz), but without fmod's slow library call.
double remainder_of_one(double x) {
    return x - std::trunc(x);
}

// Polynomial band-limited step: the correction that rounds off a unit jump at phase 0 over one sample on
// either side.
double blep(double phase, double dt) {
    if (!(dt > 0.0)) {
        return 0.0;
    }
    if (phase < dt) {
        const double u = phase / dt;
        return 2.0 * u - u * u - 1.0;
    }
    if (phase > 1.0 - dt) {
        const double u = (phase - 1.0) / dt;
        return u * u + 2.0 * u + 1.0;
    }
    return 0.0;
}

// 1 / k² for the odd harmonics k = 1, 3, …, kHighestTriangleHarmonic, so the series needs no division.
constexpr std::size_t kOddHarmonicCount = (kHighestTriangleHarmonic + 1) / 2;
constexpr std::array<double, kOddHarmonicCount> kInverseOddSquares = [] {
    std::array<double, kOddHarmonicCount> table{};
    for (std::size_t i = 0; i < table.size(); ++i) {
        const double k = static_cast<double>(2 * i + 1);
        table[i] = 1.0 / (k * k);
    }
    return table;
}();

// The triangle of the naive table as its Fourier series, −(8/π²) Σ cos(2πkp)/k² over odd k, so it follows
// the naive shape (−1 at phase 0, +1 at phase 0.5). Harmonics stop at Nyquist and fade out above 0.75 of it.
double additive_triangle(double phase, double frequency, double rate) {
    const double half_rate = 0.5 * rate;
    const std::int32_t band_limit = dsp::saturating_cast<std::int32_t>(std::floor(half_rate / frequency));
    if (band_limit <= 0) {
        return 0.0;
    }
    std::int32_t last = band_limit < kHighestTriangleHarmonic ? band_limit : kHighestTriangleHarmonic;
    if (last % 2 == 0) {
        --last;
    }
    // The series stops at the first harmonic above Nyquist (rounding can put the top one just above it).
    while (last >= 1 && frequency * last > half_rate) {
        last -= 2;
    }
    const double ratio_step = frequency / half_rate;  // a harmonic's fraction of Nyquist, per k
    const auto term = [&](std::int32_t k, double cosine) {
        const double ratio = ratio_step * k;
        double weight = kInverseOddSquares[static_cast<std::size_t>(k / 2)];
        if (ratio > 0.75) {
            const double over = (ratio - 0.75) * 4.0;
            weight *= 1.0 - over * over;
        }
        return weight * cosine;
    };

    // cos(kθ) by two interleaved recurrences cos((k+4)θ) = 2 cos(4θ) cos(kθ) − cos((k−4)θ), one for
    // k = 1, 5, 9, … and one for k = 3, 7, 11, …: two independent chains run twice as fast as one.
    const double theta = kTwoPi * phase;
    const double cos_1 = std::cos(theta);
    const double cos_2 = 2.0 * cos_1 * cos_1 - 1.0;
    const double cos_3 = (2.0 * cos_2 - 1.0) * cos_1;  // 4c³ − 3c
    const double twice_cos_4 = 2.0 * (2.0 * cos_2 * cos_2 - 1.0);
    double a_previous = cos_3;  // cos(−3θ)
    double a = cos_1;
    double b_previous = cos_1;  // cos(−θ)
    double b = cos_3;
    double sum_a = 0.0;
    double sum_b = 0.0;
    std::int32_t k = 1;
    for (; k + 2 <= last; k += 4) {
        sum_a += term(k, a);
        sum_b += term(k + 2, b);
        const double a_next = twice_cos_4 * a - a_previous;
        const double b_next = twice_cos_4 * b - b_previous;
        a_previous = a;
        a = a_next;
        b_previous = b;
        b = b_next;
    }
    if (k <= last) {
        sum_a += term(k, a);
    }
    return -8.0 / kPiSquared * (sum_a + sum_b);
}

}  // namespace

Oscillator::Oscillator(float rate, float tone_frequency)
    : sample_rate(rate), frequency(tone_frequency), mod_frequency(tone_frequency * 0.5f) {
    if (!std::isfinite(rate) || rate <= 0.0f) {
        throw std::invalid_argument("Oscillator needs a finite, positive sample rate");
    }
}

void Oscillator::set_volume(float value) {
    volume = std::isnan(value) ? 0.0f : std::fmin(std::fmax(value, 0.0f), 1.0f);
}

void Oscillator::PhaseTrack::restart(float new_frequency) {
    anchor_phase = 0.0;
    anchor_elapsed = 0.0;
    frequency = new_frequency;
}

void Oscillator::PhaseTrack::follow(float new_frequency, double at_elapsed, double rate) {
    if (new_frequency == frequency) {
        return;
    }
    // Close the stretch run at the old frequency, then run on from there at the new one.
    anchor_phase = at(at_elapsed, rate);
    anchor_elapsed = at_elapsed;
    frequency = new_frequency;
}

double Oscillator::PhaseTrack::at(double at_elapsed, double rate) const {
    // Truncated remainder: keeps the sign of its dividend.
    return remainder_of_one(anchor_phase + (at_elapsed - anchor_elapsed) * frequency / rate);
}

float Oscillator::tick(double time) {
    if (!enabled) {
        return 0.0f;
    }
    const double rate = sample_rate;
    // Computed in double and rounded once, so whole sample counts stay whole (the noise indexes by them).
    elapsed = envelope.active ? static_cast<float>((time - envelope.trigger_time) * rate) : 0.0f;
    const double n = elapsed;
    const float tone_frequency = dsp::finite_or_zero(frequency);
    const float second_frequency = dsp::finite_or_zero(mod_frequency);

    const bool restarted = !envelope.active || !phase_running_ || envelope.trigger_time != phase_origin_ ||
                           n < previous_elapsed_;
    if (restarted) {
        tone_.restart(tone_frequency);
        mod_tone_.restart(second_frequency);
        phase_origin_ = envelope.trigger_time;
        previous_elapsed_ = 0.0;
        phase_running_ = envelope.active;
    } else {
        tone_.follow(tone_frequency, previous_elapsed_, rate);
        mod_tone_.follow(second_frequency, previous_elapsed_, rate);
    }
    previous_elapsed_ = n;

    const double phase = tone_.at(n, rate);
    const double mod_phase = waveform == Waveform::Ring ? mod_tone_.at(n, rate) : 0.0;
    const float w = static_cast<float>(waveform_value(phase, mod_phase, tone_frequency));
    return envelope.get_amplitude(time) * w * volume;
}

double Oscillator::waveform_value(double phase, double mod_phase, float tone_frequency) const {
    const double rate = sample_rate;
    const double dt = tone_frequency / rate;
    switch (waveform) {
        case Waveform::Sine:
            return std::sin(kTwoPi * phase);
        case Waveform::Square: {
            const double naive = phase < 0.5 ? 1.0 : -1.0;
            if (!band_limited) {
                return naive;
            }
            return naive + blep(phase, dt) - blep(remainder_of_one(phase + 0.5), dt);
        }
        case Waveform::Saw: {
            const double naive = 2.0 * phase - 1.0;
            return band_limited ? naive - blep(phase, dt) : naive;
        }
        case Waveform::Triangle: {
            if (band_limited) {
                return additive_triangle(phase, tone_frequency, rate);
            }
            const float p = static_cast<float>(phase);
            return p < 0.5f ? 4.0f * p - 1.0f : 3.0f - 4.0f * p;
        }
        case Waveform::Ring:
            return std::sin(kTwoPi * phase) * std::sin(kTwoPi * mod_phase);
        case Waveform::Noise:
            return dsp::to_bipolar(dsp::hash_u64(dsp::saturating_cast<std::uint64_t>(elapsed)));
    }
    return 0.0;  // a waveform value outside 0…5 is silent
}

}  // namespace velmo::dsp
