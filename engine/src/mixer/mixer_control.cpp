/*
 * Turns control-side calls into mixer commands and answers queries from the state the render side
 * last published. An operation that changes something builds one command and passes it through the
 * same posting routine, which runs a check on the mirrors under the control lock and then queues
 * the command. The mirrors therefore run ahead of the render side: they describe the mixer as it
 * will be once the queued commands have been applied. Slot flags are refreshed from the snapshot
 * when it has caught up, while effect ids change only through posts. Queries about the chains take
 * the lock; the other readers only read the snapshot.
 */
#include "mixer/mixer_control.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <exception>
#include <limits>
#include <utility>

#include "effects/effect_catalogue.h"

namespace velmo::mixer {

namespace {

// Slots are laid out track by track, so with eight rows track 2, row 3 is slot 2 * 8 + 3 = 19.
// Nothing is range-checked here: callers must have established is_clip_slot first, since a row
// that is too large would land in the next track.
std::size_t slot_index(std::uint64_t track, std::uint64_t row) noexcept {
    return static_cast<std::size_t>(track * kClipRows + row);
}

// Names the commands that alter which slots are loaded. post() records the number of such a
// command so that sync_slot_mirror() knows when a snapshot is too old to copy. A new command that
// fills or empties slots must be added here, or an older snapshot could overwrite its effect on
// the mirror.
bool changes_clip_slots(const MixerCommand& command) noexcept {
    return std::holds_alternative<ClipLoad>(command) || std::holds_alternative<ClipUnload>(command) ||
           std::holds_alternative<ClipClear>(command);
}

// Atomics cannot be copied, so std::array::fill does not work on them and each is stored singly. T
// is deduced from both arguments, which is why callers spell the value in the exact field type,
// such as std::uint32_t{0} or 0.0f.
template <typename T, std::size_t N>
void fill(std::array<std::atomic<T>, N>& fields, T value) noexcept {
    for (std::atomic<T>& field : fields) {
        field.store(value, std::memory_order_relaxed);
    }
}

}  // namespace

// These are the values readers get before the first publication. The -1 entries match what the
// readers return for an index out of range, so a caller cannot tell the two cases apart by the
// value alone.
PublishedState::PublishedState() noexcept {
    fill(trim_start, -1.0);
    fill(trim_end, -1.0);
    fill(slot_state, std::uint32_t{0});
    fill(scheduled_beat, -1.0);
    fill(active_playhead, -1.0);
    fill(position, 0.0f);
    fill(source_bpm, 0.0f);
    fill(pitch_mode, std::uint32_t{0});
    fill(swaps_completed, std::uint32_t{0});
    fill(active_row, std::int32_t{-1});
    fill(queued_row, std::int32_t{-1});
    transport_beat.store(0.0, std::memory_order_relaxed);
    default_quantization.store(kDefaultQuantization, std::memory_order_relaxed);
    fill(stop_pending, false);
    // Starts level with ControlMirrors::posted and last_slot_change, which are also 0, so before
    // any slot command is posted the snapshot does not count as out of date.
    commands_applied.store(0, std::memory_order_relaxed);
}

// The largest value stands for "no snapshot copied yet": it keeps the first sync from taking the
// mirror for current and skipping the copy.
ControlMirrors::ControlMirrors() : mirror_version(std::numeric_limits<std::uint64_t>::max()) {
    for (std::vector<std::uint32_t>& ids : effect_ids) {
        ids.reserve(kReservedEffects);
    }
}

// Scope guard for the control lock. Its destructor tells a normal exit from one caused by an
// exception, and in the second case disables posting before it lets the next thread in.
class SharedControl::Locked {
public:
    // The count of exceptions in flight is remembered because the guard may itself be created
    // while another one is unwinding. With 1 at the start and 1 at the end nothing new failed; 2
    // at the end means the guarded work threw.
    Locked(SharedControl& shared, bool try_only) noexcept
        : shared_(shared), exceptions_at_start_(std::uncaught_exceptions()) {
        if (try_only) {
            // A failed try leaves owns_ false and the destructor then does nothing, so a caller
            // using this form must ask owns() before it touches the mirrors.
            owns_ = shared_.lock_.try_lock();
        } else {
            shared_.lock_.lock();
            owns_ = true;
        }
    }
    ~Locked() {
        if (owns_) {
            // Leaving the lock by a failure: whatever the operation had half done stays behind, so posting
            // refuses from now on instead of working from a state nobody can vouch for.
            if (std::uncaught_exceptions() > exceptions_at_start_) {
                // Stored before the unlock, so the next holder of the lock already sees it and
                // refuses.
                shared_.poisoned_.store(true, std::memory_order_release);
            }
            shared_.lock_.unlock();
        }
    }
    // A copy would unlock the same lock a second time.
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

