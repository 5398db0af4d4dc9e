#pragma once

// The engine's bus mixer: nine fixed sound sources are routed onto named tracks; every track has a gain, a
// balance-style pan, mute and solo, and an effect chain; the tracks' outputs are summed into one stereo frame
// per sample.
//
// Threads. The render thread mixes inside a block (begin_block … mix_sources or mix_down … end_block) and
// never waits. Control-side calls may come from any number of control threads: they take turns on the graph's
// own lock, which the render thread never touches:
// - strip settings, flags, routes, effect parameters and the tempo are single atomic words that the render
//   thread picks up at its next read;
// - structural changes (tracks, effect slots, layout) and effect parameters are edits: the control side
//   builds what they need (a new track list, an effect with room to hold it), answers from its own copy of
//   the layout at once, and queues the edit; the render thread applies waiting edits at the start of its
//   next block and queues each one back, holding whatever it replaced, to be freed by the next control
//   call. Neither side ever waits for the other, and nothing is allocated or freed on the render thread.
//   With 1,024 edits waiting the next one is refused.
// - Peaks are gathered per block on the render thread and merged into each track's published peak once per
//   block with a compare-and-swap, so a reader's reset is never lost and every peak is read exactly once.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dsp/smoother.h"
#include "dsp/stereo_frame.h"
#include "mixer/effect_chain.h"
#include "realtime/hand_over.h"
#include "realtime/spin_lock.h"

namespace velmo::mixer {

// Sources: 0 drum bus, 1 bass bus, 2 chord synthesizer, 3 granulator, 4 loop mixer, 5–8 sampler racks 0–3.
inline constexpr std::size_t kSourceCount = 9;
inline constexpr std::uint32_t kFirstSamplerSource = 5;
// A route that is not set.
inline constexpr std::int32_t kNoRoute = -1;
// The most frames one mix_block call takes: its per-track scratch sits on the stack.
inline constexpr std::size_t kMaxBlockFrames = 64;

class MixerTrack {
public:
    // Gain 1 (range 0…2), pan 0.5 (centre, range 0…1), mute/solo factor 1 (range 0…1), all smoothed over
    // 10 ms; no effects; peak 0; not muted or soloed.
    MixerTrack(std::string name, float sample_rate);
    MixerTrack(const MixerTrack&) = delete;
    MixerTrack& operator=(const MixerTrack&) = delete;

    EffectChain effects;
    dsp::SmoothedParam gain;
    dsp::SmoothedParam pan;
    dsp::SmoothedParam mute_solo;
    std::string name;
    // The largest absolute output sample since the peak was last read.
    std::atomic<float> peak{0.0f};
    std::atomic<bool> muted{false};
    std::atomic<bool> soloed{false};

private:
    friend class MixerGraph;

    // The loudest sample of the block in progress; render thread only.
    float block_peak_ = 0.0f;
};

class MixerGraph {
public:
    // No tracks, no routes, sources 0…4 available and 5…8 not. Thread: control.
    MixerGraph(float sample_rate, float bpm);
    // Tracks "Drums", "Bass", "Synth", "Loops" (0…3) with sources 0, 1, 2 routed to the first three and
    // sources 3 and 4 both to "Loops". Thread: control.
    static MixerGraph with_default_layout(float sample_rate, float bpm);

    MixerGraph(const MixerGraph&) = delete;
    MixerGraph& operator=(const MixerGraph&) = delete;
    ~MixerGraph();

    // Structure. Thread: control; the render thread takes the edit at its next block start.
    //
    // Appends a track with the defaults above and returns its index; none when too many edits wait.
    std::optional<std::size_t> add_track(std::string name);
    // Removes every track (with its chain) and clears every route; source availability stays, since it
    // follows which sampler racks exist. False (nothing changed) when too many edits wait.
    bool reset();
    // reset, then the default layout's tracks and routes at the graph's sample rate and tempo, in one edit.
    bool reset_to_default_layout();

