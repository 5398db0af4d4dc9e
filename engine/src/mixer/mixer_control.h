#pragma once

// The boundary between the loop mixer, which the render thread owns, and every other thread. Control threads
// change the mixer only by posting fixed-size commands through the engine's one hand-over
// (realtime::HandOver), and learn its state only from a snapshot that the render thread publishes under the
// one seqlock (realtime::SequenceCounter). The render thread never waits and takes no lock: it takes what
// waits and retires what it replaced; readers retry instead of blocking it. A lock between control threads
// keeps the control side's mirrors of the mixer's state in step with the order of the posts.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "mixer/clip_grid.h"
#include "mixer/loop_channel.h"
#include "mixer/stereo_buffer.h"
#include "realtime/hand_over.h"
#include "realtime/seq_lock.h"
#include "realtime/spin_lock.h"

namespace velmo::mixer {

// The loop channels: drums, bass, melody, texture.
inline constexpr std::size_t kLoopChannels = 4;
inline constexpr std::size_t kClipTracks = kTracks;
inline constexpr std::size_t kClipRows = kRows;
inline constexpr std::size_t kClipSlots = kSlots;
// The argument rules of the operations below. The C interface checks them before it calls; here they are
// preconditions, asserted in debug builds and otherwise trusted.
inline constexpr std::uint8_t kMaxQuantization = 2;
inline constexpr std::uint8_t kMaxPitchMode = 2;
constexpr bool is_loop_channel(std::uint64_t channel) noexcept {
    return channel < kLoopChannels;
}
constexpr bool is_clip_track(std::uint64_t track) noexcept {
    return track < kClipTracks;
}
constexpr bool is_clip_slot(std::uint64_t track, std::uint64_t row) noexcept {
    return is_clip_track(track) && row < kClipRows;
}

// Commands that may wait at once (a power of two, so the hand-over holds exactly this many); reserved once,
// never grows.
inline constexpr std::size_t kQueueCapacity = 4096;
// The most commands one pick-up applies on the render side.
inline constexpr std::size_t kPickUpLimit = 64;
// Room reserved in the render side's retire list, which holds what the hand-over's retire queue has no room
// for yet.
inline constexpr std::size_t kRetireCapacity = 4096;

// One command per mixer operation, in declaration order. Payload fields carry what the operation needs;
// buffers and prebuilt effects travel inside, and their ownership moves with the command.
struct Load {
    std::uint64_t channel;
    StereoSampleBuffer buffer;
};
struct SetPlaying {
    std::uint64_t channel;
    bool playing;
};
struct SetGain {
    std::uint64_t channel;
    float gain;
};
struct SetMuted {
    std::uint64_t channel;
    bool muted;
};
struct SetSoloed {
    std::uint64_t channel;
    bool soloed;
};
struct SetLoopStart {
    std::uint64_t channel;
    float start;
};
struct SetLoopEnd {
    std::uint64_t channel;
    float end;
};
struct SetSpeed {
    std::uint64_t channel;
    float speed;
};
struct SetSourceBpm {
    std::uint64_t channel;
    std::optional<float> bpm;
};
struct SetPitchMode {
    std::uint64_t channel;
    std::uint8_t mode;
};
struct Restart {
    std::uint64_t channel;
};
struct SetPosition {
    std::uint64_t channel;
    float position;
};
struct QueueSwap {
    std::uint64_t channel;
    StereoSampleBuffer buffer;
    std::uint32_t swap_points;
};
struct CancelQueuedSwap {
    std::uint64_t channel;
};
struct SetBpm {
    float bpm;
};
struct ClipLoad {
    std::uint64_t track;
    std::uint64_t row;
    StereoSampleBuffer buffer;
    float bpm;
};
struct ClipUnload {
    std::uint64_t track;
    std::uint64_t row;
};
struct ClipClear {};
struct ClipLaunch {
    std::uint64_t track;
    std::uint64_t row;
    std::uint8_t quantization;
};
struct ClipLaunchAt {
    std::uint64_t track;
    std::uint64_t row;
    double beat;
};
struct ClipLaunchScene {
    std::uint64_t row;
    std::uint8_t quantization;
};
struct ClipLaunchSceneAt {
    std::uint64_t row;
    double beat;
};
struct ClipStop {
    std::uint64_t track;
    std::uint8_t quantization;
};
struct ClipStopAt {
    std::uint64_t track;
    double beat;
};
struct ClipCancel {
    std::uint64_t track;
};
struct ClipCancelAll {};
struct ClipSetDefaultQuantization {
    std::uint8_t quantization;
};
struct ClipSetTrim {
    std::uint64_t track;
    std::uint64_t row;
    double start;
    double end;
    std::uint8_t quantization;
};
struct TransportStart {};
struct TransportStop {};
struct TransportSeek {
    double beat;
};
struct TransportReset {};
// The effect is built on the control side (building allocates its delay lines); the parcel afterwards
// carries the emptied box back to be freed there.
struct EffectAdd {
    std::uint64_t channel;
    std::uint32_t effect_id;
    std::unique_ptr<EffectParcel> parcel;
};
// The parcel brings reserved room for the removed effect, which rides back in it to the control side.
struct EffectRemove {
    std::uint64_t channel;
    std::uint64_t slot;
    std::unique_ptr<EffectParcel> parcel;
};
struct EffectMove {
    std::uint64_t channel;
    std::uint64_t from;
    std::uint64_t to;
};
// The parcel brings reserved room for every effect of the chain.
struct EffectClear {
    std::uint64_t channel;
    std::unique_ptr<EffectParcel> parcel;
};
struct EffectSetParam {
    std::uint64_t channel;
    std::uint64_t slot;
    std::uint32_t param;
    float value;
};

// The empty alternative is what a queue cell holds before anything was posted into it.
using MixerCommand =
    std::variant<std::monostate, Load, SetPlaying, SetGain, SetMuted, SetSoloed, SetLoopStart, SetLoopEnd,
                 SetSpeed, SetSourceBpm, SetPitchMode, Restart, SetPosition, QueueSwap, CancelQueuedSwap,
                 SetBpm, ClipLoad, ClipUnload, ClipClear, ClipLaunch, ClipLaunchAt, ClipLaunchScene,
                 ClipLaunchSceneAt, ClipStop, ClipStopAt, ClipCancel, ClipCancelAll,
                 ClipSetDefaultQuantization, ClipSetTrim, TransportStart, TransportStop, TransportSeek,
                 TransportReset, EffectAdd, EffectRemove, EffectMove, EffectClear, EffectSetParam>;

// The published snapshot. Each field is an atomic of its own width so a reader never sees a torn word; the
// sequence counter makes a read of several fields consistent.
struct PublishedState {
    PublishedState() noexcept;

