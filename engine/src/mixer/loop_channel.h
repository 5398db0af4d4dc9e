#pragma once

// One loop of the loop mixer: a stereo sample buffer played round a loop window at a rate set by its speed,
// the buffer's sample rate and (by pitch mode) the session tempo, with a smoothed gain, its own effect chain
// and a smoothed mute/solo factor. A new buffer can be queued; it lands at the next swap point of the playing
// loop (one of swap-point-count equal parts of the window, or its wrap) at the same phase, and every landed
// swap is counted, which is how the application learns that a new clip has become audible.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "dsp/smoother.h"
#include "dsp/stereo_frame.h"
#include "mixer/effect_chain.h"
#include "mixer/stereo_buffer.h"
#include "mixer/wsola.h"

namespace velmo::mixer {

// Effects on their way between the control side and a loop channel's chain: an effect built on the control
// side (building allocates its lines), or reserved room that carries removed effects back to be freed there.
// A chain that has run out of room receives larger storage in spare and gives its old list back the same way.
struct EffectParcel {
    EffectChain::Storage effects;
    EffectChain::Storage spare;
};

// Room each channel's chain reserves at creation (the application installs four effects per channel).
inline constexpr std::size_t kReservedEffects = 16;

// A parcel holding a new effect of an id (0…9 except 5) at an engine rate; null for an id that names no
// effect. Thread: control (allocates).
std::unique_ptr<EffectParcel> build_effect_parcel(std::uint32_t effect_id, float sample_rate);
// An empty parcel with room for count effects. Thread: control (allocates).
std::unique_ptr<EffectParcel> reserve_effect_parcel(std::size_t count);
// Thread: control (allocates).
void reserve_room(EffectParcel& parcel, std::size_t count);
// Larger storage for a chain that will hold count effects once the parcel arrives. Thread: control.
void reserve_spare(EffectParcel& parcel, std::size_t count);

// What the render side gives up on its way to the control side, where it is released: a former sample
// buffer, or a parcel with removed effects. (The time-stretch state is never handed over: each channel keeps
// its own storage for good.)
struct RetiredLoopState {
    std::optional<StereoSampleBuffer> buffer;
    std::unique_ptr<EffectParcel> effects;
};

// Reserved once on the control side; the render side only appends within the reservation.
using RetireList = std::vector<RetiredLoopState>;

// Pitch modes.
inline constexpr std::uint8_t kFixedSpeed = 0;
inline constexpr std::uint8_t kTempoBySpeed = 1;
inline constexpr std::uint8_t kTimeStretch = 2;

// The most frames a channel stages before its effects run over them as one block.
inline constexpr std::size_t kBlockFrames = 64;

// Bounds of the channel's settings.
inline constexpr float kMaxLoopGain = 2.0f;
inline constexpr float kMaxSpeed = 4.0f;
// Gain and mute/solo changes glide over 15 ms: quick, but without a zipper or click.
inline constexpr float kSmoothingMs = 15.0f;

// The loop window in frames of a buffer: start S, end E, length L; a window whose end lies before its start
// wraps through the buffer's end.
struct LoopWindow {
    double frames = 0.0;
    double start = 0.0;
    double end = 0.0;
    double length = 0.0;
    bool wraps = false;

    static LoopWindow of(std::size_t frame_count, float loop_start, float loop_end) noexcept;
    // The length used for phase arithmetic: never below one frame.
    double phase_length() const noexcept { return length > 1.0 ? length : 1.0; }
};

// Adds frames through their effects, each times its mute/solo factor, to sum: how a channel's block joins a
// mix (or an offline render's zeroed block).
void add_scaled(const float* left, const float* right, const float* factor, std::size_t frames,
                dsp::StereoFrame* sum) noexcept;

// Threads: everything runs on the render thread (the mixer applies control-side commands there), except
// that swaps_completed and swap_pending may be read from anywhere. Whatever the channel gives up (a former
// or a waiting buffer) goes to the attached retire list, so it is released on the control side; with no
// list attached (a channel used on its own) it is released in place.
class LoopChannel {
public:
    // Allocates the time-stretcher's storage for the engine rate. Thread: control.
    explicit LoopChannel(float sample_rate);
    LoopChannel(const LoopChannel&) = delete;
    LoopChannel& operator=(const LoopChannel&) = delete;

    // Where given-up buffers go; null releases them in place. The list must keep room for what is appended.
    void retire_to(RetireList* list) noexcept { retire_ = list; }

