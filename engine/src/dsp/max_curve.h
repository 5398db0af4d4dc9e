#pragma once

// Breakpoint envelope whose segments bend by an exponential curve, evaluated from absolute host time.

#include <cstddef>
#include <span>
#include <vector>

namespace velmo::dsp {

// The curve shape from 0 to 1 at `position` (clamped to 0…1): `curve` 0 is linear, positive values start
// slowly and end fast, negative values mirror that. Computed in double precision; a curve that is not
// finite, or whose exponential overflows, gives the linear value.
float max_curve(float position, float curve);

struct MaxCurvePoint {
    float value;     // level reached at the end of the segment
    float duration;  // seconds (milliseconds where an operation says so)
    float curve;     // shape of the segment, see max_curve
};

class MaxCurveEnvelope {
public:
    std::vector<MaxCurvePoint> points;  // durations in seconds
    std::size_t index = 0;              // the breakpoint being approached
    double segment_start = 0.0;         // host time the current segment began
    double trigger_time = 0.0;
    float previous = 0.0f;  // value at the start of the current segment
    float current = 0.0f;   // last value produced
    bool active = false;

    MaxCurveEnvelope() = default;
    // Takes over the list (durations in milliseconds) and converts its durations to seconds in place. A
    // duration that is negative or NaN becomes 0, so its segment completes at once without moving later
    // segments in time.
    // Thread: control side (it owns a heap list).
    explicit MaxCurveEnvelope(std::vector<MaxCurvePoint> points_in_milliseconds);

    // Installs a new list (durations in milliseconds) by copying it into the storage already held. Refuses
    // (returns false, nothing changed) a list longer than that storage, so it never allocates.
    // Thread: the owner's (render) thread. Real-time safe.
    bool replace_points(std::span<const MaxCurvePoint> points_in_milliseconds);

    // Starts from value 0 at the first breakpoint.
    // Thread: the owner's (render) thread. Real-time safe.
    void strike(double time);

    // The value at host time `time`; holds the last value once the last breakpoint has been reached.
    // Thread: the owner's (render) thread. Real-time safe.
    float get_value(double time);
};

}  // namespace velmo::dsp