    // Names. Thread: control (the render thread never reads names).
    //
    // The first track whose name equals `name` byte for byte.
    std::optional<std::size_t> track_index_by_name(std::string_view name) const;
    // False for a track out of range.
    bool set_track_name(std::size_t track, std::string name);
    // The track's NUL-terminated name, valid until the track is renamed or removed; nullptr out of range.
    const char* track_name(std::size_t track) const noexcept;
    std::size_t track_count() const noexcept;

    // Strip settings; out-of-range tracks are ignored (setters) or read as the defaults 1, 0.5, false.
    // Thread: control, while the render thread mixes.
    void set_track_gain(std::size_t track, float gain) noexcept;  // clamped to 0…2
    void set_track_pan(std::size_t track, float pan) noexcept;    // clamped to 0…1
    // The flags only; the mute/solo factor follows from the next block on.
    void set_track_mute(std::size_t track, bool muted) noexcept;
    void set_track_solo(std::size_t track, bool soloed) noexcept;
    float track_gain(std::size_t track) const noexcept;  // the target
    float track_pan(std::size_t track) const noexcept;   // the target
    bool track_mute(std::size_t track) const noexcept;
    bool track_solo(std::size_t track) const noexcept;
    // The track's peak since the last read, reset to 0 in the same atomic exchange; 0 out of range.
    // Thread: control, while the render thread mixes.
    float take_track_peak(std::size_t track) noexcept;

    // Routes. Thread: control, while the render thread mixes.
    //
    // Routes an available source (0…8) to an existing track, replacing its route.
    bool route_source(std::uint32_t source, std::size_t track) noexcept;
    // Clears an available source's route; true when a route was set.
    bool unroute_source(std::uint32_t source) noexcept;
    // The track an available source is routed to, or −1.
    std::int32_t source_route(std::uint32_t source) const noexcept;
    // Sampler racks make their sources (5…8) available when they are registered.
    void set_source_available(std::uint32_t source, bool available) noexcept;
    bool source_available(std::uint32_t source) const noexcept;

    // Effect chains of tracks; out-of-range tracks, out-of-range slots and a full edit queue refuse (false,
    // none) or are ignored. The answers come from the control side's copy; the chains change at the render
    // thread's next block start. Thread: control. The effect is built, and freed, on the control side.
    AddResult effect_add(std::size_t track, std::uint32_t effect_id);
    bool effect_remove(std::size_t track, std::size_t slot);
    bool effect_move(std::size_t track, std::size_t from, std::size_t to);
    void effect_clear(std::size_t track);
    void effect_set_param(std::size_t track, std::size_t slot, std::uint32_t param, float value);
    std::size_t effect_count(std::size_t track) const noexcept;
    std::optional<std::uint32_t> effect_type_at(std::size_t track, std::size_t slot) const noexcept;
    // The track's chain as the render thread has it, for owners and tests that need more; nullptr out of
    // range. Thread: render, or between blocks.
    const EffectChain* effects(std::size_t track) const noexcept;

    // Stores the tempo: effects created from now on start with it, and the render thread gives it to every
    // delay in every track at its next block start, so a tempo change never touches the chains from another
    // thread and never waits. Thread: any, including the render thread.
    void set_bpm(float bpm) noexcept;
    float bpm() const noexcept { return bpm_.load(std::memory_order_relaxed); }
    float sample_rate() const noexcept { return sample_rate_; }

    // Each track's mute/solo target: 1 when soloed, or when nothing is soloed and the track is not muted;
    // else 0 (a soloed track plays even when muted). Thread: render at block start, or control.
    void update_mute_solo_targets() noexcept;
    // Waiting edits applied, mute/solo targets recomputed, then every gain, pan and factor jumps to its
    // target; before an offline render. Thread: the rendering thread, outside a block running elsewhere.
    void snap_strip_params() noexcept;

