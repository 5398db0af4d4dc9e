#pragma once

// The band-limited sawtooth and square that the bass and chord voices crossfade between. The polynomial
// step correction rounds off each jump over one phase increment, which keeps the aliasing of a plain
// sawtooth out of the audible band at bass and chord pitches for the price of a few multiplies.

namespace velmo::instruments {

// Correction at phase t (0 ≤ t < 1) for a waveform that jumps at phase 0, with increment dt per sample.
inline double blep(double t, double dt) {
    if (t < dt) {
        const double x = t / dt;
        return 2.0 * x - x * x - 1.0;
    }
    if (t > 1.0 - dt) {
        const double x = (t - 1.0) / dt;
        return x * x + 2.0 * x + 1.0;
    }
    return 0.0;
}

// (1 − shape) × sawtooth + shape × square at phase p, both band-limited, computed in double precision.
inline double saw_square(double p, double dt, double shape) {
    const double saw = (2.0 * p - 1.0) - blep(p, dt);
    double q = p + 0.5;
    if (q >= 1.0) {
        q -= 1.0;
    }
    const double square = (p < 0.5 ? 1.0 : -1.0) + blep(p, dt) - blep(q, dt);
    return (1.0 - shape) * saw + shape * square;
}

}  // namespace velmo::instruments
