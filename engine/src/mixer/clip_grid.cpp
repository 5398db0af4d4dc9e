/*
 * Decides at which beat the clips of a track and row grid start, stop or change their loop window
 * on the tracks' channels. Most requests only leave a pending action or trim with a target beat on
 * the track; before_tick carries it out once the transport's beat reaches that target, and
 * advance_transport moves the beat on, so before_tick belongs ahead of the advance for the same
 * frames. A launched clip is copied into the track's state, which lets its slot be replaced while
 * it plays. Changes to slots and pending work end in layout_changed, which refreshes the flags
 * that before_tick and active_playhead read.
 */
#include "mixer/clip_grid.h"

#include <cmath>
#include <stdexcept>
#include <utility>

namespace velmo::mixer {

// Gives the first multiple of quantum after beat, never the one the beat stands on. With a quantum
// of 4, beat 7.5 is count 1.875, floored to 1, so the result is 8; beat 8 is count 2 and gives 12.
// A beat a rounding error short of 8 also gives 12, because it snaps to the nearest count first.
// The tolerance is measured in quanta here, not in beats.
double next_boundary(double beat, double quantum) noexcept {
    const double count = beat / quantum;
    const double nearest = std::round(count);
    const double on_or_before = std::fabs(count - nearest) <= kBeatTolerance ? nearest : std::floor(count);
    return (on_or_before + 1.0) * quantum;
}

ClipGrid::ClipGrid(float sample_rate, float bpm) noexcept : bpm_(bpm), sample_rate_(sample_rate) {
    rebase_clock();
}

// At 120 bpm and 48,000 Hz this is 120 / 2,880,000, or 24,000 frames a beat. fmax returns its
// other operand for a NaN, so a NaN or negative tempo stops the beat at 0 per frame, and a rate
// below 1 counts as 1, which keeps the divisor above zero.
double ClipGrid::beats_per_frame() const noexcept {
    return std::fmax(static_cast<double>(bpm_), 0.0) /
           (std::fmax(static_cast<double>(sample_rate_), 1.0) * 60.0);
}

// Starts counting again from the beat reached so far. Without a new origin, a new step would also
// be applied to the frames already played at the old tempo and the beat would jump.
void ClipGrid::rebase_clock() noexcept {
    clock_origin_ = transport_beat_;
    clock_frames_ = 0;
    clock_step_ = beats_per_frame();
}

// Pending targets are held in beats, so they stay valid across a tempo change; only the frame on
// which they fall moves.
void ClipGrid::set_bpm(float bpm) noexcept {
    bpm_ = bpm;
    rebase_clock();
}

// Takes the contents out of the caller's buffer. With a retire list they live on there after this
// call; without one, the local at the end gives them up as it leaves scope.
void ClipGrid::retire(StereoSampleBuffer&& buffer) noexcept {
    if (retire_ != nullptr) {
        retire_->push_back(RetiredLoopState{std::move(buffer), nullptr});
        return;
    }
    const StereoSampleBuffer released = std::move(buffer);
}

// The buffer is moved out before the reset, so the reset destroys only what is left of the slot.
// An empty slot changes nothing, not even the layout generation.
void ClipGrid::give_up(std::optional<ClipSlot>& slot) noexcept {
    if (slot) {
        retire(std::move(slot->buffer));
        slot.reset();
        layout_changed();
    }
}

bool ClipGrid::load(std::uint64_t track, std::uint64_t row, StereoSampleBuffer buffer, float bpm) noexcept {
    const auto frames = static_cast<double>(buffer.frame_count());
    // 96,000 frames at 48,000 Hz last 2 s, which at 120 bpm is 4 beats. A sample rate of zero
    // gives an infinity or a NaN here, which the check below refuses.
    const double length_beats =
        static_cast<double>(bpm) * (frames / static_cast<double>(buffer.sample_rate())) / 60.0;
    if (!valid(track, row) || !(std::isfinite(bpm) && bpm > 0.0f) || buffer.frame_count() < 1 ||
        !(std::isfinite(length_beats) && length_beats > 0.0)) {
        // The buffer was passed by value, so a refused one is given up here the same way as a
        // replaced one.
        retire(std::move(buffer));
        return false;
    }
    std::optional<ClipSlot>& slot = slots_[index(track, row)];
    give_up(slot);
    buffer.set_source_bpm(bpm);
    slot.emplace(ClipSlot{std::move(buffer), bpm, length_beats, 0.0, 1.0});
    layout_changed();
    // An empty optional never equals a row, so a track with nothing active schedules nothing.
    if (tracks_[track].active == row) {
        // The old clip plays on until the boundary, then the new one starts from its window start.
        schedule(track, PendingKind::Launch, row, quantized_target(default_quantization_));
    }
    return true;
}

bool ClipGrid::unload(std::uint64_t track, std::uint64_t row) noexcept {
    if (!valid(track, row) || !slots_[index(track, row)]) {
        return false;
    }
    ClipTrackState& state = tracks_[track];
    // A playing clip keeps its slot until the boundary, where before_tick clears the column and
    // then empties the slot. An idle clip's slot is emptied at once.
    if (state.active == row) {
        schedule(track, PendingKind::Unload, row, quantized_target(default_quantization_));
        return true;
    }
    give_up(slots_[index(track, row)]);
    // A launch still waiting for this row has to go with the clip: when it fired, before_tick
    // would find the slot empty and clear whatever else the track is playing.
    if (state.pending_action && state.pending_action->kind == PendingKind::Launch &&
        state.pending_action->row == row) {
        state.pending_action.reset();
        layout_changed();
    }
    return true;
}

void ClipGrid::clear(Channels channels) noexcept {
    for (std::uint64_t track = 0; track < kTracks; ++track) {
        // This test reads the active row, so the channel has to be cleared before reset_track
        // forgets it.
        if (tracks_[track].active && track < channels.size()) {
            channels[track].clear_buffer();
        }
        reset_track(track);
    }
    for (std::optional<ClipSlot>& slot : slots_) {
        give_up(slot);
    }
}

// Throws on a bad index, which would end the program if it left one of the noexcept callers. They
// therefore check the index first or pass the default, whose setter ignores an index outside the
// table.
double ClipGrid::quantized_target(std::uint8_t quantization) const {
    if (quantization >= kQuantizationBeats.size()) {
        throw std::out_of_range("clip quantization index out of range");
    }
    // While the transport is stopped the target is 0, which a beat of 0 or more has already
    // reached, so the action fires at the first before_tick after the start.
    return running_ ? next_boundary(transport_beat_, kQuantizationBeats[quantization]) : 0.0;
}

// Accepts a beat behind the transport by no more than the tolerance, so that a request for the
// current beat isn't refused over rounding. A NaN, an infinity and a negative beat are refused.
bool ClipGrid::beat_reachable(double beat) const noexcept {
    return std::isfinite(beat) && beat >= 0.0 && beat + kBeatTolerance >= transport_beat_;
}

// A track holds one pending action, so the latest request replaces an earlier one of any kind.
void ClipGrid::schedule(std::uint64_t track, PendingKind kind, std::uint64_t row, double target) noexcept {
    tracks_[track].pending_action = PendingClipAction{kind, row, target};
    layout_changed();
}

bool ClipGrid::launch_quantized(std::uint64_t track, std::uint64_t row, std::uint8_t quantization) noexcept {
    if (!valid(track, row) || !slots_[index(track, row)] || quantization >= kQuantizationBeats.size()) {
        return false;
    }
    schedule(track, PendingKind::Launch, row, quantized_target(quantization));
    return true;
}

bool ClipGrid::launch_at(std::uint64_t track, std::uint64_t row, double beat) noexcept {
    if (!valid(track, row) || !slots_[index(track, row)] || !beat_reachable(beat)) {
        return false;
    }
    schedule(track, PendingKind::Launch, row, beat);
    return true;
}

// Every track gets the same target, so the whole scene changes in one before_tick. The row isn't
// checked here; both callers do that.
void ClipGrid::schedule_scene(std::uint64_t row, double target) noexcept {
    for (std::uint64_t track = 0; track < kTracks; ++track) {
        if (slots_[index(track, row)]) {
            schedule(track, PendingKind::Launch, row, target);
        } else {
            // A track with nothing in the scene's row stops with the scene.
            schedule(track, PendingKind::Stop, row, target);
        }
    }
}

bool ClipGrid::launch_scene_quantized(std::uint64_t row, std::uint8_t quantization) noexcept {
    if (row >= kRows || quantization >= kQuantizationBeats.size()) {
        return false;
    }
    schedule_scene(row, quantized_target(quantization));
    return true;
}

bool ClipGrid::launch_scene_at(std::uint64_t row, double beat) noexcept {
    if (row >= kRows || !beat_reachable(beat)) {
        return false;
    }
    schedule_scene(row, beat);
    return true;
}

bool ClipGrid::stop_quantized(std::uint64_t track, std::uint8_t quantization) noexcept {
    if (track >= kTracks || quantization >= kQuantizationBeats.size()) {
        return false;
    }
    // Firing a stop uses only the track, and slot_state and queued_row pass over stops, so 0 will
    // do when nothing was pending.
    const std::uint64_t row = tracks_[track].pending_action ? tracks_[track].pending_action->row : 0;
    schedule(track, PendingKind::Stop, row, quantized_target(quantization));
    return true;
}

bool ClipGrid::stop_at(std::uint64_t track, double beat) noexcept {
    if (track >= kTracks || !beat_reachable(beat)) {
        return false;
    }
    const std::uint64_t row = tracks_[track].pending_action ? tracks_[track].pending_action->row : 0;
    schedule(track, PendingKind::Stop, row, beat);
    return true;
}

// Leaves the playing clip alone. Trim values that set_trim has already stored in the slot stay
// there and apply at the clip's next launch, even though the pending window change is dropped.
void ClipGrid::cancel(std::uint64_t track) noexcept {
    if (track < kTracks) {
        tracks_[track].pending_action.reset();
        tracks_[track].pending_trim.reset();
        layout_changed();
    }
}

void ClipGrid::cancel_all() noexcept {
    for (std::uint64_t track = 0; track < kTracks; ++track) {
        cancel(track);
    }
}

void ClipGrid::set_default_quantization(std::uint8_t quantization) noexcept {
    if (quantization < kQuantizationBeats.size()) {
        default_quantization_ = quantization;
    }
}

bool ClipGrid::set_trim(std::uint64_t track, std::uint64_t row, std::uint8_t quantization, Channels channels,
                        double start, double end) noexcept {
    if (!valid(track, row) || !std::isfinite(start) || !std::isfinite(end) || start < 0.0 || start > 1.0 ||
        end < 0.0 || end > 1.0 || start == end ||
        (quantization >= kQuantizationBeats.size() && quantization != kAtOnce)) {
        return false;
    }
    std::optional<ClipSlot>& slot = slots_[index(track, row)];
    if (!slot) {
        return false;
    }
    const auto frames = static_cast<double>(slot->buffer.frame_count());
    // An end before the start means a window that wraps past the clip's end: 0.75 to 0.25 of 1,000
    // frames is (1 − 0.75 + 0.25) × 1,000 = 500 frames. A start of 1 with an end of 0 comes to no
    // frames and is refused below.
    const double length = end > start ? (end - start) * frames : (1.0 - start + end) * frames;
    if (length < 1.0) {
        return false;
    }
    // The slot takes the window at once, whatever the quantization, because launch_now reads it
    // from there. Only a playing clip needs the further steps below.
    slot->trim_start = start;
    slot->trim_end = end;
    ClipTrackState& state = tracks_[track];
    if (state.active == row) {
        if (state.active_clip) {
            state.active_clip->trim_start = start;
            state.active_clip->trim_end = end;
        }
        if (quantization == kAtOnce) {
            if (track < channels.size()) {
                channels[track].set_loop_window(static_cast<float>(start), static_cast<float>(end));
            }
            // An earlier quantized trim would otherwise fire later and overwrite the window just
            // set.
            state.pending_trim.reset();
        } else {
            state.pending_trim = PendingTrim{quantized_target(quantization), start, end};
        }
    }
    layout_changed();
    return true;
}

void ClipGrid::transport_start(Channels channels) noexcept {
    running_ = true;
    for (std::uint64_t track = 0; track < kTracks && track < channels.size(); ++track) {
        if (tracks_[track].active) {
            channels[track].set_playing(true);
        }
    }
}

// Drops all pending work but keeps the active rows and the beat, so that transport_start sets the
// same clips playing again.
void ClipGrid::transport_stop(Channels channels) noexcept {
    running_ = false;
    for (std::uint64_t track = 0; track < kTracks; ++track) {
        cancel(track);
        if (tracks_[track].active && track < channels.size()) {
            channels[track].set_playing(false);
        }
    }
}

// Pending actions survive a seek: one whose target now lies behind the beat fires at the next
// before_tick, and one further ahead waits longer.
bool ClipGrid::transport_seek(Channels channels, double beat) noexcept {
    if (!std::isfinite(beat) || beat < 0.0) {
        return false;
    }
    transport_beat_ = beat;
    rebase_clock();
    for (std::uint64_t track = 0; track < kTracks && track < channels.size(); ++track) {
        const ClipTrackState& state = tracks_[track];
        if (!state.active_clip || !channels[track].buffer()) {
            continue;
        }
        // The period is the whole clip's length even when a trim window is set.
        const double length = state.active_clip->length_beats;
        // fmod keeps the sign of its first operand, so a beat before the clip's start comes out
        // negative. For a clip of 8 beats started at beat 4, a seek to beat 2 gives −2, then 6
        // after the wrap, which is phase 0.75.
        double into = std::fmod(beat - state.start_beat, length);
        if (into < 0.0) {
            into += std::fabs(length);
        }
        channels[track].set_window_phase(static_cast<float>(into / length));
    }
    return true;
}

bool ClipGrid::transport_reset(Channels channels) noexcept {
    // Cancelled first, since targets set on the old timeline would otherwise still be waiting
    // after the return to beat 0.
    cancel_all();
    return transport_seek(channels, 0.0);
}

// The caller must have checked that the slot is loaded and that the track has a channel; neither
// is tested here.
void ClipGrid::launch_now(std::uint64_t track, std::uint64_t row, Channels channels) noexcept {
    const ClipSlot& clip = *slots_[index(track, row)];
    LoopChannel& channel = channels[track];
    channel.set_loop_window(static_cast<float>(clip.trim_start), static_cast<float>(clip.trim_end));
    channel.set_speed(1.0f);
    channel.set_pitch_mode(kTimeStretch);
    channel.cancel_queued_swap();
    channel.set_buffer(clip.buffer);
    channel.set_playing(running_);
    ClipTrackState& state = tracks_[track];
    state.active = row;
    // clip refers to the entry in slots_, not to this copy, so it is still valid after the old
    // copy is given up.
    give_up(state.active_clip);
    state.active_clip.emplace(clip);
    // The beat at which the launch really fired, not its target; transport_seek measures the
    // clip's phase from it.
    state.start_beat = transport_beat_;
    layout_changed();
}

void ClipGrid::before_tick(Channels channels) noexcept {
    if (!running_ || !anything_pending_) {
        return;
    }
    // Half a frame: an action fires on the first frame whose beat is at most half a frame before its target.
    const double tolerance = beats_per_frame() * 0.5 + 1e-12;
    for (std::uint64_t track = 0; track < kTracks; ++track) {
        ClipTrackState& state = tracks_[track];
        // There is no upper limit on lateness, so a target passed by a seek or by an advance of
        // many frames still fires here.
        if (state.pending_action && transport_beat_ + tolerance >= state.pending_action->target_beat) {
            const PendingClipAction action = *state.pending_action;
            state.pending_action.reset();
            // A waiting trim was meant for the clip that is now leaving; kept, it would set its
            // window on the next one.
            state.pending_trim.reset();
            layout_changed();
            switch (action.kind) {
                case PendingKind::Launch:
                    // launch_now dereferences the slot unchecked, so an empty one ends in a
                    // cleared column instead. A launch on a track without a channel is dropped and
                    // the active row stays as it was.
                    if (!slots_[index(track, action.row)]) {
                        clear_column(track, channels);
                    } else if (track < channels.size()) {
                        launch_now(track, action.row, channels);
                    }
                    break;
                case PendingKind::Stop:
                    clear_column(track, channels);
                    break;
                case PendingKind::Unload:
                    clear_column(track, channels);
                    give_up(slots_[index(track, action.row)]);
                    break;
            }
        }
        // Reached with a trim only when no action fired for this track just now, as that would
        // have removed it.
        if (state.pending_trim && transport_beat_ + tolerance >= state.pending_trim->target_beat) {
            const PendingTrim trim = *state.pending_trim;
            state.pending_trim.reset();
            layout_changed();
            if (track < channels.size()) {
                channels[track].set_loop_window(static_cast<float>(trim.start), static_cast<float>(trim.end));
            }
        }
    }
}

// Must run after the change it reports, because it rebuilds both flags from the tracks' state. One
// request can raise the generation several times, so only a difference between two readings means
// something, not its size.
void ClipGrid::layout_changed() noexcept {
    ++layout_generation_;
    anything_pending_ = false;
    for (std::size_t track = 0; track < kTracks; ++track) {
        const ClipTrackState& state = tracks_[track];
        track_active_[track] = state.active.has_value();
        anything_pending_ = anything_pending_ || state.pending_action || state.pending_trim;
    }
}

void ClipGrid::advance_transport() noexcept {
    advance_transport(1);
}

// One call for n frames gives the same beat as n calls for one, since only the whole-number count
// changes. An action that falls due inside the run waits for the next before_tick, so long runs
// make it late.
void ClipGrid::advance_transport(std::uint64_t frames) noexcept {
    if (running_) {
        // The beat is counted from the last seek or tempo change, so it never drifts from the frames played.
        clock_frames_ += frames;
        transport_beat_ = clock_origin_ + static_cast<double>(clock_frames_) * clock_step_;
    }
}

// Touches only the grid's own state; a caller that also wants the channel emptied, as clear does,
// has to do that itself.
void ClipGrid::reset_track(std::uint64_t track) noexcept {
    ClipTrackState& state = tracks_[track];
    state.active.reset();
    state.pending_trim.reset();
    state.pending_action.reset();
    give_up(state.active_clip);
    state.start_beat = 0.0;
    layout_changed();
}

// The channel keeps its buffer, unlike with clear_column, while the grid forgets the active clip
// and the track's pending work.
void ClipGrid::detach_column(std::uint64_t track) noexcept {
    if (track < kTracks) {
        reset_track(track);
    }
}

// Leaves a pending action and trim in place, unlike reset_track. before_tick has already removed
// them when it calls this; after any other call a queued launch still fires.
void ClipGrid::clear_column(std::uint64_t track, Channels channels) noexcept {
    if (track >= kTracks) {
        return;
    }
    if (track < channels.size()) {
        channels[track].clear_buffer();
    }
    ClipTrackState& state = tracks_[track];
    state.active.reset();
    give_up(state.active_clip);
    state.start_beat = 0.0;
    layout_changed();
}

std::optional<double> ClipGrid::active_playhead(std::uint64_t track,
                                                std::span<const LoopChannel> channels) const noexcept {
    if (track >= kTracks || !track_active_[track] || track >= channels.size()) {
        return std::nullopt;
    }
    const LoopChannel& channel = channels[track];
    if (!channel.buffer()) {
        return std::nullopt;
    }
    const std::size_t frames = channel.buffer()->frame_count();
    if (frames <= 1) {
        return 0.0;
    }
    // Position 24,000 in a buffer of 96,000 frames gives 0.25. The fraction is of the whole
    // buffer, not of the loop window, and is rounded to single precision on the way.
    return static_cast<double>(static_cast<float>(channel.position() / static_cast<double>(frames)));
}

const std::optional<ClipSlot>& ClipGrid::slot(std::uint64_t track, std::uint64_t row) const {
    if (!valid(track, row)) {
        throw std::out_of_range("clip slot out of range");
    }
    return slots_[index(track, row)];
}

const ClipTrackState& ClipGrid::track(std::uint64_t track) const {
    if (track >= kTracks) {
        throw std::out_of_range("clip track out of range");
    }
    return tracks_[track];
}

std::uint32_t ClipGrid::slot_state(std::uint64_t track, std::uint64_t row) const noexcept {
    if (!valid(track, row)) {
        return 0;
    }
    const ClipTrackState& state = tracks_[track];
    std::uint32_t bits = 0;
    if (slots_[index(track, row)]) {
        bits |= kSlotLoaded;
    }
    if (state.active == row) {
        bits |= kSlotActive;
    }
    // A pending unload counts as queued too. The bits combine: reloading the playing row sets
    // loaded, active and queued together.
    if (state.pending_action && state.pending_action->kind != PendingKind::Stop &&
        state.pending_action->row == row) {
        bits |= kSlotQueued;
    }
    return bits;
}

std::int32_t ClipGrid::active_row(std::uint64_t track) const noexcept {
    if (track >= kTracks || !tracks_[track].active) {
        return -1;
    }
    return static_cast<std::int32_t>(*tracks_[track].active);
}

std::int32_t ClipGrid::queued_row(std::uint64_t track) const noexcept {
    if (track >= kTracks || !tracks_[track].pending_action ||
        tracks_[track].pending_action->kind == PendingKind::Stop) {
        return -1;
    }
    return static_cast<std::int32_t>(tracks_[track].pending_action->row);
}

// An unload counts as a stop as well, so for one both this and queued_row report it.
bool ClipGrid::stop_pending(std::uint64_t track) const noexcept {
    return track < kTracks && tracks_[track].pending_action &&
           tracks_[track].pending_action->kind != PendingKind::Launch;
}

// beat_reachable refuses negative beats, so −1 can't be mistaken for a requested one. An action
// queued while the transport is stopped by quantization reports 0.
double ClipGrid::scheduled_beat(std::uint64_t track) const noexcept {
    if (track >= kTracks || !tracks_[track].pending_action) {
        return -1.0;
    }
    return tracks_[track].pending_action->target_beat;
}

}  // namespace velmo::mixer
