/*
 * Builds the default effect chains and converts the low-pass cutoff between control travel and its
 * stored value, each conversion undoing the other within 0…1.
 */
#include "model/ChannelEffect.h"

#include <algorithm>
#include <cmath>

namespace velmo::model {

QVector<ChannelEffect> defaultEffectChain() {
    QVector<ChannelEffect> chain;
    for (const EffectKind kind : allCases<EffectKind>()) {
        chain.append(ChannelEffect{kind, false, 0.5, 0.5, 0.25});
    }
    return chain;
}

TrackEffectTable defaultEffects() {
    TrackEffectTable effects;
    for (const TrackID track : allCases<TrackID>()) {
        effects.insert(track, defaultEffectChain());
    }
    return effects;
}

namespace {

// The low-pass `first` spans 20 Hz to 20 kHz, a ratio of 1000.
constexpr double kLowPassSpan = 1000.0;

// NaN is handled first because std::clamp would return it unchanged.
double unitClamped(double value) {
    return std::isnan(value) ? 0.0 : std::clamp(value, 0.0, 1.0);
}

}  // namespace

// Travel 0.5 gives (31.62 − 1) / 999 ≈ 0.031, about 632 Hz.
double lowPassFirstForTravel(double travel) {
    // cutoff = 20 + first × 19,980 = 20 × 1000^t, so first = (1000^t − 1) / 999.
    return (std::pow(kLowPassSpan, unitClamped(travel)) - 1.0) / (kLowPassSpan - 1.0);
}

double lowPassTravelForFirst(double first) {
    return std::log1p(unitClamped(first) * (kLowPassSpan - 1.0)) / std::log(kLowPassSpan);
}

}  // namespace velmo::model
