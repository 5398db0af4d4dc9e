#pragma once

// A grid of 4 tracks × 8 rows of clip slots beside the mixer's four loop channels: track t plays through
// loop channel t. Clips are launched and stopped on the next quarter-beat, beat or bar of the grid's own beat
// transport (or at a given beat), rows launch as scenes, and each clip carries a trim window that changes at
// once or on a boundary. A launched clip takes over its track's loop channel and plays there time-stretched
// to the mixer's tempo. The transport is also the loop mixer's beat clock.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "mixer/loop_channel.h"
#include "mixer/stereo_buffer.h"

namespace velmo::mixer {

inline constexpr std::size_t kTracks = 4;
inline constexpr std::size_t kRows = 8;
inline constexpr std::size_t kSlots = kTracks * kRows;

// Quantization indices 0, 1, 2: a quarter beat, a beat, a bar of four beats.
inline constexpr std::array<double, 3> kQuantizationBeats = {0.25, 1.0, 4.0};
inline constexpr std::uint8_t kDefaultQuantization = 2;
// The trim quantization that applies a trim at once.
inline constexpr std::uint8_t kAtOnce = 255;
// A beat this close to a boundary (in units of the quantum) counts as lying on it; a requested beat this far
// behind the transport still counts as not yet passed.
inline constexpr double kBeatTolerance = 1e-9;

// The next quantization boundary strictly after a beat (a beat within 1e-9 of a boundary counts as on it, so
// it schedules one whole quantum later, never at once).
double next_boundary(double beat, double quantum) noexcept;

// Slot state bits as published.
inline constexpr std::uint32_t kSlotLoaded = 1;
inline constexpr std::uint32_t kSlotActive = 2;
inline constexpr std::uint32_t kSlotQueued = 4;

struct ClipSlot {
    // Its source tempo is the clip tempo.
    StereoSampleBuffer buffer;
    float bpm;
    double length_beats;
    // Fractions 0…1 of the clip; an end below the start wraps through the clip's end.
    double trim_start = 0.0;
    double trim_end = 1.0;
};

enum class PendingKind : std::int8_t { Launch = 0, Stop = 1, Unload = 2 };

struct PendingClipAction {
    PendingKind kind;
    std::uint64_t row;
    double target_beat;
};

struct PendingTrim {
    double target_beat;
    double start;
    double end;
};

struct ClipTrackState {
    // The row whose clip the track's loop channel plays.
    std::optional<std::uint64_t> active;
    std::optional<PendingTrim> pending_trim;
    std::optional<PendingClipAction> pending_action;
    // The launched slot's content, which keeps supplying length and trims after the slot itself changes.
    std::optional<ClipSlot> active_clip;
    // Transport beat of the frame at which the active clip was launched.
    double start_beat = 0.0;
};

// Threads: render only (the mixer applies the control side's commands here). Nothing allocates: given-up
// sample buffers go to the attached retire list, to be released on the control side (released in place when
// no list is attached).
class ClipGrid {
public:
    using Channels = std::span<LoopChannel>;

    ClipGrid(float sample_rate, float bpm) noexcept;

    void retire_to(RetireList* list) noexcept { retire_ = list; }

    // Loads a clip into a slot (refused: track or row out of range, tempo not finite and positive, a length
    // in beats that is not finite and positive). Reloading the playing slot relaunches it at the next default
    // boundary.
    bool load(std::uint64_t track, std::uint64_t row, StereoSampleBuffer buffer, float bpm) noexcept;
    // Empties a slot at once, or at the next default boundary when it is playing.
    bool unload(std::uint64_t track, std::uint64_t row) noexcept;
    void clear(Channels channels) noexcept;

    // Quantization 0…2. False when the track, row or quantization is out of range or the slot is empty.
    bool launch_quantized(std::uint64_t track, std::uint64_t row, std::uint8_t quantization) noexcept;
    // False (nothing changes) unless the slot is loaded and the beat is finite, not negative and not passed.
    bool launch_at(std::uint64_t track, std::uint64_t row, double beat) noexcept;
    bool launch_scene_quantized(std::uint64_t row, std::uint8_t quantization) noexcept;
    bool launch_scene_at(std::uint64_t row, double beat) noexcept;
    bool stop_quantized(std::uint64_t track, std::uint8_t quantization) noexcept;
    bool stop_at(std::uint64_t track, double beat) noexcept;
    void cancel(std::uint64_t track) noexcept;
    void cancel_all() noexcept;
    // Indices above 2 are ignored.
    void set_default_quantization(std::uint8_t quantization) noexcept;
    // Quantization 0…2, or kAtOnce. Refused: out of range, a bound not finite or outside 0…1, equal bounds,
    // an empty slot, a window shorter than one frame.
    bool set_trim(std::uint64_t track, std::uint64_t row, std::uint8_t quantization, Channels channels,
                  double start, double end) noexcept;