    // Installs a buffer at the loop start (the former one is given up); drops the time-stretch state.
    void set_buffer(StereoSampleBuffer buffer) noexcept;
    // Gives up the buffer; position 0, not playing, time-stretch state dropped.
    void clear_buffer() noexcept;
    // Installs a buffer at the loop start; the former one goes to retired. Playing flag and a pending swap
    // stay.
    void replace_buffer(StereoSampleBuffer buffer, RetireList& retired);

    // Queues a buffer for the next swap point; a buffer already waiting is given up. A count of 0 counts as
    // 1 (the swap lands at the wrap).
    void queue_swap(StereoSampleBuffer buffer, std::uint32_t swap_points) noexcept;
    void cancel_queued_swap() noexcept;
    // Thread: any.
    std::uint32_t swaps_completed() const noexcept {
        return swaps_completed_.load(std::memory_order_acquire);
    }
    // Thread: any.
    bool swap_pending() const noexcept { return swap_pending_.load(std::memory_order_acquire); }

    // Loop window bounds as fractions of the whole buffer, clamped to 0…1; the position does not move.
    // Non-finite values are ignored.
    void set_loop_start(float start) noexcept;
    void set_loop_end(float end) noexcept;
    // Both bounds at once; a position outside the new window moves to its nearer edge.
    void set_loop_window(float start, float end) noexcept;
    // Places the position at a phase (its fractional part) of the loop window.
    void set_window_phase(float phase) noexcept;
    // Position as a fraction of the whole buffer, kept inside the loop window (nearer edge).
    void set_position(float fraction) noexcept;
    // Back to the loop start.
    void restart() noexcept;

    void set_gain(float gain) noexcept;
    void set_speed(float speed) noexcept;
    // The held buffer's source tempo: kept when finite and above 0, else none. Nothing without a buffer.
    void set_source_bpm(std::optional<float> bpm) noexcept;
    void set_pitch_mode(std::uint8_t mode) noexcept;
    // The session tempo, for pitch modes 1 and 2.
    void set_tempo(float bpm) noexcept;
    void set_playing(bool playing) noexcept { playing_ = playing; }
    void set_muted(bool muted) noexcept { muted_ = muted; }
    void set_soloed(bool soloed) noexcept { soloed_ = soloed; }
    // Whether the mixer lets this channel be heard (from mute and solo); the factor glides there.
    void set_mute_solo_target(bool on) noexcept;

    // Effect chain. Thread: render; none of these allocates. add_effect moves the parcel's effect into the
    // chain, adopting the larger storage the parcel brings when the chain is full (the emptied parcel stays
    // with the caller, to be retired); with no room at all it refuses and the effect stays in the parcel.
    // remove_effect and clear_effects move what they take out into the parcel (released in place without
    // one).
    std::optional<std::size_t> add_effect(EffectParcel& parcel, float bpm) noexcept;
    // Builds the effect here (allocates). Thread: the mixer's owner, off the render thread.
    std::optional<std::size_t> add_effect(std::uint32_t effect_id, float sample_rate, float bpm);
    bool remove_effect(std::size_t slot, EffectParcel* into) noexcept;
    bool move_effect(std::size_t from, std::size_t to) noexcept;
    void clear_effects(EffectParcel* into) noexcept;
    void set_effect_param(std::size_t slot, std::uint32_t param, float value) noexcept;
    void set_effects_bpm(float bpm) noexcept;
    std::size_t effect_count() const noexcept;
    std::optional<std::uint32_t> effect_type_at(std::size_t slot) const noexcept;

    // Before an offline render: playing, gain and mute/solo factor settled (the factor at 1), effects reset,
    // position at the loop start.
    void prepare_offline() noexcept;

    // One output frame. Thread: render. Real-time safe (no allocation while the engine rate is the one
    // the channel was built for).
    dsp::StereoFrame tick(float sample_rate) noexcept;

