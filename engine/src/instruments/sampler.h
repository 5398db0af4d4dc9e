#pragma once

// A rack of 16 sample slots played by 32 voices at each slot's own sample rate, with linear interpolation
// and short linear fades, plus a 16-step pattern (an embedded step sequencer whose step notes hold slot
// numbers) whose start can wait for a beat.
//
// Buffers and threads: a slot owns its buffer through a shared reference; voices only borrow the buffer of
// the slot they were started from, and replacing or clearing a slot silences those voices first. So the
// render thread never drops the last reference to sample memory: set_buffer and clear_slot hand the buffer
// that leaves the slot back to the caller, who retires it on the control side.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "dsp/stereo_frame.h"
#include "instruments/sequencer.h"

namespace velmo::instruments {

struct SamplerBufferResult;

// Immutable mono or interleaved stereo float audio: at least one frame, every sample finite, the rate finite
// and above 0.
class SamplerBuffer {
public:
    // Checks, in order: channels other than 1 or 2, zero frames or a rate that is not finite and above 0
    // ("invalid sampler buffer format"); frames × channels overflowing ("sampler buffer is too large"); a
    // sample count other than frames × channels or a sample that is not finite ("invalid sampler buffer
    // samples"). Copies the samples. Thread: control (allocates).
    static SamplerBufferResult from_interleaved(std::span<const float> samples, std::uint64_t frames,
                                                std::uint32_t channels, float sample_rate);

    std::span<const float> samples() const { return samples_; }
    std::size_t frames() const { return frames_; }
    std::uint32_t channels() const { return channels_; }
    float sample_rate() const { return sample_rate_; }

private:
    SamplerBuffer(std::vector<float> samples, std::size_t frames, std::uint32_t channels, float sample_rate)
        : samples_(std::move(samples)), frames_(frames), channels_(channels), sample_rate_(sample_rate) {}

    std::vector<float> samples_;
    std::size_t frames_;
    std::uint32_t channels_;
    float sample_rate_;
};

using SharedSamplerBuffer = std::shared_ptr<const SamplerBuffer>;

// A built buffer, or the text that says why the samples were refused.
struct SamplerBufferResult {
    SharedSamplerBuffer buffer;
    std::string error;

    bool ok() const { return buffer != nullptr; }
};

inline constexpr std::uint32_t kSlotCount = 16;
inline constexpr std::size_t kSamplerVoiceCount = 32;
inline constexpr std::uint32_t kStepCount = 16;

struct SamplerVoice {
    // The buffer it plays, borrowed from its slot; null = idle.
    const SamplerBuffer* buffer = nullptr;
    std::uint32_t slot = 0;
    double position = 0.0;  // read position in buffer frames
    double rate = 1.0;      // buffer frames per output sample
    std::uint64_t start_order = 0;
    float velocity = 0.0f;

    bool sounding() const { return buffer != nullptr; }
};

// A pattern step as the rack reports it.
struct SamplerStep {
    std::uint32_t slot = 0;  // the step's note; 0 when it has none
    std::uint8_t active = 0;
    float velocity = 0.0f;

    friend bool operator==(const SamplerStep&, const SamplerStep&) = default;
};

// The step set_step stores for these arguments: the velocity clamped to 0…1 (NaN to 0). The engine's control
// side keeps its own copy of a rack's pattern with it.
SamplerStep make_step(std::uint8_t active, std::uint32_t slot, float velocity);

// A step that fired: the slot to play and its velocity.
struct SamplerHit {
    std::uint32_t slot = 0;
    float velocity = 0.0f;

    friend bool operator==(const SamplerHit&, const SamplerHit&) = default;
};

class SamplerRack {
public:
    // 16 empty slots, 32 idle voices, a stopped pattern of 16 inactive steps in a sequencer named after the
    // rack. Throws std::invalid_argument when the tempo or rate is not finite and positive.
    // Thread: control (allocates).
    SamplerRack(std::string name, float sample_rate, float bpm);