    // Render side.
    //
    // Applies up to 256 waiting edits (in the order they were made), then a pending tempo, and updates the
    // mute/solo targets. Always true: a block never waits for an edit. Thread: render. Real-time safe.
    bool begin_block() noexcept;
    // One output frame from the nine sources' frames: each available, routed source is added into its
    // track's input, then mix_down. Opens the block first when begin_block was not called.
    // Thread: render, inside a block. Real-time safe.
    dsp::StereoFrame mix_sources(const std::array<dsp::StereoFrame, kSourceCount>& sources) noexcept;
    // `frames` (at most kMaxBlockFrames) output frames from the sources' runs of a block (runs[s][f] is
    // source s in frame f), into left and right: the same samples as mix_sources frame by frame, with each
    // track's chain run over the block and the routes read once for it. A null run is a source that is +0 in
    // every frame (a resting instrument's): nothing is read for it, which changes no sample. Opens the block
    // first when begin_block was not called. Thread: render, inside a block. Real-time safe.
    void mix_block(const std::array<const dsp::StereoFrame*, kSourceCount>& runs, std::size_t frames,
                   float* left, float* right) noexcept;
    // Merges the block's peaks into the published ones. Thread: render. Real-time safe.
    void end_block() noexcept;

    // One output frame from the current inputs: per track gain, mute/solo factor and balance, then its
    // chain; the tracks summed. The caller fills the inputs first. Thread: render, inside a block (or any
    // single thread that owns the graph). Real-time safe.
    dsp::StereoFrame mix_down() noexcept;
    // Every input accumulator back to (0, 0). Same thread rules as mix_down.
    void clear_inputs() noexcept;
    // The input accumulator of a track (track < track_count()). Same thread rules as mix_down.
    dsp::StereoFrame& input(std::size_t track) noexcept { return live_->inputs[track]; }

    // A track as the render thread has it, for inspection (tests); nullptr out of range.
    // Thread: render, or between blocks.
    const MixerTrack* track(std::size_t track) const noexcept {
        return track < live_->tracks.size() ? live_->tracks[track].get() : nullptr;
    }

private:
    struct DefaultLayout {};
    MixerGraph(float sample_rate, float bpm, DefaultLayout);

    // What the render thread walks: the tracks (shared with the control side's copy, which alone ever adds or
    // drops an owner) and one input accumulator per track.
    struct TrackList {
        std::vector<std::shared_ptr<MixerTrack>> tracks;
        std::vector<dsp::StereoFrame> inputs;
    };
    // The control side's view of one track: the track and the ids of its chain's effects.
    struct ControlTrack {
        std::shared_ptr<MixerTrack> track;
        std::vector<std::uint32_t> effect_ids;
    };
    struct Edit;
    // Edits that may wait at once.
    static constexpr std::size_t kEditCapacity = 1024;

    // Control side: frees what came back, then queues the edit; false (edit freed) when the queue is full.
    bool post(std::unique_ptr<Edit> edit);
    // The control copy's tracks as a new list for the render thread.
    std::unique_ptr<TrackList> control_track_list() const;
    // Render side.
    void apply_edits(std::size_t limit) noexcept;
    void apply(Edit& edit) noexcept;
    void on_block_start() noexcept;
    void apply_bpm_to_chains(float bpm) noexcept;
    void publish_peaks() noexcept;

    std::array<std::atomic<std::int32_t>, kSourceCount> routes_;
    float sample_rate_;
    std::atomic<float> bpm_;
    std::array<std::atomic<bool>, kSourceCount> available_;

    // Control side only, under control_lock_: a track added on one control thread may move the list another
    // is reading.
    mutable realtime::SpinLock control_lock_;
    std::vector<ControlTrack> control_;
    // Edits on their way to the render thread; each comes back holding what it replaced.
    realtime::HandOver<std::unique_ptr<Edit>> edits_;

    // Render side (or whoever renders between blocks): the list in use, whether a block is open, and the
    // tempo the chains last received.
    std::unique_ptr<TrackList> live_;
    bool block_open_ = false;
    float chains_bpm_;
};

}  // namespace velmo::mixer
