#pragma once

// The loop mixer: four loop channels (drums, bass, melody, texture) on one beat clock, the 4 × 8 clip grid
// whose transport is that clock, and the render side of the command queue. The engine's block render applies
// waiting commands and publishes the snapshot at the start of each block, asks for one stereo frame per
// output frame, and publishes again at the end.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "dsp/stereo_frame.h"
#include "mixer/channel_offline_render.h"
#include "mixer/clip_grid.h"
#include "mixer/loop_channel.h"
#include "mixer/mixer_control.h"
#include "mixer/stereo_buffer.h"

namespace velmo::mixer {

inline constexpr float kDefaultTempo = 120.0f;

// Threads: everything here runs on the thread that owns the mixer, which is the render thread while an engine
// plays (or the caller's thread during an offline render of a private engine). Other threads go through a
// MixerControl. The channels and the retire list live on the heap, so the mixer can be moved (on the control
// side, before rendering starts) without the pointers between them going stale.
class Mixer {
public:
    // Allocates everything the render side needs, once. Thread: control.
    explicit Mixer(float sample_rate);
    Mixer(const Mixer&) = delete;
    Mixer& operator=(const Mixer&) = delete;
    Mixer(Mixer&&) noexcept = default;
    Mixer& operator=(Mixer&&) noexcept = default;

    // A control-side handle on this mixer's command queue and snapshot. Thread: any.
    MixerControl control() const { return MixerControl(shared_); }
    const std::shared_ptr<SharedControl>& shared() const noexcept { return shared_; }

    // Hands retired states to the control side, takes up to 64 waiting commands and applies them in order.
    // Never waits. Thread: render. Real-time safe.
    void apply_pending_commands() noexcept;
    // One output frame of the four loop channels; the transport advances one frame. Picks up commands first.
    // Thread: render. Real-time safe.
    dsp::StereoFrame tick(float sample_rate) noexcept;
    // The same frames as tick, with each channel's effects run once per block: stage_frame does tick's
    // work for frame `index` (0…kBlockFrames − 1) of a block except the effects, and finish_block runs
    // every channel's effects over the first `frames` staged frames and writes the mixed frames to `out`.
    // Thread: render. Real-time safe.
    void stage_frame(std::size_t index, float sample_rate) noexcept;
    // stage_frame for frames first…first + frames − 1 of a block, giving the same frames: commands are
    // picked up before the first, and before every later frame at which one waits; between those, with no
    // clip action due, each channel stages its frames as one run. With rest_silent, a channel that cannot
    // sound stages its frames only once they are needed (LoopChannel::stage_block_or_rest), and a block in
    // which none of them sounded ends without a frame written: finish_block then returns false and leaves
    // out as it was, every frame of the block being +0. Otherwise finish_block writes out and returns true.
    // Thread: render. Real-time safe.
    void stage_run(std::size_t first, std::size_t frames, float sample_rate,
                   bool rest_silent = false) noexcept;
    bool finish_block(std::size_t frames, dsp::StereoFrame* out) noexcept;
    // Writes the snapshot. Thread: render. Real-time safe.
    void publish_state() noexcept;
    // The next boundary of quantization index 0…2 after the transport beat; 0 while stopped. Throws
    // std::out_of_range for another index.
    double quantized_target(std::uint8_t quantization) const;

    // Offline render of one channel: applies the waiting commands (a bounded wait), prepares the channel,
    // plays warm_up frames into its effects, goes back to the loop start and hands the next `frames` frames,
    // interleaved stereo, to sink a chunk at a time. It runs on as many threads as offline_thread_count
    // gives for the channel's chain unless `threads` says otherwise; the samples are the same for any
    // count. Returns the mixer's sample rate, or none for a channel out of range or without a buffer (the
    // sink is never called) and when the sink refused. Only this channel advances. Thread: the owner's
    // (allocates, may start threads of its own for the render).
    std::optional<float> render_channel_offline(std::uint64_t channel, std::uint64_t frames,
                                                std::uint64_t warm_up, const OfflineSink& sink,
                                                std::optional<std::size_t> threads = std::nullopt);
    // The same, the frames replacing out's contents; out is untouched when the channel is refused.
    std::optional<float> render_channel_to_interleaved(std::uint64_t channel, std::uint64_t frames,
                                                       std::uint64_t warm_up, std::vector<float>& out,
                                                       std::optional<std::size_t> threads = std::nullopt);

