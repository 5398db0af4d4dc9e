#pragma once

// Every track has the same four effects in the same order: low-pass, saturation, delay and reverb. This is
// the description of one track's effects as the session holds them; how they map onto the engine's effect
// slots is the engine binding's job.

#include <QMap>
#include <QVector>

#include <array>
#include <utility>

#include "model/RawValueEnum.h"
#include "model/SessionEnums.h"

namespace velmo::model {

enum class EffectKind { lowPass, saturation, delay, reverb };

template <>
struct RawValueTable<EffectKind> {
    static constexpr std::array<std::pair<EffectKind, const char*>, 4> cases{{
        {EffectKind::lowPass, "lowPass"},
        {EffectKind::saturation, "saturation"},
        {EffectKind::delay, "delay"},
        {EffectKind::reverb, "reverb"},
    }};
};

struct ChannelEffect {
    EffectKind kind = EffectKind::lowPass;
    bool enabled = false;
    double first = 0.5;
    double second = 0.5;
    double mix = 0.25;

    friend bool operator==(const ChannelEffect&, const ChannelEffect&) = default;
};

// Every track's effect chain, by track.
using TrackEffectTable = QMap<TrackID, QVector<ChannelEffect>>;

// A new track's chain: the four kinds in slot order, all disabled, first 0.5, second 0.5, mix 0.25.
QVector<ChannelEffect> defaultEffectChain();
TrackEffectTable defaultEffects();

// The low-pass cutoff control's travel is perceptual: travel t in 0…1 sets the cutoff 20 Hz × 1000^t, so each
// tenth of the travel is a third of a decade and the middle is about 630 Hz. The low-pass `first` is linear
// in hertz (20 Hz at 0, 20 kHz at 1); these convert between the two, clamping to 0…1.
double lowPassFirstForTravel(double travel);
double lowPassTravelForFirst(double first);

}  // namespace velmo::model