    void transport_start(Channels channels) noexcept;
    void transport_stop(Channels channels) noexcept;
    // Refused for a beat that is not finite or is negative; active clips move to their phase at the beat.
    bool transport_seek(Channels channels, double beat) noexcept;
    bool transport_reset(Channels channels) noexcept;
    // Once per frame before the loop channels play: due launches, stops, unloads and trims happen here.
    void before_tick(Channels channels) noexcept;
    // Once per frame after the loop channels played: the beat advances while the transport runs.
    void advance_transport() noexcept;
    // As that many advance_transport calls.
    void advance_transport(std::uint64_t frames) noexcept;
    // Whether before_tick has nothing to do on any frame until a command changes the grid: the transport is
    // stopped or no track waits for anything.
    bool idle_until_changed() const noexcept { return !running_ || !anything_pending_; }

    void detach_column(std::uint64_t track) noexcept;
    void clear_column(std::uint64_t track, Channels channels) noexcept;
    // The playing clip's position as a fraction of its buffer; none for an idle track.
    std::optional<double> active_playhead(std::uint64_t track,
                                          std::span<const LoopChannel> channels) const noexcept;

    // The next boundary of a quantization index (0…2) after the transport beat; 0 while stopped. Throws
    // std::out_of_range for another index.
    double quantized_target(std::uint8_t quantization) const;

    // The transport clock's tempo; the mixer passes only finite, positive tempos.
    void set_bpm(float bpm) noexcept;
    float bpm() const noexcept { return bpm_; }
    float sample_rate() const noexcept { return sample_rate_; }
    double transport_beat() const noexcept { return transport_beat_; }
    bool running() const noexcept { return running_; }
    std::uint8_t default_quantization() const noexcept { return default_quantization_; }

    const std::optional<ClipSlot>& slot(std::uint64_t track, std::uint64_t row) const;
    const ClipTrackState& track(std::uint64_t track) const;
    // Published readers: 0 / −1 / false for indices out of range.
    std::uint32_t slot_state(std::uint64_t track, std::uint64_t row) const noexcept;
    std::int32_t active_row(std::uint64_t track) const noexcept;
    std::int32_t queued_row(std::uint64_t track) const noexcept;
    bool stop_pending(std::uint64_t track) const noexcept;
    double scheduled_beat(std::uint64_t track) const noexcept;
    // Moves on with every change to the slots, the tracks' active rows and what they wait for (launches,
    // stops, unloads, trims): a publisher that saw the same count has nothing of slot_state, the slots'
    // trims, active_row, queued_row, stop_pending and scheduled_beat to rewrite.
    std::uint64_t layout_generation() const noexcept { return layout_generation_; }

private:
    static bool valid(std::uint64_t track, std::uint64_t row) noexcept {
        return track < kTracks && row < kRows;
    }
    static std::size_t index(std::uint64_t track, std::uint64_t row) noexcept {
        return static_cast<std::size_t>(track * kRows + row);
    }
    bool beat_reachable(double beat) const noexcept;
    bool target_for(std::uint8_t quantization, double& target) const noexcept;
    void schedule(std::uint64_t track, PendingKind kind, std::uint64_t row, double target) noexcept;
    void schedule_scene(std::uint64_t row, double target) noexcept;
    void launch_now(std::uint64_t track, std::uint64_t row, Channels channels) noexcept;
    void give_up(std::optional<ClipSlot>& slot) noexcept;
    void retire(StereoSampleBuffer&& buffer) noexcept;
    double beats_per_frame() const noexcept;
    void rebase_clock() noexcept;
    void reset_track(std::uint64_t track) noexcept;
    // Called after every change to the slots or to a track's active row or waiting actions: moves the
    // layout generation on and gathers what frames and playheads ask of the tracks.
    void layout_changed() noexcept;

    std::array<ClipTrackState, kTracks> tracks_{};
    std::array<std::optional<ClipSlot>, kSlots> slots_{};
    double transport_beat_ = 0.0;
    // The running beat is origin + frames × step since the last seek or tempo change.
    double clock_origin_ = 0.0;
    std::uint64_t clock_frames_ = 0;
    double clock_step_ = 0.0;
    float bpm_;
    float sample_rate_;
    bool running_ = false;
    std::uint8_t default_quantization_ = kDefaultQuantization;
    // As of the last layout change: whether any track waits for a launch, a stop, an unload or a trim
    // (without one, a frame has nothing to check), and which tracks play a clip. Every frame and every
    // playhead asks, and these few bytes answer without reading the tracks' states.
    bool anything_pending_ = false;
    std::array<bool, kTracks> track_active_{};
    RetireList* retire_ = nullptr;
    std::uint64_t layout_generation_ = 0;
};

}  // namespace velmo::mixer