    std::array<std::atomic<double>, kClipSlots> trim_start;
    std::array<std::atomic<double>, kClipSlots> trim_end;
    std::array<std::atomic<std::uint32_t>, kClipSlots> slot_state;
    std::array<std::atomic<double>, kClipTracks> scheduled_beat;
    std::array<std::atomic<double>, kClipTracks> active_playhead;
    std::array<std::atomic<float>, kLoopChannels> position;
    std::array<std::atomic<float>, kLoopChannels> source_bpm;
    std::array<std::atomic<std::uint32_t>, kLoopChannels> pitch_mode;
    std::array<std::atomic<std::uint32_t>, kLoopChannels> swaps_completed;
    std::array<std::atomic<std::int32_t>, kClipTracks> active_row;
    std::array<std::atomic<std::int32_t>, kClipTracks> queued_row;
    std::atomic<double> transport_beat;
    std::atomic<std::uint32_t> default_quantization;
    std::array<std::atomic<bool>, kClipTracks> stop_pending;
    // How many posted commands the render side had applied when it published: tells the control side
    // whether the snapshot already reflects a command it posted.
    std::atomic<std::uint64_t> commands_applied;
};

// The control side's mirrors, guarded by the control lock.
struct ControlMirrors {
    ControlMirrors();

    // Per loop channel, the effect ids of its chain in slot order as the control side has arranged them.
    std::array<std::vector<std::uint32_t>, kLoopChannels> effect_ids;
    // Whether the control side considers each clip slot loaded.
    std::array<bool, kClipSlots> slot_loaded{};
    // The sequence-counter value whose slot states were last copied into slot_loaded.
    std::uint64_t mirror_version;
    // Commands posted so far, and the number of the latest that loads, unloads or clears clip slots.
    std::uint64_t posted = 0;
    std::uint64_t last_slot_change = 0;
};

// Shared by the mixer and every MixerControl; lives as long as any of them.
class SharedControl {
public:
    // Thread: control (allocates the hand-over's queues).
    explicit SharedControl(float sample_rate);
    SharedControl(const SharedControl&) = delete;
    SharedControl& operator=(const SharedControl&) = delete;

    float sample_rate() const noexcept { return sample_rate_; }