    // Applies one command at once, exactly as a pick-up would: the way the mixer's owner changes the mixer
    // itself between frames (the engine's block moving the transport with its sequencers, an offline render
    // on its caller's thread, a test driving a private mixer). What it gives up goes to the retire list.
    // Thread: the owner's. Real-time safe.
    void apply_command(MixerCommand&& command) noexcept;

    // Direct readers (0, −1, none or false for indices out of range).
    std::size_t effect_count(std::uint64_t channel) const;
    std::optional<std::uint32_t> effect_type_at(std::uint64_t channel, std::uint64_t slot) const;
    std::uint32_t swaps_completed(std::uint64_t channel) const;
    std::uint32_t clip_slot_state(std::uint64_t track, std::uint64_t row) const;
    std::int32_t clip_queued_row(std::uint64_t track) const;
    double clip_trim_start(std::uint64_t track, std::uint64_t row) const;
    double clip_trim_end(std::uint64_t track, std::uint64_t row) const;
    double clip_active_playhead(std::uint64_t track) const;

    LoopChannel& channel(std::size_t index);
    const LoopChannel& channel(std::size_t index) const;
    ClipGrid& clip_grid() noexcept { return clip_grid_; }
    const ClipGrid& clip_grid() const noexcept { return clip_grid_; }
    float sample_rate() const noexcept { return sample_rate_; }
    float tempo() const noexcept { return tempo_; }
    // Commands applied since creation.
    std::uint64_t commands_applied() const noexcept { return applied_; }
    // Retired states still waiting for the control side.
    std::size_t retired_waiting() const noexcept { return retired_->size(); }

private:
    std::span<LoopChannel> channels() noexcept { return {channels_->data(), channels_->size()}; }
    // Applies up to kPickUpLimit waiting commands and hands back what they retired; returns how many.
    std::size_t pick_up_and_apply() noexcept;
    // What every frame does before the channels play: waiting commands, the clip grid's launches and
    // stops, and the channels' mute/solo targets.
    void before_frame() noexcept;
    // Writes the frames that resting channels left unwritten so far in the block, before anything changes
    // what they would have been.
    void write_rested() noexcept;
    // The snapshot's slot and track sections: what the grid's layout generation covers.
    void publish_grid_layout(PublishedState& state) noexcept;
    void retire(StereoSampleBuffer&& buffer) noexcept;
    void retire(std::unique_ptr<EffectParcel>&& parcel) noexcept;
    void detach(std::uint64_t channel) noexcept { clip_grid_.detach_column(channel); }
    LoopChannel* channel_or_null(std::uint64_t channel) noexcept;

    // The command cases that take more than a line.
    void do_load(std::uint64_t channel, StereoSampleBuffer&& buffer) noexcept;
    void do_queue_swap(std::uint64_t channel, StereoSampleBuffer&& buffer,
                       std::uint32_t swap_points) noexcept;
    void do_set_bpm(float bpm) noexcept;

    float sample_rate_;
    float tempo_ = kDefaultTempo;
    ClipGrid clip_grid_;
    std::unique_ptr<std::array<LoopChannel, kLoopChannels>> channels_;
    std::unique_ptr<RetireList> retired_;
    std::shared_ptr<SharedControl> shared_;
    // Posted commands applied so far (those the owner applies itself do not count).
    std::uint64_t applied_ = 0;
    // Whether the channels' mute/solo targets may no longer match their mute and solo flags (a command was
    // applied, or an offline render put a channel at full level); the next frame sets them again.
    bool mute_solo_stale_ = true;
    // The grid's layout generation that the snapshot's slot and track sections show; none before the first
    // publication.
    std::optional<std::uint64_t> published_layout_;
};

}  // namespace velmo::mixer
