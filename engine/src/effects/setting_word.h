#pragma once

// A kernel setting written by a control thread while the render thread reads it once per sample.

#include <cmath>

#include "dsp/relaxed_value.h"

namespace velmo::effects {

template <typename T>
using SettingWord = dsp::RelaxedValue<T>;

// Stores value clamped to low…high. A NaN is refused and leaves the setting as it was: its sound would be the
// same (a smoother never takes a NaN target), but a getter would otherwise report NaN back to the caller.
inline void store_clamped(SettingWord<float>& setting, float value, float low, float high) noexcept {
    if (std::isnan(value)) {
        return;
    }
    setting.store(std::fmin(std::fmax(value, low), high));
}

}  // namespace velmo::effects
