/*
 * Maps a position within a segment onto an exponential bend and runs a breakpoint envelope on that
 * mapping. strike sets the time origin and level 0; get_value then walks forward from the stored
 * index and never steps back, so it expects times that do not decrease. Durations are converted on
 * entry, so the walk can compare them with host time directly.
 */
#include "dsp/max_curve.h"

#include <cmath>

namespace velmo::dsp {
namespace {

float duration_in_seconds(float milliseconds) {
    // `!(x > 0)` also catches NaN: such a segment completes immediately.
    return milliseconds > 0.0f ? milliseconds / 1000.0f : 0.0f;
}

}  // namespace

float max_curve(float position, float curve) {
    const double p =
        std::isnan(position) ? 0.0 : std::fmin(std::fmax(static_cast<double>(position), 0.0), 1.0);
    if (!std::isfinite(curve)) {
        return static_cast<float>(p);
    }
    const double c = curve;
    if (std::fabs(c) < 1e-6) {
        return static_cast<float>(p);
    }
    // k grows with |c| and reaches 1 near |c| = 1.049, where s changes sign and the shape flips.
    const double k = 0.91 * std::pow((std::fabs(c) + 1e-20) * 1.2, 0.41);
    // For curve 0.5, k is about 0.738 and s about 2.82, so position 0.5 gives about 0.20; curve
    // −0.5 mirrors that to about 0.80.
    const double s = k / (1.0 - k);
    if (std::fabs(s) < 1e-6) {
        return static_cast<float>(p);
    }
    double shaped;
    if (c >= 0.0) {
        shaped = std::expm1(p * s) / std::expm1(s);
    } else {
        shaped = 1.0 - std::expm1((1.0 - p) * s) / std::expm1(s);
    }
    // Close to |c| = 1.049 the exponentials overflow even in double precision.
    if (!std::isfinite(shaped)) {
        return static_cast<float>(p);
    }
    return static_cast<float>(shaped);
}

MaxCurveEnvelope::MaxCurveEnvelope(std::vector<MaxCurvePoint> points_in_milliseconds)
    : points(std::move(points_in_milliseconds)) {
    for (auto& point : points) {
        point.duration = duration_in_seconds(point.duration);
    }
}

bool MaxCurveEnvelope::replace_points(std::span<const MaxCurvePoint> points_in_milliseconds) {
    if (points_in_milliseconds.size() > points.capacity()) {
        return false;
    }
    points.resize(points_in_milliseconds.size());
    for (std::size_t i = 0; i < points_in_milliseconds.size(); ++i) {
        points[i] = points_in_milliseconds[i];
        points[i].duration = duration_in_seconds(points[i].duration);
    }
    // A shorter list can leave index past its end: index 3 with two new points becomes 2, and an
    // active envelope then ends at its current level on the next get_value.
    if (index > points.size()) {
        index = points.size();
    }
    return true;
}

void MaxCurveEnvelope::strike(double time) {
    segment_start = time;
    trigger_time = time;
    index = 0;
    previous = 0.0f;
    current = 0.0f;
    active = true;
}

float MaxCurveEnvelope::get_value(double time) {
    if (!active) {
        return current;
    }
    while (index < points.size()) {
        const MaxCurvePoint& point = points[index];
        const float in_segment = static_cast<float>(time - segment_start);
        if (in_segment >= point.duration) {
            // Several short segments may complete within one call.
            previous = point.value;
            current = point.value;
            // Advances by the segment's own duration, not to `time`, so late calls add no drift:
            // with segments of 10 and 20 ms, a call 15 ms after the strike enters the second at
            // position 0.25.
            segment_start += point.duration;
            ++index;
            continue;
        }
        const float position = point.duration > 0.0f ? in_segment / point.duration : 1.0f;
        current = previous + (point.value - previous) * max_curve(position, point.curve);
        return current;
    }
    active = false;
    return current;
}

}  // namespace velmo::dsp
