#pragma once

// Smoothed parameters handled many samples at a time: whether a whole set rests, and a smoother advanced by
// a run of samples in which nothing reads it. Both give exactly what ticking sample by sample gives, so a
// caller may skip whatever cannot sound without changing a single sample.
//
// Thread: render (the ticking thread). Real-time safe.

#include <cstddef>
#include <span>

#include "dsp/smoother.h"

namespace velmo::dsp {

// Whether no smoother of the set glides: a tick of each would change nothing.
inline bool all_settled(std::span<const SmoothedParam> parameters) noexcept {
    for (const SmoothedParam& parameter : parameters) {
        if (!parameter.settled()) {
            return false;
        }
    }
    return true;
}

// As `samples` ticks whose values nobody reads. A settled smoother stays where it is, so the glide stops
// costing work as soon as it lands.
inline void advance(SmoothedParam& parameter, std::size_t samples) noexcept {
    for (std::size_t i = 0; i < samples && !parameter.settled(); ++i) {
        parameter.tick();
    }
}

}  // namespace velmo::dsp
