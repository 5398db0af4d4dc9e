#pragma once

// Every track has the same four effects in the same order: low-pass, saturation, delay and reverb. This is
// the application's description of them and the one mapping onto engine effect slots, shared by the live
// audio host and the stem renderer.

#include <QMap>
#include <QVector>

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "model/RawValueEnum.h"
#include "model/SessionEnums.h"

namespace velmo::playback {

enum class EffectKind { lowPass, saturation, delay, reverb };

}  // namespace velmo::playback

template <>
struct velmo::model::RawValueTable<velmo::playback::EffectKind> {
    using EffectKind = velmo::playback::EffectKind;
    static constexpr std::array<std::pair<EffectKind, const char*>, 4> cases{{
        {EffectKind::lowPass, "lowPass"},
        {EffectKind::saturation, "saturation"},
        {EffectKind::delay, "delay"},
        {EffectKind::reverb, "reverb"},
    }};
};

namespace velmo::playback {

struct ChannelEffect {
    EffectKind kind = EffectKind::lowPass;
    bool enabled = false;
    double first = 0.5;
    double second = 0.5;
    double mix = 0.25;

    friend bool operator==(const ChannelEffect&, const ChannelEffect&) = default;
};

using EffectParameter = std::pair<std::uint32_t, float>;

// The slot an effect kind occupies on every channel, and the engine effect installed there.
int effectSlot(EffectKind kind);
std::uint32_t engineEffectId(EffectKind kind);
// The engine parameters of an enabled effect, in the order they are sent.
std::vector<EffectParameter> effectParameters(EffectKind kind, double first, double second, double mix);
// The parameters that make a slot pass its input through unchanged.
std::vector<EffectParameter> neutralEffectParameters(EffectKind kind);
// What a slot receives for an effect: its parameters when enabled, else the neutral row.
std::vector<EffectParameter> slotParameters(const ChannelEffect& effect);

// A new track's chain: the four kinds in slot order, all disabled, first 0.5, second 0.5, mix 0.25.
QVector<ChannelEffect> defaultEffectChain();
QMap<model::TrackID, QVector<ChannelEffect>> defaultEffects();

}  // namespace velmo::playback