    bool owns() const noexcept { return owns_; }

private:
    SharedControl& shared_;
    int exceptions_at_start_;
    bool owns_ = false;
};

SharedControl::SharedControl(float sample_rate) : sample_rate_(sample_rate), hand_over_(kQueueCapacity) {}

// Moves entries from the front and stops at the first one the retire queue refuses, then erases
// the moved prefix so the rest keep their order. With five entries and room for three, moved ends
// at 3 and the last two stay in local.
void SharedControl::hand_over_retired(RetireList& local) noexcept {
    std::size_t moved = 0;
    while (moved < local.size() && hand_over_.try_retire(local[moved])) {
        ++moved;
    }
    local.erase(local.begin(), local.begin() + static_cast<std::ptrdiff_t>(moved));
}

// Opens a publication. The fields are stored with relaxed order, so it is the sequence counter,
// not the fields, that lets a reader notice an overlapping write and retry. Each call needs its
// matching end_publish().
void SharedControl::begin_publish() noexcept {
    published_sequence_.begin_write();
}

void SharedControl::end_publish() noexcept {
    published_sequence_.end_write();
}

// ---- posting ----

template <typename Check>
bool MixerControl::post(MixerCommand command, Check&& check, Wait wait, Retire retire) {
    // The check runs with the lock held and is the last thing that can refuse. Nothing rolls the
    // mirrors back, so a check has to decide before it makes its own change. If it throws, the
    // guard poisons posting.
    SharedControl& shared = *shared_;
    {
        SharedControl::Locked locked(shared, wait == Wait::TryOnce);
        if (!locked.owns() || shared.poisoned()) {
            return false;
        }
        ControlMirrors& mirrors = shared.mirrors_;
        // Room is checked before any mirror changes, so a refusal leaves everything as it was; only posts
        // under this lock fill the hand-over, so the room is still there when the command goes in below.
        if (!shared.hand_over_.has_room() || !check(mirrors, command)) {
            return false;
        }
        // Asked before the post: the command owns move-only parts, so the hand-over receives it by
        // reference and may leave something else in it.
        const bool slot_change = changes_clip_slots(command);
        [[maybe_unused]] const bool posted = shared.hand_over_.post_keeping_retired(command);
        assert(posted);
        // Commands are numbered from 1 in posting order, which the lock makes the same as the
        // queue order. If six were posted before, a clip load becomes number 7, and a snapshot
        // reflects it once its commands_applied is at least 7.
        ++mirrors.posted;
        if (slot_change) {
            mirrors.last_slot_change = mirrors.posted;
        }
    }
    // Released after unlocking, so other posters never wait while buffers are freed.
    if (retire == Retire::Release) {
        // Skipped for Keep, in which case retired state stays in the hand-over until a later post
        // that releases.
        shared.hand_over_.release_retired();
    }
    return true;
}

bool MixerControl::post(MixerCommand command) {
    return post(std::move(command), [](ControlMirrors&, MixerCommand&) { return true; });
}

// If the post is refused, the command is destroyed on the calling thread. The commands sent this
// way, SetBpm and TransportSeek, hold only numbers, so that frees no memory either; keep it so for
// anything the render thread may post.
bool MixerControl::try_post(MixerCommand command) {
    return post(
        std::move(command), [](ControlMirrors&, MixerCommand&) { return true; }, Wait::TryOnce, Retire::Keep);
}

// The test and the post share one hold of the lock, so no other control thread can unload the slot
// between them. A clip whose load is still queued counts as loaded, because the load comes before
// this command in the queue.
bool MixerControl::post_if_slot_loaded(MixerCommand command, std::uint64_t track, std::uint64_t row) {
    return post(std::move(command), [&](ControlMirrors& mirrors, MixerCommand&) {
        sync_slot_mirror(mirrors);
        return mirrors.slot_loaded[slot_index(track, row)];
    });
}

// Must be called with the control lock held, since it reads and writes the mirrors.
void MixerControl::sync_slot_mirror(ControlMirrors& mirrors) const {
    struct SlotSnapshot {
        std::array<std::uint32_t, kClipSlots> states;
        std::uint64_t applied;
    };
    std::uint64_t sequence = 0;
    // States and count are taken in one read so that they belong to the same publication;
    // otherwise the count could vouch for states older than itself. The copy is local because the
    // read may be repeated.
    const SlotSnapshot snapshot = shared_->read(
        [](const PublishedState& state) {
            SlotSnapshot copy{};
            for (std::size_t i = 0; i < kClipSlots; ++i) {
                copy.states[i] = state.slot_state[i].load(std::memory_order_relaxed);
            }
            copy.applied = state.commands_applied.load(std::memory_order_relaxed);
            return copy;
        },
        &sequence);
    // A load, unload or clear posted but not yet published: the mirror is ahead of the snapshot, and copying
    // the older snapshot would undo it.
    if (snapshot.applied < mirrors.last_slot_change) {
        return;
    }
    // No publication has happened since the last copy, so copying again would change nothing.
    if (sequence == mirrors.mirror_version) {
        return;
    }
    for (std::size_t i = 0; i < kClipSlots; ++i) {
        mirrors.slot_loaded[i] = (snapshot.states[i] & kSlotLoaded) != 0;
    }
    // Set only after a copy. A snapshot skipped above as too old is not marked as taken.
    mirrors.mirror_version = sequence;
}

// The tolerance lets a beat that equals the published one through despite rounding: with the
// transport at 8.0, beat 8.0 is accepted, and at 8.5 it is refused. The answer is as old as the
// last publication, so the transport may still move past the beat before the command is applied.
bool MixerControl::beat_not_passed(double beat) const {
    return !(transport_beat() > beat + kBeatTolerance);
}

// ---- loop channels ----

bool MixerControl::load(std::uint64_t channel, StereoSampleBuffer buffer) {
    assert(is_loop_channel(channel));
    // The buffer moves into the command, so a refused post consumes it as well; to try again the
    // caller needs another one.
    return post(Load{channel, std::move(buffer)});
}

bool MixerControl::set_playing(std::uint64_t channel, bool playing) {
    assert(is_loop_channel(channel));
    return post(SetPlaying{channel, playing});
}

bool MixerControl::set_gain(std::uint64_t channel, float gain) {
    assert(is_loop_channel(channel) && std::isfinite(gain));
    return post(SetGain{channel, gain});
}

bool MixerControl::set_muted(std::uint64_t channel, bool muted) {
    assert(is_loop_channel(channel));
    return post(SetMuted{channel, muted});
}

bool MixerControl::set_soloed(std::uint64_t channel, bool soloed) {
    assert(is_loop_channel(channel));
    return post(SetSoloed{channel, soloed});
}

bool MixerControl::set_loop_start(std::uint64_t channel, float start) {
    assert(is_loop_channel(channel) && std::isfinite(start));
    return post(SetLoopStart{channel, start});
}

bool MixerControl::set_loop_end(std::uint64_t channel, float end) {
    assert(is_loop_channel(channel) && std::isfinite(end));
    return post(SetLoopEnd{channel, end});
}

bool MixerControl::set_speed(std::uint64_t channel, float speed) {
    assert(is_loop_channel(channel) && std::isfinite(speed));
    return post(SetSpeed{channel, speed});
}

bool MixerControl::set_position(std::uint64_t channel, float position) {
    assert(is_loop_channel(channel) && std::isfinite(position));
    return post(SetPosition{channel, position});
}

bool MixerControl::set_source_bpm(std::uint64_t channel, std::optional<float> bpm) {
    assert(is_loop_channel(channel) && !(bpm && !std::isfinite(*bpm)));
    // A tempo of 0 or below becomes "none", the same as passing no tempo: 120 is kept, while 0 and
    // -3 both clear it.
    const std::optional<float> kept = (bpm && *bpm > 0.0f) ? bpm : std::nullopt;
    return post(SetSourceBpm{channel, kept});
}

bool MixerControl::set_pitch_mode(std::uint64_t channel, std::uint8_t mode) {
    assert(is_loop_channel(channel) && mode <= kMaxPitchMode);
    return post(SetPitchMode{channel, mode});
}

bool MixerControl::restart(std::uint64_t channel) {
    assert(is_loop_channel(channel));
    return post(Restart{channel});
}

bool MixerControl::queue_swap(std::uint64_t channel, StereoSampleBuffer buffer, std::uint32_t swap_points) {
    assert(is_loop_channel(channel));
    return post(QueueSwap{channel, std::move(buffer), swap_points});
}

bool MixerControl::cancel_queued_swap(std::uint64_t channel) {
    assert(is_loop_channel(channel));
    return post(CancelQueuedSwap{channel});
}

bool MixerControl::set_bpm(float bpm) {
    // The tests come first in the chain, so a bad tempo never reaches the queue.
    return std::isfinite(bpm) && bpm > 0.0f && post(SetBpm{bpm});
}

// False can mean a bad tempo, a lock held elsewhere, a full queue or poisoned posting, and the
// result does not say which.
bool MixerControl::try_set_bpm(float bpm) {
    if (!(std::isfinite(bpm) && bpm > 0.0f)) {
        return false;
    }
    return try_post(SetBpm{bpm});
}

// ---- clip grid ----

bool MixerControl::clip_load(std::uint64_t track, std::uint64_t row, StereoSampleBuffer buffer, float bpm) {
    assert(is_clip_slot(track, row) && buffer.frame_count() >= 1 && std::isfinite(bpm) && bpm > 0.0f);
    // The slot counts as loaded from the moment of posting, so a launch can follow at once.
    // Syncing first matters: this post makes the current snapshot too old to copy, so the other
    // slots would otherwise keep older flags until the load is published.
    return post(ClipLoad{track, row, std::move(buffer), bpm}, [&](ControlMirrors& mirrors, MixerCommand&) {
        sync_slot_mirror(mirrors);
        mirrors.slot_loaded[slot_index(track, row)] = true;
        return true;
    });
}

bool MixerControl::clip_unload(std::uint64_t track, std::uint64_t row) {
    assert(is_clip_slot(track, row));
    return post(ClipUnload{track, row}, [&](ControlMirrors& mirrors, MixerCommand&) {
        sync_slot_mirror(mirrors);
        // A reference into the mirror, so clearing it below makes a second unload of the same slot
        // fail even before the first has been applied.
        bool& loaded = mirrors.slot_loaded[slot_index(track, row)];
        if (!loaded) {
            return false;
        }
        loaded = false;
        return true;
    });
}

// Unlike clip_unload, this is posted even when no slot is loaded.
bool MixerControl::clip_clear() {
    return post(ClipClear{}, [&](ControlMirrors& mirrors, MixerCommand&) {
        sync_slot_mirror(mirrors);
        mirrors.slot_loaded.fill(false);
        return true;
    });
}

bool MixerControl::clip_launch(std::uint64_t track, std::uint64_t row, std::uint8_t quantization) {
    assert(is_clip_slot(track, row) && quantization <= kMaxQuantization);
    return post_if_slot_loaded(ClipLaunch{track, row, quantization}, track, row);
}

bool MixerControl::clip_launch_at(std::uint64_t track, std::uint64_t row, double beat) {
    assert(is_clip_slot(track, row) && std::isfinite(beat));
    // Tested before the lock is taken, because it needs only the snapshot and a late beat then
    // costs no waiting.
    if (!beat_not_passed(beat)) {
        return false;
    }
    return post_if_slot_loaded(ClipLaunchAt{track, row, beat}, track, row);
}

// The mirror is not consulted, so a scene is posted whether or not the slots of its row are
// loaded; clip_launch, in contrast, refuses an empty slot.
bool MixerControl::clip_launch_scene(std::uint64_t row, std::uint8_t quantization) {
    assert(row < kClipRows && quantization <= kMaxQuantization);
    return post(ClipLaunchScene{row, quantization});
}

bool MixerControl::clip_launch_scene_at(std::uint64_t row, double beat) {
    assert(row < kClipRows && std::isfinite(beat));
    return beat_not_passed(beat) && post(ClipLaunchSceneAt{row, beat});
}

bool MixerControl::clip_stop(std::uint64_t track, std::uint8_t quantization) {
    assert(is_clip_track(track) && quantization <= kMaxQuantization);
    return post(ClipStop{track, quantization});
}

bool MixerControl::clip_stop_at(std::uint64_t track, double beat) {
    assert(is_clip_track(track) && std::isfinite(beat));
    return beat_not_passed(beat) && post(ClipStopAt{track, beat});
}

bool MixerControl::clip_cancel(std::uint64_t track) {
    assert(is_clip_track(track));
    return post(ClipCancel{track});
}

bool MixerControl::clip_cancel_all() {
    return post(ClipCancelAll{});
}

bool MixerControl::clip_set_default_quantization(std::uint8_t quantization) {
    assert(quantization <= kMaxQuantization);
    return post(ClipSetDefaultQuantization{quantization});
}

bool MixerControl::clip_set_trim(std::uint64_t track, std::uint64_t row, std::uint8_t quantization,
                                 double start, double end) {
    // Only equal bounds are excluded; start may be greater than end. This is also the one clip
    // operation here that accepts kAtOnce besides the ordinary quantizations.
    assert(is_clip_slot(track, row) && std::isfinite(start) && std::isfinite(end) && start >= 0.0 &&
           start <= 1.0 && end >= 0.0 && end <= 1.0 && start != end &&
           (quantization <= kMaxQuantization || quantization == kAtOnce));
    // The command keeps quantization last, after the bounds, while this method takes it before
    // them; the order matters in this brace list.
    return post_if_slot_loaded(ClipSetTrim{track, row, start, end, quantization}, track, row);
}

// ---- transport ----

bool MixerControl::transport_start() {
    return post(TransportStart{});
}

bool MixerControl::transport_stop() {
    return post(TransportStop{});
}

bool MixerControl::transport_seek(double beat) {
    // Beat 0 is allowed. The finite test is needed as well, because positive infinity would pass
    // the comparison.
    return std::isfinite(beat) && beat >= 0.0 && post(TransportSeek{beat});
}

bool MixerControl::try_transport_seek(double beat) {
    if (!(std::isfinite(beat) && beat >= 0.0)) {
        return false;
    }
    return try_post(TransportSeek{beat});
}

bool MixerControl::transport_reset() {
    return post(TransportReset{});
}

// ---- effects ----

std::optional<std::size_t> MixerControl::effect_add(std::uint64_t channel, std::uint32_t effect_id) {
    assert(is_loop_channel(channel) && effects::names_slot_effect(effect_id));
    // Built here, outside the lock: building allocates the effect's lines. The tempo is set where it is
    // applied, so a tempo change posted meanwhile is not missed.
    std::unique_ptr<EffectParcel> parcel = build_effect_parcel(effect_id, shared_->sample_rate());
    // Leaves before the mirror is touched, so a failed build does not take up a slot.
    if (!parcel) {
        return std::nullopt;
    }
    // Filled in by the check under the lock, so two threads adding to one chain get different
    // indices. The index holds only until a later remove, move or clear rearranges the chain.
    std::size_t slot = 0;
    const bool posted = post(
        EffectAdd{channel, effect_id, std::move(parcel)},
        [&](ControlMirrors& mirrors, MixerCommand& queued) {
            std::vector<std::uint32_t>& ids = mirrors.effect_ids[channel];
            slot = ids.size();
            // The new effect makes the chain slot + 1 long. Past the reserved size the parcel gets
            // storage for twice that: with 10 effects already there, and if that is the limit or
            // more, room for 22.
            if (slot + 1 > kReservedEffects) {
                // The chain may be full when this arrives: larger storage travels along.
                reserve_spare(*std::get<EffectAdd>(queued).parcel, 2 * (slot + 1));
            }
            ids.push_back(effect_id);
            return true;
        },
        Wait::Block, Retire::Keep);
    return posted ? std::optional<std::size_t>(slot) : std::nullopt;
}

bool MixerControl::effect_remove(std::uint64_t channel, std::uint64_t slot) {
    assert(is_loop_channel(channel));
    return post(
        EffectRemove{channel, slot, reserve_effect_parcel(1)},
        [&](ControlMirrors& mirrors, MixerCommand&) {
            std::vector<std::uint32_t>& ids = mirrors.effect_ids[channel];
            if (slot >= ids.size()) {
                return false;
            }
            // Later effects move down by one: removing slot 1 from A, B, C leaves C in slot 1.
            // Later commands must use the new numbering, as the mirror already does.
            ids.erase(ids.begin() + static_cast<std::ptrdiff_t>(slot));
            return true;
        },
        Wait::Block, Retire::Keep);
}

bool MixerControl::effect_move(std::uint64_t channel, std::uint64_t from, std::uint64_t to) {
    assert(is_loop_channel(channel));
    return post(
        EffectMove{channel, from, to},
        [&](ControlMirrors& mirrors, MixerCommand&) {
            std::vector<std::uint32_t>& ids = mirrors.effect_ids[channel];
            if (from >= ids.size()) {
                return false;
            }
            // The check above has refused an empty chain, so size() - 1 cannot wrap around. A
            // target beyond the end means the last slot. The command carries the caller's
            // unclamped value, so the mirror stays true only while the render side places the
            // effect by the same rule.
            const std::size_t target = static_cast<std::size_t>(std::min<std::uint64_t>(to, ids.size() - 1));
            const std::uint32_t id = ids[from];
            // Erase first, then insert at the final index. Moving 0 to 2 in A, B, C, D gives B, C,
            // D and then B, C, A, D, so the effect ends up exactly at the target. The id is saved
            // beforehand because the erase overwrites its place.
            ids.erase(ids.begin() + static_cast<std::ptrdiff_t>(from));
            ids.insert(ids.begin() + static_cast<std::ptrdiff_t>(target), id);
            return true;
        },
        Wait::Block, Retire::Keep);
}

bool MixerControl::effect_clear(std::uint64_t channel) {
    assert(is_loop_channel(channel));
    // The parcel starts without room because the chain's length is only certain under the lock;
    // another thread may add an effect before then. The room is reserved before the mirror is
    // emptied, while its size still tells the number.
    return post(
        EffectClear{channel, reserve_effect_parcel(0)},
        [&](ControlMirrors& mirrors, MixerCommand& queued) {
            std::vector<std::uint32_t>& ids = mirrors.effect_ids[channel];
            // Room for every effect the chain will hold when this command is applied.
            reserve_room(*std::get<EffectClear>(queued).parcel, ids.size());
            ids.clear();
            return true;
        },
        Wait::Block, Retire::Keep);
}

bool MixerControl::effect_set_param(std::uint64_t channel, std::uint64_t slot, std::uint32_t param,
                                    float value) {
    assert(is_loop_channel(channel));
    // An effect can be given parameters right after effect_add returns, since the mirror already
    // lists it and the queue keeps the add ahead of this command. Only the slot is checked; param
    // and value travel as given.
    return post(
        EffectSetParam{channel, slot, param, value},
        [&](ControlMirrors& mirrors, MixerCommand&) { return slot < mirrors.effect_ids[channel].size(); },
        Wait::Block, Retire::Keep);
}

// Counts effects whose add is still queued and leaves out those whose removal is, so it can differ
// from what is being rendered.
std::size_t MixerControl::effect_count(std::uint64_t channel) const {
    if (!is_loop_channel(channel)) {
        return 0;
    }
    SharedControl& shared = *shared_;
    SharedControl::Locked locked(shared, false);
    if (shared.poisoned()) {
        return 0;
    }
    return shared.mirrors_.effect_ids[channel].size();
}

std::optional<std::uint32_t> MixerControl::effect_type_at(std::uint64_t channel, std::uint64_t slot) const {
    if (!is_loop_channel(channel)) {
        return std::nullopt;
    }
    SharedControl& shared = *shared_;
    SharedControl::Locked locked(shared, false);
    const std::vector<std::uint32_t>& ids = shared.mirrors_.effect_ids[channel];
    if (shared.poisoned() || slot >= ids.size()) {
        return std::nullopt;
    }
    // Copied out while the lock is still held; a reference would outlive the protection of the
    // vector.
    return ids[slot];
}

// ---- snapshot readers ----

double MixerControl::transport_beat() const {
    return shared_->read(
        [](const PublishedState& state) { return state.transport_beat.load(std::memory_order_relaxed); });
}

float MixerControl::position(std::uint64_t channel) const {
    if (!is_loop_channel(channel)) {
        return 0.0f;
    }
    return shared_->read([channel](const PublishedState& state) {
        return state.position[channel].load(std::memory_order_relaxed);
    });
}

float MixerControl::source_bpm(std::uint64_t channel) const {
    if (!is_loop_channel(channel)) {
        return 0.0f;
    }
    return shared_->read([channel](const PublishedState& state) {
        return state.source_bpm[channel].load(std::memory_order_relaxed);
    });
}

std::uint32_t MixerControl::pitch_mode(std::uint64_t channel) const {
    if (!is_loop_channel(channel)) {
        return 0;
    }
    const std::uint32_t mode = shared_->read([channel](const PublishedState& state) {
        return state.pitch_mode[channel].load(std::memory_order_relaxed);
    });
    // Any published value other than 1 or 2 is reported as mode 0.
    return (mode == 1 || mode == 2) ? mode : 0;
}

std::uint32_t MixerControl::swaps_completed(std::uint64_t channel) const {
    if (!is_loop_channel(channel)) {
        return 0;
    }
    return shared_->read([channel](const PublishedState& state) {
        return state.swaps_completed[channel].load(std::memory_order_relaxed);
    });
}

std::int32_t MixerControl::clip_active_row(std::uint64_t track) const {
    if (track >= kClipTracks) {
        return -1;
    }
    return shared_->read([track](const PublishedState& state) {
        return state.active_row[track].load(std::memory_order_relaxed);
    });
}

std::int32_t MixerControl::clip_queued_row(std::uint64_t track) const {
    if (track >= kClipTracks) {
        return -1;
    }
    return shared_->read([track](const PublishedState& state) {
        return state.queued_row[track].load(std::memory_order_relaxed);
    });
}

// Returns the published bits unchanged. Just after clip_load the kSlotLoaded bit may still be
// missing here although the mirror already lets the slot be launched.
std::uint32_t MixerControl::clip_slot_state(std::uint64_t track, std::uint64_t row) const {
    if (!is_clip_slot(track, row)) {
        return 0;
    }
    const std::size_t i = slot_index(track, row);
    return shared_->read(
        [i](const PublishedState& state) { return state.slot_state[i].load(std::memory_order_relaxed); });
}

double MixerControl::clip_trim_start(std::uint64_t track, std::uint64_t row) const {
    if (!is_clip_slot(track, row)) {
        return -1.0;
    }
    const std::size_t i = slot_index(track, row);
    return shared_->read(
        [i](const PublishedState& state) { return state.trim_start[i].load(std::memory_order_relaxed); });
}

double MixerControl::clip_trim_end(std::uint64_t track, std::uint64_t row) const {
    if (!is_clip_slot(track, row)) {
        return -1.0;
    }
    const std::size_t i = slot_index(track, row);
    return shared_->read(
        [i](const PublishedState& state) { return state.trim_end[i].load(std::memory_order_relaxed); });
}

double MixerControl::clip_scheduled_beat(std::uint64_t track) const {
    if (track >= kClipTracks) {
        return -1.0;
    }
    return shared_->read([track](const PublishedState& state) {
        return state.scheduled_beat[track].load(std::memory_order_relaxed);
    });
}

double MixerControl::clip_active_playhead(std::uint64_t track) const {
    if (track >= kClipTracks) {
        return -1.0;
    }
    return shared_->read([track](const PublishedState& state) {
        return state.active_playhead[track].load(std::memory_order_relaxed);
    });
}

// False covers both a track out of range and one with no stop pending.
bool MixerControl::clip_stop_queued(std::uint64_t track) const {
    if (track >= kClipTracks) {
        return false;
    }
    return shared_->read([track](const PublishedState& state) {
        return state.stop_pending[track].load(std::memory_order_relaxed);
    });
}

std::uint32_t MixerControl::clip_default_quantization() const {
    return shared_->read([](const PublishedState& state) {
        return state.default_quantization.load(std::memory_order_relaxed);
    });
}

// The count published together with the other fields, so it tells how far through the posted
// commands that snapshot reaches.
std::uint64_t MixerControl::commands_applied() const {
    return shared_->read(
        [](const PublishedState& state) { return state.commands_applied.load(std::memory_order_relaxed); });
}

}  // namespace velmo::mixer
