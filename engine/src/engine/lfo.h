#pragma once

// A low-frequency oscillator: a sine that runs at a free rate in Hz or at a rate synced to the tempo (one
// cycle per 16 beats down to one per eighth of a beat), scaled by a depth and moved by an offset. The
// instrument-level engine names the instrument and parameter it modulates; the C interface's engine object
// reaches its targets through routes instead and leaves both names empty.
//
// Threads: a plain record, used by one thread at a time (the render thread while an engine plays).

#include <array>
#include <cstdint>
#include <string>
#include <variant>

namespace velmo::engine {

// Beats per LFO cycle for the synced timing indices 0…7.
inline constexpr std::array<float, 8> kBeatsPerCycle = {16.0f, 8.0f, 4.0f, 2.0f, 1.0f, 0.5f, 0.25f, 0.125f};
inline constexpr std::uint8_t kMaxTiming = 7;

// A rate tied to the tempo: timing index 0…7 (larger indices count as 7).
struct SyncedRate {
    std::uint8_t timing = 4;

    bool operator==(const SyncedRate&) const = default;
};

// A rate in cycles per second.
struct FreeRate {
    float hz = 1.0f;

    bool operator==(const FreeRate&) const = default;
};

using LfoRate = std::variant<SyncedRate, FreeRate>;

struct Lfo {
    // Instrument and parameter names; empty = none.
    std::string target;
    std::string parameter;
    LfoRate rate = SyncedRate{};
    float tempo = 120.0f;  // BPM, for a synced rate
    float phase = 0.0f;    // 0 ≤ phase < 1
    float sample_rate = 44100.0f;
    float depth = 1.0f;  // scale of the output (the C interface calls it amount)
    float offset = 0.0f;

    // Phase 0, depth 1, offset 0, no target.
    static Lfo synced(std::uint8_t timing, float tempo, float sample_rate);
    static Lfo free(float hz, float sample_rate);

    // Cycles per second: tempo / 60 / beats per cycle when synced, else the free rate.
    float rate_hz() const noexcept;
    // sin(2π × phase) × depth + offset with the phase before advancing, then the phase advances by one sample
    // (rate / sample rate) and wraps below 1. Thread: the owner's. Real-time safe.
    float next() noexcept;
    // The phase step of next() alone, for an LFO whose value nobody reads. Thread: the owner's. Real-time
    // safe.
    void advance() noexcept;
    // Whether both a target and a parameter are named.
    bool has_target() const noexcept { return !target.empty() && !parameter.empty(); }
};

}  // namespace velmo::engine
