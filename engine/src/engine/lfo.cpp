#include "engine/lfo.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace velmo::engine {
namespace {

constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;

}  // namespace

Lfo Lfo::synced(std::uint8_t timing, float tempo, float sample_rate) {
    Lfo lfo;
    lfo.rate = SyncedRate{timing};
    lfo.tempo = tempo;
    lfo.sample_rate = sample_rate;
    return lfo;
}

Lfo Lfo::free(float hz, float sample_rate) {
    Lfo lfo;
    lfo.rate = FreeRate{hz};
    lfo.sample_rate = sample_rate;
    return lfo;
}

float Lfo::rate_hz() const noexcept {
    if (const auto* synced = std::get_if<SyncedRate>(&rate)) {
        const std::uint8_t timing = std::min(synced->timing, kMaxTiming);
        return tempo / 60.0f / kBeatsPerCycle[timing];
    }
    return std::get<FreeRate>(rate).hz;
}

float Lfo::next() noexcept {
    const float value = std::sin(kTwoPi * phase) * depth + offset;
    advance();
    return value;
}

void Lfo::advance() noexcept {
    float advanced = phase + rate_hz() / sample_rate;
    if (advanced >= 1.0f) {
        advanced -= 1.0f;
    }
    // Only a rate beyond the sample rate, a negative rate or a non-finite setting gets here: fold the phase
    // back into one cycle rather than let it grow without bound or stay poisoned.
    if (!(advanced >= 0.0f && advanced < 1.0f)) {
        advanced = std::isfinite(advanced) ? advanced - std::floor(advanced) : 0.0f;
        if (!(advanced < 1.0f)) {
            advanced = 0.0f;
        }
    }
    phase = advanced;
}

}  // namespace velmo::engine