    // Render side. Moves the oldest waiting command into `out`; false when none is ready. Thread: render.
    // Real-time safe.
    bool take_command(MixerCommand& out) noexcept { return hand_over_.take(out); }
    // Render side. Sends retired states back to be released on a control thread, as many as the retire
    // queue has room for; the rest stay in `local` for the next call. Thread: render. Real-time safe.
    void hand_over_retired(RetireList& local) noexcept;
    // Render side: the snapshot write. Fields are stored between the two calls. Thread: render (single
    // writer).
    void begin_publish() noexcept;
    void end_publish() noexcept;
    PublishedState& published() noexcept { return published_; }

    // Thread: any. Whether a command may be waiting (exact when nobody posts or takes). Real-time safe.
    bool has_pending_commands() const noexcept { return hand_over_.maybe_waiting(); }
    // Thread: any. Whether a failure inside the control lock has disabled posting for good.
    bool poisoned() const noexcept { return poisoned_.load(std::memory_order_acquire); }

    // Thread: any. A consistent read of the snapshot: read(state) is retried until no publication overlapped
    // it. Never blocks the writer. The sequence value of the read is stored in *sequence when given.
    template <typename Read>
    auto read(Read&& read_fields, std::uint64_t* sequence = nullptr) const {
        return published_sequence_.read(
            [&] { return read_fields(static_cast<const PublishedState&>(published_)); }, sequence);
    }

private:
    friend class MixerControl;

    // Holds the control lock for one control-side operation; a failure (exception) while it is held
    // poisons posting for good.
    class Locked;

    const float sample_rate_;
    // Taken by control threads around the mirrors and the post that matches them; the render thread only
    // ever tries it (try_set_bpm, try_transport_seek). Only posts under it fill the hand-over.
    realtime::SpinLock lock_;
    std::atomic<bool> poisoned_{false};
    ControlMirrors mirrors_;
    realtime::HandOver<MixerCommand, RetiredLoopState> hand_over_;
    realtime::SequenceCounter published_sequence_;
    PublishedState published_;
};

// The control side's handle. Every operation updates the control-side mirrors and posts one command; the
// render side applies it at the start of the next block or before the next frame. Arguments are the caller's
// to check (the C interface does, once): what each operation states below is a precondition, asserted in
// debug builds. What only the published state can tell (an empty slot, a passed beat, an effect slot the
// mirror does not hold) is refused here. Posting refuses (false, nothing changed) when 4,096 commands wait
// or posting is poisoned.
//
// Threads: any control thread, concurrently. Posting takes the control lock (never contended by the render
// thread's pick-up) and may wait briefly for another control thread; readers of the snapshot never block
// anyone. Only try_set_bpm and try_transport_seek may be called from the render thread.
class MixerControl {
public:
    explicit MixerControl(std::shared_ptr<SharedControl> shared) noexcept : shared_(std::move(shared)) {}

    // Loop channels 0…3; positions, bounds, speeds and gains finite.
    bool load(std::uint64_t channel, StereoSampleBuffer buffer);
    bool set_playing(std::uint64_t channel, bool playing);
    bool set_gain(std::uint64_t channel, float gain);
    bool set_muted(std::uint64_t channel, bool muted);
    bool set_soloed(std::uint64_t channel, bool soloed);
    bool set_loop_start(std::uint64_t channel, float start);
    bool set_loop_end(std::uint64_t channel, float end);
    bool set_speed(std::uint64_t channel, float speed);
    bool set_position(std::uint64_t channel, float position);
    // A tempo that is present is finite; one that is not above 0 clears the source tempo.
    bool set_source_bpm(std::uint64_t channel, std::optional<float> bpm);
    // Modes 0, 1, 2.
    bool set_pitch_mode(std::uint64_t channel, std::uint8_t mode);
    bool restart(std::uint64_t channel);
    bool queue_swap(std::uint64_t channel, StereoSampleBuffer buffer, std::uint32_t swap_points);
    bool cancel_queued_swap(std::uint64_t channel);

    // Refused unless finite and above 0 (no entry point of the C interface posts it: the engine applies the
    // tempo to its mixer itself, from its block).
    bool set_bpm(float bpm);
    // As set_bpm, but never waits: gives up when the control lock is held, and leaves what the render side
    // retired alone so that nothing is freed here. Thread: any, including the render thread.
    bool try_set_bpm(float bpm);

