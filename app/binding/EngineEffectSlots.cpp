/*
 * Translates an effect's kind and its settings into the numbers the engine takes: a slot, an
 * effect id and a list of parameter index and value pairs. An effect that is switched off still
 * yields parameters, a neutral set in place of its own settings.
 */
#include "binding/EngineEffectSlots.h"

namespace velmo::binding {

using model::ChannelEffect;
using model::EffectKind;

// The slot is the enumerator's own value, so reordering EffectKind moves effects to other slots.
int effectSlot(EffectKind kind) {
    return static_cast<int>(kind);
}

std::uint32_t engineEffectId(EffectKind kind) {
    switch (kind) {
        case EffectKind::lowPass:
            return 0;
        case EffectKind::saturation:
            return 2;
        case EffectKind::delay:
            return 1;
        case EffectKind::reverb:
            return 6;
    }
    return 0;
}

std::vector<EffectParameter> effectParameters(EffectKind kind, double first, double second, double mix) {
    const auto f = [](double value) { return static_cast<float>(value); };
    switch (kind) {
        case EffectKind::lowPass:
            return {{0, f(20.0 + first * 19980.0)}, {1, f(second * 0.95)}};
        case EffectKind::saturation:
            return {{0, f(first)}, {2, f(mix)}};
        case EffectKind::delay:
            return {{0, f(first * 8.0)}, {1, f(second * 0.95)}, {2, f(mix)}};
        case EffectKind::reverb:
            return {{0, f(first)}, {2, f(second)}, {1, f(mix)}};
    }
    return {};
}

std::vector<EffectParameter> neutralEffectParameters(EffectKind kind) {
    switch (kind) {
        case EffectKind::lowPass:
            // The same values an enabled low pass gets from `first` 1 and `second` 0; the other
            // kinds are neutralised by a mix of 0 alone.
            return {{0, 20000.0f}, {1, 0.0f}};
        case EffectKind::saturation:
            return {{2, 0.0f}};
        case EffectKind::delay:
            return {{2, 0.0f}};
        case EffectKind::reverb:
            return {{1, 0.0f}};
    }
    return {};
}

std::vector<EffectParameter> slotParameters(const ChannelEffect& effect) {
    return effect.enabled ? effectParameters(effect.kind, effect.first, effect.second, effect.mix)
                          : neutralEffectParameters(effect.kind);
}

}  // namespace velmo::binding