    // Slot 0…15: installs `buffer` (not null), silences the voices playing that slot and hands the slot's
    // previous buffer (possibly none) back in `buffer`; true. Another slot or a null buffer: false, `buffer`
    // is left with the caller. Thread: render (through the engine's hand-over). Real-time safe: frees
    // nothing.
    bool set_buffer(std::uint32_t slot, SharedSamplerBuffer& buffer);
    // Slot 0…15: empties it and silences its voices; returns the removed buffer for the caller to retire.
    // Thread: render. Real-time safe: frees nothing.
    [[nodiscard]] SharedSamplerBuffer clear_slot(std::uint32_t slot);

    // Starts a voice on the slot's buffer: the first idle voice, or the longest-playing one. False for a
    // slot above 15 or an empty slot. Thread: render. Real-time safe.
    bool trigger(std::uint32_t slot, float velocity);
    // The sum of all voices for one output sample. Thread: render. Real-time safe.
    dsp::StereoFrame tick();

    // Pattern. Steps and slots are 0…15.
    // Sets the step's active flag, velocity (clamped) and slot; false when either number is out of range.
    bool set_step(std::uint32_t step, std::uint8_t active, std::uint32_t slot, float velocity);
    // None above 15; (0, 0, 0.0) for a step the pattern does not hold.
    std::optional<SamplerStep> step(std::uint32_t index) const;
    // While the pattern runs: one sequencer tick, with the hit of a step that fires on it. Thread: render.
    std::optional<SamplerHit> tick_sequencer();
    // How many of the next frames ask nothing of the pattern: none while a start waits for its beat, every
    // one while the pattern stands (the maximum count), else the frames before its next step.
    std::uint64_t quiet_frames() const noexcept {
        if (pending_start_) {
            return 0;
        }
        return pattern_running_ ? sequencer_.quiet_ticks() : UINT64_MAX;
    }
    // What `frames` calls of tick_sequencer do when none fires (at most quiet_frames()), in one go.
    // Thread: render. Real-time safe.
    void skip_quiet_frames(std::uint64_t frames) noexcept {
        if (pattern_running_) {
            sequencer_.skip_quiet_ticks(frames);
        }
    }
    // The beat at which the pattern will start (the engine computes it from its quantization).
    void schedule_pattern_start(double beat) { pending_start_ = beat; }
    void cancel_pattern_start() { pending_start_.reset(); }
    // Starts a pending pattern whose beat is at most `beat` + 1e-8, with the sequencer on that beat's grid.
    // Thread: render. Real-time safe.
    void activate_start_if_due(double beat);
    // Clears a pending start, stops the pattern and its sequencer, silences every voice.
    void stop_pattern();
    void transport_stop() { stop_pattern(); }
    // Clears a pending start, stops the pattern, rewinds the sequencer's counters and steps to 0 (its running
    // flag stays), silences every voice.
    void transport_reset();

    // Silences every voice at once (no fade).
    void release_all_voices();

    const instruments::Sequencer& sequencer() const { return sequencer_; }
    instruments::Sequencer& sequencer() { return sequencer_; }
    std::optional<double> pending_start() const { return pending_start_; }
    bool pattern_running() const { return pattern_running_; }
    const SharedSamplerBuffer& slot_buffer(std::uint32_t slot) const { return slots_.at(slot); }
    const std::array<SamplerVoice, kSamplerVoiceCount>& voices() const { return voices_; }
    std::size_t sounding_voice_count() const;
    std::uint64_t trigger_counter() const { return trigger_counter_; }
    float sample_rate() const { return sample_rate_; }

private:
    void release_voices_of(std::uint32_t slot);

    instruments::Sequencer sequencer_;
    std::optional<double> pending_start_;
    std::array<SharedSamplerBuffer, kSlotCount> slots_;
    std::array<SamplerVoice, kSamplerVoiceCount> voices_{};
    std::uint64_t trigger_counter_ = 0;
    float sample_rate_;
    bool pattern_running_ = false;
};

}  // namespace velmo::instruments