    // Clip grid: track 0…3, row 0…7, quantization 0…2.
    bool clip_load(std::uint64_t track, std::uint64_t row, StereoSampleBuffer buffer, float bpm);
    bool clip_unload(std::uint64_t track, std::uint64_t row);
    bool clip_clear();
    bool clip_launch(std::uint64_t track, std::uint64_t row, std::uint8_t quantization);
    // The beat is finite; refused when the published transport beat has passed it (by more than 1e-9).
    bool clip_launch_at(std::uint64_t track, std::uint64_t row, double beat);
    bool clip_launch_scene(std::uint64_t row, std::uint8_t quantization);
    bool clip_launch_scene_at(std::uint64_t row, double beat);
    bool clip_stop(std::uint64_t track, std::uint8_t quantization);
    bool clip_stop_at(std::uint64_t track, double beat);
    bool clip_cancel(std::uint64_t track);
    bool clip_cancel_all();
    bool clip_set_default_quantization(std::uint8_t quantization);
    // Quantization 0…2 or kAtOnce; start and end finite, within 0…1 and different.
    bool clip_set_trim(std::uint64_t track, std::uint64_t row, std::uint8_t quantization, double start,
                       double end);

    bool transport_start();
    bool transport_stop();
    // Refused for a beat that is not finite or is negative (as set_bpm, no C entry point posts it).
    bool transport_seek(double beat);
    // As transport_seek, but never waits (see try_set_bpm). Thread: any, including the render thread.
    bool try_transport_seek(double beat);
    bool transport_reset();

    // Loop-channel effect chains; effect_add takes an id a slot can hold (effects::names_slot_effect),
    // builds the effect here and returns its slot index.
    std::optional<std::size_t> effect_add(std::uint64_t channel, std::uint32_t effect_id);
    bool effect_remove(std::uint64_t channel, std::uint64_t slot);
    bool effect_move(std::uint64_t channel, std::uint64_t from, std::uint64_t to);
    bool effect_clear(std::uint64_t channel);
    bool effect_set_param(std::uint64_t channel, std::uint64_t slot, std::uint32_t param, float value);
    // From the mirror: 0 / none for a channel out of range or when posting is poisoned.
    std::size_t effect_count(std::uint64_t channel) const;
    std::optional<std::uint32_t> effect_type_at(std::uint64_t channel, std::uint64_t slot) const;

    bool has_pending_commands() const noexcept { return shared_->has_pending_commands(); }

    // Snapshot readers: the value published at the end of the last rendered block. Out-of-range indices
    // give the default (0, −1 or false).
    double transport_beat() const;
    float position(std::uint64_t channel) const;
    float source_bpm(std::uint64_t channel) const;
    std::uint32_t pitch_mode(std::uint64_t channel) const;
    std::uint32_t swaps_completed(std::uint64_t channel) const;
    std::int32_t clip_active_row(std::uint64_t track) const;
    std::int32_t clip_queued_row(std::uint64_t track) const;
    std::uint32_t clip_slot_state(std::uint64_t track, std::uint64_t row) const;
    double clip_trim_start(std::uint64_t track, std::uint64_t row) const;
    double clip_trim_end(std::uint64_t track, std::uint64_t row) const;
    double clip_scheduled_beat(std::uint64_t track) const;
    double clip_active_playhead(std::uint64_t track) const;
    bool clip_stop_queued(std::uint64_t track) const;
    std::uint32_t clip_default_quantization() const;
    std::uint64_t commands_applied() const;

    const std::shared_ptr<SharedControl>& shared() const noexcept { return shared_; }

private:
    enum class Wait { Block, TryOnce };
    enum class Retire { Release, Keep };

    // The posting procedure: lock, refuse when poisoned or full, run check(mirrors, command) (which may
    // update mirrors and refuse), post; after unlocking, release what the render side retired (unless
    // Keep). A refused command is released on this thread.
    template <typename Check>
    bool post(MixerCommand command, Check&& check, Wait wait = Wait::Block, Retire retire = Retire::Release);
    bool post(MixerCommand command);
    // Posts without waiting for the lock and frees nothing, so the render thread may call it too.
    bool try_post(MixerCommand command);
    // Posts only while the clip slot holds a clip, by the mirror brought up to date first.
    bool post_if_slot_loaded(MixerCommand command, std::uint64_t track, std::uint64_t row);
    // Copies the published slot states into the mirror unless the mirror is ahead of the snapshot.
    void sync_slot_mirror(ControlMirrors& mirrors) const;
    bool beat_not_passed(double beat) const;

    std::shared_ptr<SharedControl> shared_;
};

}  // namespace velmo::mixer