    // The same frames as tick, with the effects run once per block instead of once per frame: stage_frame
    // plays frame `index` (0…kBlockFrames − 1) of the block into the channel's block storage, and
    // finish_block runs the effect chain over the first `frames` staged frames and adds the results to
    // `sum`. Thread: render. Real-time safe (as tick).
    void stage_frame(std::size_t index, float sample_rate) noexcept;
    void finish_block(std::size_t frames, dsp::StereoFrame* sum) noexcept;
    // finish_block of four channels in order, with their chains run as a quad
    // (EffectChain::process_block_quad). Thread: render. Real-time safe.
    static void finish_block_quad(const std::array<LoopChannel*, 4>& channels, std::size_t frames,
                                  dsp::StereoFrame* sum) noexcept;
    // stage_frame for frames first…first + frames − 1 (at most kBlockFrames in all) of a block, giving the
    // same frames. While the loop plays its buffer at one frame per frame from a whole sample, with no wrap
    // and no swap due within the block, the frames are read straight from the buffer; a loop read between
    // samples or at another rate, in a window that does not wrap and with no swap waiting, works out its
    // window and step once and reads the frames up to a wrap in one run; a time-stretched loop with no swap
    // waiting works out its window and rates once for the block. Thread: render. Real-time safe (as tick).
    void stage_block(std::size_t first, std::size_t frames, float sample_rate) noexcept;
    // stage_block for a block that may rest. While the channel cannot sound (nothing to play, and a chain
    // that is empty or rests, so that silence through it stays silence) and has rested since the block
    // began, it writes no frames and only its glides move on. write_rested then writes the frames it rested
    // through, as stage_block would have written them; a later run that sounds does it, as does finishing
    // the block, and the mixer does it before any command reaches the channel. Thread: render. Real-time
    // safe.
    void stage_block_or_rest(std::size_t first, std::size_t frames, float sample_rate) noexcept {
        if (rested_frames_ == first && cannot_sound()) {
            rest(first, frames);
            return;
        }
        write_rested();
        stage_block(first, frames, sample_rate);
    }
    void write_rested() noexcept {
        if (rested_frames_ > 0) {
            write_rested_frames();
        }
    }
    // Whether the channel rested through all of a block of `frames` frames (at least one), its chain still
    // at rest: silence times a finite gain is a signed zero, which a resting chain or none leaves as it is,
    // and which a finite factor keeps a signed zero.
    bool rested_through(std::size_t frames) const noexcept {
        return frames > 0 && rested_frames_ == frames && (chain_.count() == 0 || chain_.resting());
    }
    // Ends a block that the channel rested through, its frames left unwritten.
    void end_rested_block() noexcept { rested_frames_ = 0; }
    // stage_block(0, frames) with the staged frames copied out before the effects, and each frame's
    // mute/solo factor, for an offline render that runs the effects elsewhere. Thread: the offline render's.
    void play_block(std::size_t frames, float sample_rate, float* left, float* right, float* factor) noexcept;

    // Readers.
    const std::optional<StereoSampleBuffer>& buffer() const noexcept { return buffer_; }
    double position() const noexcept { return position_; }
    // Position / frames when the buffer has at least 2 frames, else 0.
    float position_fraction() const noexcept;
    float loop_start() const noexcept { return loop_start_; }
    float loop_end() const noexcept { return loop_end_; }
    float speed() const noexcept { return speed_; }
    float tempo() const noexcept { return tempo_; }
    std::uint8_t pitch_mode() const noexcept { return pitch_mode_; }
    std::uint32_t swap_point_count() const noexcept { return swap_point_count_; }
    bool playing() const noexcept { return playing_; }
    bool muted() const noexcept { return muted_; }
    bool soloed() const noexcept { return soloed_; }
    const dsp::SmoothedParam& gain() const noexcept { return gain_; }
    const dsp::SmoothedParam& mute_solo_factor() const noexcept { return mute_solo_; }
    bool stretching() const noexcept { return stretch_active_; }
    const EffectChain& effects() const noexcept { return chain_; }
    // For an offline render that runs the effects itself.
    EffectChain& effects() noexcept { return chain_; }
    const WsolaState& stretcher() const noexcept { return stretch_; }

private:
    LoopWindow window() const noexcept;
    // Moves an in-frames position into the window (nearer edge), as set_position and set_loop_window need.
    double placed_in_window(double position) const noexcept;
    void move_to(double position) noexcept;
    void drop_stretch() noexcept { stretch_active_ = false; }
    void give_up(StereoSampleBuffer&& buffer) noexcept;

