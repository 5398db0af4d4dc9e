#pragma once

// A parameter mapping that calls its (transcendental) function only when the input changes. Smoothed
// parameters rest most of the time, so a per-sample exp, pow or tan of a resting value costs one compare;
// the result is bit for bit what calling the function would give.

#include <limits>

namespace velmo::instruments {

class CachedMapping {
public:
    using Function = float (*)(float);

    explicit CachedMapping(Function function) : function_(function) {}

    // Thread: the owner's (render) thread. Real-time safe.
    float operator()(float input) {
        // NaN never compares equal, so it is mapped afresh every time, as the function alone would.
        if (!(input == input_)) {
            input_ = input;
            output_ = function_(input);
        }
        return output_;
    }

private:
    Function function_;
    float input_ = std::numeric_limits<float>::quiet_NaN();
    float output_ = 0.0f;
};

}  // namespace velmo::instruments
