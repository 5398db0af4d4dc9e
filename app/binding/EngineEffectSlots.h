#pragma once

// The one mapping of a track's effects onto the engine's effect slots: which slot and engine effect each kind
// takes, and the parameters it is sent. The live audio host and the stem renderer both install effects
// through it, so a stem sounds like the track it was rendered from.

#include <cstdint>
#include <utility>
#include <vector>

#include "model/ChannelEffect.h"

namespace velmo::binding {

using EffectParameter = std::pair<std::uint32_t, float>;

// The slot an effect kind occupies on every channel, and the engine effect installed there.
int effectSlot(model::EffectKind kind);
std::uint32_t engineEffectId(model::EffectKind kind);
// The engine parameters of an enabled effect, in the order they are sent.
std::vector<EffectParameter> effectParameters(model::EffectKind kind, double first, double second,
                                              double mix);
// The parameters that make a slot pass its input through unchanged.
std::vector<EffectParameter> neutralEffectParameters(model::EffectKind kind);
// What a slot receives for an effect: its parameters when enabled, else the neutral row.
std::vector<EffectParameter> slotParameters(const model::ChannelEffect& effect);

}  // namespace velmo::binding