    // The loop's input pair at the position times the glided gain, and the advance of the playhead.
    dsp::StereoFrame play(float sample_rate) noexcept;
    // The loop's input pair at the position, then the advance (modes 0 and 1, and mode 2 backwards).
    dsp::StereoFrame play_at_rate(float sample_rate) noexcept;
    // Buffer frames the playhead moves per output frame in modes 0 and 1: buffer rate / engine rate × speed,
    // times session tempo / source tempo in mode 1 when the buffer has a source tempo.
    double step_at_rate(const StereoSampleBuffer& buffer, float sample_rate) const noexcept;
    // Whether the next `frames` frames of play_at_rate, at window w and this step, are the buffer's frames
    // from the position on, with the playhead moving one frame per frame.
    bool reads_straight(const LoopWindow& w, double step, std::size_t frames) const noexcept;
    // Whether play reads the buffer: the channel plays a buffer that holds frames.
    bool plays() const noexcept { return playing_ && buffer_ && buffer_->frame_count() > 0; }
    // Whether nothing the channel does in a block can sound: it does not play, and its chain is empty or
    // rests, so that the silence it stages stays silent through the effects.
    bool cannot_sound() const noexcept { return !plays() && (chain_.count() == 0 || chain_.resting()); }
    // stage_block_or_rest's rest: the glides move on by the frames, which stay unwritten.
    void rest(std::size_t first, std::size_t frames) noexcept;
    void write_rested_frames() noexcept;
    // stage_block's block of a stopped or empty channel; false (and nothing done) when it plays.
    bool stage_silent(std::size_t first, std::size_t frames) noexcept;
    // stage_block's straight read; false (and nothing done) when the block does not qualify.
    bool stage_straight(std::size_t first, std::size_t frames, float sample_rate) noexcept;
    // stage_block's read between samples or at another rate than one frame per frame; false (and nothing
    // done) when the block does not qualify.
    bool stage_at_rate(std::size_t first, std::size_t frames, float sample_rate) noexcept;
    // The gain, then the mute/solo factor, of staged frames first…first + frames − 1, read before either.
    void scale_staged(std::size_t first, std::size_t frames) noexcept;
    // stage_block's time-stretched block; false (and nothing done) when the block does not qualify.
    bool stage_stretched(std::size_t first, std::size_t frames, float sample_rate) noexcept;
    // Moves the playhead as `frames` frames of stage_stretched do: each by advance, round window w.
    void advance_stretched(const LoopWindow& w, double advance, std::size_t frames) noexcept;
    // Mode 2 forwards: the time-stretcher supplies the pair; the playhead advances tempo ratio × read rate.
    dsp::StereoFrame play_stretched(float sample_rate) noexcept;
    // The stretcher, ready for this engine rate, when the state had been dropped.
    void start_stretch(float sample_rate) noexcept;
    // The playhead moves tempo_ratio × read_rate per output frame; read_rate sets the pitch.
    struct StretchRates {
        double tempo_ratio;
        double read_rate;
    };
    StretchRates stretch_rates(const StereoSampleBuffer& buffer, float sample_rate) const noexcept;
    // Lands a pending swap when the move from phase a to phase b crossed a swap point or wrapped.
    void try_swap(double a, double b, double phase_length, bool wrapped, bool keep_stretch) noexcept;

    EffectChain chain_;
    std::optional<StereoSampleBuffer> buffer_;
    WsolaState stretch_;
    bool stretch_active_ = false;
    float sample_rate_;
    dsp::SmoothedParam gain_;
    dsp::SmoothedParam mute_solo_;
    double position_ = 0.0;

    // The buffer waiting for the next swap point: queued, cancelled and swapped in on the channel's own
    // thread (the mixer applies the commands that queue it there), so it needs no lock.
    std::optional<StereoSampleBuffer> swap_slot_;
    std::atomic<bool> swap_pending_{false};
    std::atomic<std::uint32_t> swaps_completed_{0};
    std::uint32_t swap_point_count_ = 1;

    float loop_start_ = 0.0f;
    float loop_end_ = 1.0f;
    float speed_ = 1.0f;
    float tempo_ = 120.0f;
    bool playing_ = false;
    bool muted_ = false;
    bool soloed_ = false;
    std::uint8_t pitch_mode_ = kFixedSpeed;

    RetireList* retire_ = nullptr;

    // Adds the staged frames, through the effects already, times their factors to sum.
    void add_staged(std::size_t frames, dsp::StereoFrame* sum) const noexcept;

    // The staged block: the played pairs before the effects, and the mute/solo factor of each frame.
    std::array<float, kBlockFrames> block_left_{};
    std::array<float, kBlockFrames> block_right_{};
    std::array<float, kBlockFrames> block_factor_{};

    // The block's first rested_frames_ frames are rested through and unwritten (stage_block_or_rest). A rest
    // that began while the gain or the factor glided keeps both glides as they stood then, to replay them.
    std::size_t rested_frames_ = 0;
    bool rested_mid_glide_ = false;
    dsp::SmoothedParam rested_gain_;
    dsp::SmoothedParam rested_mute_solo_;
};

}  // namespace velmo::mixer
