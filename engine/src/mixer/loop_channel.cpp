#include "mixer/loop_channel.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>
#include <utility>

#include "dsp/cubic_interpolation.h"
#include "dsp/numeric.h"
#include "dsp/smoother_bulk.h"

namespace velmo::mixer {

namespace {

using dsp::StereoFrame;

// The slowest a time-stretched loop may read its input: at speed 0 it holds (almost) still instead of
// dividing by zero.
constexpr double kMinReadRate = 1e-6;
// A parcel's delay gets the mixer's tempo when it is installed; this only fills the constructor.
constexpr float kDefaultParcelTempo = 120.0f;

// True when the read position sits exactly on a stored sample (a loop at speed 1 from a whole-sample start
// always does): the interpolation would return that sample, so it is read directly, without the neighbours.
bool on_sample(std::int64_t index, float fraction, std::size_t length) noexcept {
    return fraction == 0.0f && index >= 0 && static_cast<std::size_t>(index) < length;
}

double clamp_fraction(float value) noexcept {
    return std::clamp(static_cast<double>(value), 0.0, 1.0);
}

// Reads a buffer whose loop window does not wrap at a position, as play_at_rate does: the position held
// within the buffer, the stored sample when it sits on one, else the cubic curve with the ends repeated. The
// curve's weights depend on the fraction between samples alone, and a loop read at its own rate from between
// two samples keeps that fraction for frame after frame, so they are worked out again only when it changes.
class UnwrappedReader {
public:
    UnwrappedReader(std::span<const float> left, std::span<const float> right) noexcept
        : left_(left), right_(right), last_(static_cast<double>(left.size()) - 1.0) {}

    StereoFrame at(double position) noexcept {
        const double p = std::clamp(position, 0.0, last_);
        const double index = std::floor(p);
        const auto t = static_cast<float>(p - index);
        const auto i = static_cast<std::int64_t>(index);
        if (on_sample(i, t, left_.size())) {
            return {left_[static_cast<std::size_t>(i)], right_[static_cast<std::size_t>(i)]};
        }
        if (i < 1 || static_cast<std::size_t>(i) + 2 >= left_.size()) {
            return {dsp::sample_cubic_clamped(i, t, left_), dsp::sample_cubic_clamped(i, t, right_)};
        }
        if (!(t == fraction_)) {
            weights_ = dsp::CubicWeights(t);
            fraction_ = t;
        }
        // Inside the buffer the four points are its own neighbours, as the clamped reader would pick them.
        const auto k = static_cast<std::size_t>(i);
        return {weights_.apply(left_[k - 1], left_[k], left_[k + 1], left_[k + 2]),
                weights_.apply(right_[k - 1], right_[k], right_[k + 1], right_[k + 2])};
    }

    // The frames at position, position + 1, … position + frames − 1 into left and right, as `at` would read
    // them one by one; false (nothing written) unless they all lie between the same two samples' distance
    // inside the buffer and the sums are exact. They are exact while the positions, and the one after the
    // last, share one binary exponent: then every position's fraction is the first one's, so is every
    // frame's curve.
    bool read_unit_steps(double position, std::size_t frames, float* left, float* right) noexcept {
        const double after = position + static_cast<double>(frames);
        int exponent = 0;
        int exponent_after = 0;
        static_cast<void>(std::frexp(position, &exponent));
        static_cast<void>(std::frexp(after, &exponent_after));
        const double index = std::floor(position);
        if (!(position >= 1.0) || exponent != exponent_after || index == position ||
            after + 1.0 >= static_cast<double>(left_.size())) {
            return false;
        }
        const dsp::CubicWeights weights(static_cast<float>(position - index));
        const float* l = left_.data() + static_cast<std::size_t>(index) - 1;
        const float* r = right_.data() + static_cast<std::size_t>(index) - 1;
        for (std::size_t k = 0; k < frames; ++k) {
            left[k] = weights.apply(l[k], l[k + 1], l[k + 2], l[k + 3]);
            right[k] = weights.apply(r[k], r[k + 1], r[k + 2], r[k + 3]);
        }
        return true;
    }

private:
    std::span<const float> left_;
    std::span<const float> right_;
    double last_;
    // No fraction yet: NaN compares unequal to every fraction.
    float fraction_ = std::numeric_limits<float>::quiet_NaN();
    dsp::CubicWeights weights_{0.0f};
};

}  // namespace

std::unique_ptr<EffectParcel> build_effect_parcel(std::uint32_t effect_id, float sample_rate) {
    std::optional<ChannelEffect> effect = ChannelEffect::from_id(effect_id, sample_rate, kDefaultParcelTempo);
    if (!effect) {
        return nullptr;
    }
    auto parcel = std::make_unique<EffectParcel>();
    parcel->effects.reserve(1);
    parcel->effects.push_back(std::move(*effect));
    return parcel;
}

std::unique_ptr<EffectParcel> reserve_effect_parcel(std::size_t count) {
    auto parcel = std::make_unique<EffectParcel>();
    parcel->effects.reserve(count);
    return parcel;
}

void reserve_room(EffectParcel& parcel, std::size_t count) {
    parcel.effects.reserve(count);
}

void reserve_spare(EffectParcel& parcel, std::size_t count) {
    parcel.spare.reserve(count);
}

LoopWindow LoopWindow::of(std::size_t frame_count, float loop_start, float loop_end) noexcept {
    LoopWindow w;
    w.frames = static_cast<double>(frame_count);
    w.start = std::clamp(static_cast<double>(loop_start) * w.frames, 0.0, w.frames);
    w.end = std::clamp(static_cast<double>(loop_end) * w.frames, 0.0, w.frames);
    w.wraps = w.end < w.start;
    w.length = w.wraps ? (w.frames - w.start) + w.end : w.end - w.start;
    return w;
}

LoopChannel::LoopChannel(float sample_rate)
    : stretch_(sample_rate),
      sample_rate_(sample_rate),
      gain_(1.0f, 0.0f, kMaxLoopGain, sample_rate, kSmoothingMs),
      mute_solo_(1.0f, 0.0f, 1.0f, sample_rate, kSmoothingMs) {
    chain_.reserve(kReservedEffects);
}

LoopWindow LoopChannel::window() const noexcept {
    return LoopWindow::of(buffer_ ? buffer_->frame_count() : 0, loop_start_, loop_end_);
}

void LoopChannel::give_up(StereoSampleBuffer&& buffer) noexcept {
    if (retire_ != nullptr) {
        retire_->push_back(RetiredLoopState{std::move(buffer), nullptr});
        return;
    }
    // No retire list: the reference is dropped here, on the calling thread.
    const StereoSampleBuffer released = std::move(buffer);
}

void LoopChannel::move_to(double position) noexcept {
    position_ = position;
    drop_stretch();
}

void LoopChannel::set_buffer(StereoSampleBuffer buffer) noexcept {
    if (buffer_) {
        give_up(std::move(*buffer_));
    }
    buffer_.emplace(std::move(buffer));
    move_to(std::clamp(static_cast<double>(loop_start_) * static_cast<double>(buffer_->frame_count()), 0.0,
                       static_cast<double>(buffer_->frame_count())));
}

void LoopChannel::clear_buffer() noexcept {
    if (buffer_) {
        give_up(std::move(*buffer_));
        buffer_.reset();
    }
    playing_ = false;
    move_to(0.0);
}

void LoopChannel::replace_buffer(StereoSampleBuffer buffer, RetireList& retired) {
    if (buffer_) {
        retired.push_back(RetiredLoopState{std::move(*buffer_), nullptr});
    }
    buffer_.emplace(std::move(buffer));
    const auto frames = static_cast<double>(buffer_->frame_count());
    move_to(std::clamp(static_cast<double>(loop_start_) * frames, 0.0, frames));
}

void LoopChannel::queue_swap(StereoSampleBuffer buffer, std::uint32_t swap_points) noexcept {
    swap_point_count_ = std::max<std::uint32_t>(swap_points, 1);
    if (swap_slot_) {
        give_up(std::move(*swap_slot_));
    }
    swap_slot_.emplace(std::move(buffer));
    swap_pending_.store(true, std::memory_order_release);
}

void LoopChannel::cancel_queued_swap() noexcept {
    swap_pending_.store(false, std::memory_order_release);
    if (swap_slot_) {
        give_up(std::move(*swap_slot_));
        swap_slot_.reset();
    }
}

void LoopChannel::set_loop_start(float start) noexcept {
    if (std::isfinite(start)) {
        loop_start_ = static_cast<float>(clamp_fraction(start));
    }
}

void LoopChannel::set_loop_end(float end) noexcept {
    if (std::isfinite(end)) {
        loop_end_ = static_cast<float>(clamp_fraction(end));
    }
}

double LoopChannel::placed_in_window(double position) const noexcept {
    const LoopWindow w = window();
    if (!w.wraps) {
        if (w.start <= position && position < w.end) {
            return position;
        }
        return std::clamp(position, w.start, w.end);
    }
    if (position >= w.start || position < w.end) {
        return position;
    }
    // In the gap between the end and the start: the nearer edge, the end on a tie.
    return (w.start - position >= position - w.end) ? w.end : w.start;
}

void LoopChannel::set_loop_window(float start, float end) noexcept {
    if (!std::isfinite(start) || !std::isfinite(end)) {
        return;
    }
    loop_start_ = static_cast<float>(clamp_fraction(start));
    loop_end_ = static_cast<float>(clamp_fraction(end));
    if (buffer_) {
        const double placed = placed_in_window(position_);
        if (placed != position_) {
            move_to(placed);
        }
    }
}

void LoopChannel::set_window_phase(float phase) noexcept {
    if (!buffer_ || !std::isfinite(phase)) {
        return;
    }
    const auto value = static_cast<double>(phase);
    double p = value - std::floor(value);
    if (!(p >= 0.0 && p < 1.0)) {
        p = 0.0;
    }
    const LoopWindow w = window();
    move_to(dsp::euclid_fmod(w.start + p * w.length, w.frames));
}

void LoopChannel::set_position(float fraction) noexcept {
    if (!buffer_ || !std::isfinite(fraction)) {
        return;
    }
    const double wanted = clamp_fraction(fraction) * static_cast<double>(buffer_->frame_count());
    move_to(placed_in_window(wanted));
}

void LoopChannel::restart() noexcept {
    if (buffer_) {
        const auto frames = static_cast<double>(buffer_->frame_count());
        move_to(std::clamp(static_cast<double>(loop_start_) * frames, 0.0, frames));
    }
}

void LoopChannel::set_gain(float gain) noexcept {
    gain_.set_target(gain);
}

void LoopChannel::set_speed(float speed) noexcept {
    if (std::isfinite(speed)) {
        speed_ = std::clamp(speed, -kMaxSpeed, kMaxSpeed);
    }
}

void LoopChannel::set_source_bpm(std::optional<float> bpm) noexcept {
    if (buffer_) {
        buffer_->set_source_bpm(bpm);
    }
}

void LoopChannel::set_pitch_mode(std::uint8_t mode) noexcept {
    if (pitch_mode_ == kTimeStretch && mode != kTimeStretch) {
        drop_stretch();
    }
    pitch_mode_ = mode;
}

void LoopChannel::set_tempo(float bpm) noexcept {
    tempo_ = bpm;
}

void LoopChannel::set_mute_solo_target(bool on) noexcept {
    mute_solo_.set_target(on ? 1.0f : 0.0f);
}

void LoopChannel::prepare_offline() noexcept {
    playing_ = true;
    gain_.set_immediate(gain_.target());
    mute_solo_.set_immediate(1.0f);
    chain_.reset();
    restart();
}

std::optional<std::size_t> LoopChannel::add_effect(EffectParcel& parcel, float bpm) noexcept {
    if (parcel.effects.empty()) {
        return std::nullopt;
    }
    ChannelEffect& effect = parcel.effects.front();
    // Built with a placeholder tempo on the control side; the tempo that holds now is the mixer's.
    effect.set_bpm(bpm);
    if (chain_.try_append(effect)) {
        return chain_.count() - 1;
    }
    // The chain is full: the parcel brings larger storage whenever the control side's mirror says so. Only
    // when the chain's owner added effects directly, past what the control side knows of, does none come
    // along; the effect is then refused and rides back in the parcel rather than growing the chain here.
    if (!parcel.spare.empty() || parcel.spare.capacity() <= chain_.count() ||
        !chain_.adopt_storage(parcel.spare) || !chain_.try_append(effect)) {
        return std::nullopt;
    }
    return chain_.count() - 1;
}

std::optional<std::size_t> LoopChannel::add_effect(std::uint32_t effect_id, float sample_rate, float bpm) {
    const AddResult result = chain_.add(effect_id, sample_rate, bpm);
    return result.added ? std::optional<std::size_t>(result.slot) : std::nullopt;
}

bool LoopChannel::remove_effect(std::size_t slot, EffectParcel* into) noexcept {
    std::optional<ChannelEffect> taken = chain_.take(slot);
    if (!taken) {
        return false;
    }
    if (into != nullptr) {
        into->effects.push_back(std::move(*taken));
    }
    return true;
}

bool LoopChannel::move_effect(std::size_t from, std::size_t to) noexcept {
    return chain_.move_effect(from, to);
}

void LoopChannel::clear_effects(EffectParcel* into) noexcept {
    if (into == nullptr) {
        chain_.clear();
        return;
    }
    // From the back, so nothing shifts; the chain keeps its storage for later additions.
    while (chain_.count() > 0) {
        std::optional<ChannelEffect> taken = chain_.take(chain_.count() - 1);
        into->effects.push_back(std::move(*taken));
    }
}

void LoopChannel::set_effect_param(std::size_t slot, std::uint32_t param, float value) noexcept {
    chain_.set_param(slot, param, value);
}

void LoopChannel::set_effects_bpm(float bpm) noexcept {
    chain_.set_bpm(bpm);
}

std::size_t LoopChannel::effect_count() const noexcept {
    return chain_.count();
}

std::optional<std::uint32_t> LoopChannel::effect_type_at(std::size_t slot) const noexcept {
    return chain_.effect_type_at(slot);
}

float LoopChannel::position_fraction() const noexcept {
    if (!buffer_ || buffer_->frame_count() < 2) {
        return 0.0f;
    }
    return static_cast<float>(position_ / static_cast<double>(buffer_->frame_count()));
}

StereoFrame LoopChannel::play(float sample_rate) noexcept {
    StereoFrame pair{};
    if (plays()) {
        // A comparison rather than fmax (a library call here): a NaN rate gives 1 either way.
        const float rate = sample_rate > 1.0f ? sample_rate : 1.0f;
        pair = (pitch_mode_ == kTimeStretch && speed_ >= 0.0f) ? play_stretched(rate) : play_at_rate(rate);
    }
    const float gain = gain_.tick();
    pair.left *= gain;
    pair.right *= gain;
    return pair;
}

StereoFrame LoopChannel::tick(float sample_rate) noexcept {
    StereoFrame pair = play(sample_rate);
    // A stopped channel still runs its effects with silence, so echoes and reverb tails ring out.
    if (chain_.count() > 0) {
        pair = chain_.process_stereo(pair.left, pair.right);
    }
    const float factor = mute_solo_.tick();
    pair.left *= factor;
    pair.right *= factor;
    return pair;
}

void LoopChannel::stage_frame(std::size_t index, float sample_rate) noexcept {
    const StereoFrame pair = play(sample_rate);
    block_left_[index] = pair.left;
    block_right_[index] = pair.right;
    block_factor_[index] = mute_solo_.tick();
}

void LoopChannel::finish_block(std::size_t frames, StereoFrame* sum) noexcept {
    write_rested();
    if (chain_.count() > 0) {
        chain_.process_block(block_left_.data(), block_right_.data(), frames);
    }
    add_staged(frames, sum);
}

void LoopChannel::finish_block_quad(const std::array<LoopChannel*, 4>& channels, std::size_t frames,
                                    dsp::StereoFrame* sum) noexcept {
    std::array<EffectChain*, 4> chains;
    std::array<float*, 8> samples;
    for (std::size_t c = 0; c < 4; ++c) {
        channels[c]->write_rested();
        chains[c] = &channels[c]->chain_;
        samples[2 * c] = channels[c]->block_left_.data();
        samples[2 * c + 1] = channels[c]->block_right_.data();
    }
    EffectChain::process_block_quad(chains, samples, frames);
    // The four channels' frames join the sum in channel order, as four add_staged calls would add them,
    // with the sum read and written once per frame.
    const LoopChannel& a = *channels[0];
    const LoopChannel& b = *channels[1];
    const LoopChannel& c = *channels[2];
    const LoopChannel& d = *channels[3];
    for (std::size_t i = 0; i < frames; ++i) {
        float left = sum[i].left;
        float right = sum[i].right;
        left += a.block_left_[i] * a.block_factor_[i];
        right += a.block_right_[i] * a.block_factor_[i];
        left += b.block_left_[i] * b.block_factor_[i];
        right += b.block_right_[i] * b.block_factor_[i];
        left += c.block_left_[i] * c.block_factor_[i];
        right += c.block_right_[i] * c.block_factor_[i];
        left += d.block_left_[i] * d.block_factor_[i];
        right += d.block_right_[i] * d.block_factor_[i];
        sum[i] = {left, right};
    }
}

void add_scaled(const float* left, const float* right, const float* factor, std::size_t frames,
                StereoFrame* sum) noexcept {
    for (std::size_t i = 0; i < frames; ++i) {
        sum[i].left += left[i] * factor[i];
        sum[i].right += right[i] * factor[i];
    }
}

void LoopChannel::add_staged(std::size_t frames, StereoFrame* sum) const noexcept {
    add_scaled(block_left_.data(), block_right_.data(), block_factor_.data(), frames, sum);
}

void LoopChannel::play_block(std::size_t frames, float sample_rate, float* left, float* right,
                             float* factor) noexcept {
    stage_block(0, frames, sample_rate);
    std::copy_n(block_left_.begin(), frames, left);
    std::copy_n(block_right_.begin(), frames, right);
    std::copy_n(block_factor_.begin(), frames, factor);
}

void LoopChannel::stage_block(std::size_t first, std::size_t frames, float sample_rate) noexcept {
    if (stage_silent(first, frames) || stage_straight(first, frames, sample_rate) ||
        stage_stretched(first, frames, sample_rate) || stage_at_rate(first, frames, sample_rate)) {
        return;
    }
    for (std::size_t i = 0; i < frames; ++i) {
        stage_frame(first + i, sample_rate);
    }
}

void LoopChannel::rest(std::size_t first, std::size_t frames) noexcept {
    if (first == 0) {
        rested_mid_glide_ = !gain_.settled() || !mute_solo_.settled();
        if (rested_mid_glide_) {
            rested_gain_ = gain_;
            rested_mute_solo_ = mute_solo_;
        }
    }
    dsp::advance(gain_, frames);
    dsp::advance(mute_solo_, frames);
    rested_frames_ += frames;
}

void LoopChannel::write_rested_frames() noexcept {
    // Each frame gets the gain and factor that stage_silent would have given it. Nothing has moved the
    // glides' targets since the rest began, as the mixer writes the rested frames before it applies a
    // command: glides settled then are still settled on the same values, and glides under way are replayed
    // from where they stood.
    if (!rested_mid_glide_) {
        const float silence = 0.0f * gain_.current();
        std::fill_n(block_left_.begin(), rested_frames_, silence);
        std::fill_n(block_right_.begin(), rested_frames_, silence);
        std::fill_n(block_factor_.begin(), rested_frames_, mute_solo_.current());
    } else {
        for (std::size_t i = 0; i < rested_frames_; ++i) {
            const float silence = 0.0f * rested_gain_.tick();
            block_left_[i] = silence;
            block_right_[i] = silence;
            block_factor_[i] = rested_mute_solo_.tick();
        }
    }
    rested_frames_ = 0;
}

bool LoopChannel::stage_silent(std::size_t first, std::size_t frames) noexcept {
    // What play gives a channel with nothing to play: silence times the gain, while gain and factor glide on.
    if (plays()) {
        return false;
    }
    std::fill_n(block_left_.begin() + first, frames, 0.0f);
    std::fill_n(block_right_.begin() + first, frames, 0.0f);
    scale_staged(first, frames);
    return true;
}

bool LoopChannel::stage_straight(std::size_t first, std::size_t frames, float sample_rate) noexcept {
    // What play and play_at_rate would do frame by frame: a playing buffer of two frames or more, not read
    // by the time-stretcher, no swap that could land on the way.
    if (!playing_ || !buffer_ || buffer_->frame_count() < 2 ||
        (pitch_mode_ == kTimeStretch && speed_ >= 0.0f)) {
        return false;
    }
    const float rate = sample_rate > 1.0f ? sample_rate : 1.0f;
    const StereoSampleBuffer& buffer = *buffer_;
    if (!reads_straight(window(), step_at_rate(buffer, rate), frames)) {
        return false;
    }
    drop_stretch();
    const auto start = static_cast<std::size_t>(position_);
    std::copy_n(buffer.left().subspan(start, frames).begin(), frames, block_left_.begin() + first);
    std::copy_n(buffer.right().subspan(start, frames).begin(), frames, block_right_.begin() + first);
    scale_staged(first, frames);
    position_ += static_cast<double>(frames);
    return true;
}

bool LoopChannel::stage_at_rate(std::size_t first, std::size_t frames, float sample_rate) noexcept {
    // play and play_at_rate frame by frame, with the window, the step and the reader's weights worked out
    // once, for as long as the playhead moves on inside a window that does not wrap; with no swap waiting,
    // such a move is all the advance does. The frame that wraps, and those after it, go frame by frame.
    if (!playing_ || !buffer_ || buffer_->frame_count() < 2 ||
        (pitch_mode_ == kTimeStretch && speed_ >= 0.0f) || swap_pending_.load(std::memory_order_acquire)) {
        return false;
    }
    const LoopWindow w = window();
    if (w.wraps) {
        return false;
    }
    const float rate = sample_rate > 1.0f ? sample_rate : 1.0f;
    const StereoSampleBuffer& buffer = *buffer_;
    const double step = step_at_rate(buffer, rate);
    drop_stretch();
    UnwrappedReader reader(buffer.left(), buffer.right());
    const double last = position_ + static_cast<double>(frames);
    if (step == 1.0 && position_ + 1.0 >= w.start && last < w.end &&
        reader.read_unit_steps(position_, frames, block_left_.data() + first, block_right_.data() + first)) {
        position_ = last;
        scale_staged(first, frames);
        return true;
    }
    std::size_t moved_on = 0;
    for (; moved_on < frames; ++moved_on) {
        const double moved = position_ + step;
        if (!(moved < w.end && moved >= w.start)) {
            break;
        }
        const StereoFrame pair = reader.at(position_);
        block_left_[first + moved_on] = pair.left;
        block_right_[first + moved_on] = pair.right;
        position_ = moved;
    }
    scale_staged(first, moved_on);
    for (std::size_t i = moved_on; i < frames; ++i) {
        stage_frame(first + i, sample_rate);
    }
    return true;
}

void LoopChannel::scale_staged(std::size_t first, std::size_t frames) noexcept {
    if (frames == 0) {
        return;
    }
    if (gain_.settled() && mute_solo_.settled()) {
        // Nothing glides: every frame gets the same gain and factor, so the run is a plain scaling.
        const float gain = gain_.tick();
        const float factor = mute_solo_.tick();
        for (std::size_t i = first; i < first + frames; ++i) {
            block_left_[i] *= gain;
            block_right_[i] *= gain;
            block_factor_[i] = factor;
        }
        return;
    }
    for (std::size_t i = first; i < first + frames; ++i) {
        const float gain = gain_.tick();
        block_left_[i] *= gain;
        block_right_[i] *= gain;
        block_factor_[i] = mute_solo_.tick();
    }
}

bool LoopChannel::stage_stretched(std::size_t first, std::size_t frames, float sample_rate) noexcept {
    // play_stretched frame by frame, with what stays put over the block worked out once: the window, the
    // rates and the loop's view. The stretcher hands out runs of its current output frame; only a run's
    // first frame may start a grain, so the playhead's phase is worked out there and the rest of the run
    // just moves it on. A pending swap is checked on every frame, so such a block goes frame by frame.
    if (!playing_ || !buffer_ || buffer_->frame_count() == 0 || pitch_mode_ != kTimeStretch ||
        speed_ < 0.0f || swap_pending_.load(std::memory_order_acquire)) {
        return false;
    }
    const float rate = sample_rate > 1.0f ? sample_rate : 1.0f;
    start_stretch(rate);
    const LoopWindow w = window();
    const StretchRates rates = stretch_rates(*buffer_, rate);
    const double advance = rates.tempo_ratio * rates.read_rate;
    const LoopView view{&*buffer_, w.start, w.phase_length()};
    // Nothing glides: every frame gets the same gain and factor.
    const bool settled = gain_.settled() && mute_solo_.settled();
    const float settled_gain = settled ? gain_.tick() : 0.0f;
    const float settled_factor = settled ? mute_solo_.tick() : 0.0f;
    for (std::size_t i = first; i < first + frames;) {
        const double a = w.wraps ? dsp::euclid_fmod(position_ - w.start, w.frames) : position_ - w.start;
        const std::span<const StereoFrame> run = stretch_.take(view, a, rates.read_rate, first + frames - i);
        if (settled) {
            for (std::size_t k = 0; k < run.size(); ++k) {
                block_left_[i + k] = run[k].left * settled_gain;
                block_right_[i + k] = run[k].right * settled_gain;
                block_factor_[i + k] = settled_factor;
            }
        } else {
            for (std::size_t k = 0; k < run.size(); ++k) {
                const float gain = gain_.tick();
                block_left_[i + k] = run[k].left * gain;
                block_right_[i + k] = run[k].right * gain;
                block_factor_[i + k] = mute_solo_.tick();
            }
        }
        advance_stretched(w, advance, run.size());
        i += run.size();
    }
    return true;
}

void LoopChannel::advance_stretched(const LoopWindow& w, double advance, std::size_t frames) noexcept {
    const double phase_length = w.phase_length();
    // A window from the buffer's first frame that does not wrap: the position is the phase itself (taking
    // +0 off changes no value, and adding it back changes none either, as a phase moved on by a positive
    // advance is never −0), so each frame is one addition round the window.
    if (!w.wraps && w.start == 0.0 && !std::signbit(w.start) && advance > 0.0) {
        double position = position_;
        for (std::size_t i = 0; i < frames; ++i) {
            position = dsp::euclid_fmod(position + advance, phase_length);
        }
        position_ = position;
        return;
    }
    for (std::size_t i = 0; i < frames; ++i) {
        const double a = w.wraps ? dsp::euclid_fmod(position_ - w.start, w.frames) : position_ - w.start;
        const double b = dsp::euclid_fmod(a + advance, phase_length);
        position_ = w.wraps ? dsp::euclid_fmod(w.start + b, w.frames) : w.start + b;
    }
}

bool LoopChannel::reads_straight(const LoopWindow& w, double step, std::size_t frames) const noexcept {
    // Every frame lands on a whole sample inside the window, and the last advance stays short of the
    // window's end: no frame interpolates or wraps, and no swap can land on the way.
    return !w.wraps && step == 1.0 && position_ == std::floor(position_) && position_ >= w.start &&
           position_ + static_cast<double>(frames) < w.end && !swap_pending_.load(std::memory_order_acquire);
}

double LoopChannel::step_at_rate(const StereoSampleBuffer& buffer, float sample_rate) const noexcept {
    double ratio = 1.0;
    const std::optional<float> source_bpm = buffer.source_bpm();
    if (pitch_mode_ == kTempoBySpeed && source_bpm && *source_bpm > 0.0f && tempo_ > 0.0f) {
        ratio = static_cast<double>(tempo_) / static_cast<double>(*source_bpm);
    }
    return static_cast<double>(buffer.sample_rate()) / static_cast<double>(sample_rate) *
           static_cast<double>(speed_) * ratio;
}

StereoFrame LoopChannel::play_at_rate(float sample_rate) noexcept {
    // A stretcher left over from forward time-stretched play no longer follows the playhead.
    drop_stretch();
    const StereoSampleBuffer& buffer = *buffer_;
    const LoopWindow w = window();
    const auto left = buffer.left();
    const auto right = buffer.right();
    const double step = step_at_rate(buffer, sample_rate);
    // The common case of a loop at its own rate, without the placing, interpolating and wrapping below.
    if (buffer.frame_count() > 1 && reads_straight(w, step, 1)) {
        const auto i = static_cast<std::size_t>(position_);
        position_ += 1.0;
        return {left[i], right[i]};
    }

    StereoFrame pair;
    if (buffer.frame_count() == 1) {
        pair = {left[0], right[0]};
    } else if (w.wraps) {
        const double p = dsp::euclid_fmod(position_, w.frames);
        const double index = std::floor(p);
        const auto t = static_cast<float>(p - index);
        const auto i = static_cast<std::int64_t>(index);
        pair =
            on_sample(i, t, left.size())
                ? StereoFrame{left[static_cast<std::size_t>(i)], right[static_cast<std::size_t>(i)]}
                : StereoFrame{dsp::sample_cubic_wrapped(i, t, left), dsp::sample_cubic_wrapped(i, t, right)};
    } else {
        pair = UnwrappedReader(left, right).at(position_);
    }

    const double phase_length = w.phase_length();

    const double old = position_;
    double moved = old + step;
    bool wrapped = false;
    double a = 0.0;
    double b = 0.0;
    if (!w.wraps) {
        if (moved >= w.end) {
            moved = w.start + dsp::euclid_fmod(moved - w.start, phase_length);
            wrapped = true;
        } else if (moved < w.start) {
            moved = w.end - dsp::euclid_fmod(w.start - moved, phase_length);
            wrapped = true;
        }
        a = old - w.start;
        b = moved - w.start;
    } else {
        a = dsp::euclid_fmod(old - w.start, w.frames);
        wrapped = a + step < 0.0 || a + step >= phase_length;
        b = dsp::euclid_fmod(a + step, phase_length);
        moved = dsp::euclid_fmod(b + w.start, w.frames);
    }
    position_ = moved;
    try_swap(a, b, phase_length, wrapped, false);
    return pair;
}

void LoopChannel::start_stretch(float sample_rate) noexcept {
    if (stretch_active_) {
        return;
    }
    if (stretch_.frame_length() != frame_length_for(sample_rate)) {
        // Only when ticked at another rate than the channel was built for; never in steady state.
        stretch_ = WsolaState(sample_rate);
    }
    stretch_.restart();
    stretch_active_ = true;
}

LoopChannel::StretchRates LoopChannel::stretch_rates(const StereoSampleBuffer& buffer,
                                                     float sample_rate) const noexcept {
    double ratio = 1.0;
    const std::optional<float> source_bpm = buffer.source_bpm();
    if (source_bpm && *source_bpm > 0.0f && tempo_ > 0.0f) {
        ratio = std::fmax(static_cast<double>(tempo_) / static_cast<double>(*source_bpm), 0.0);
    }
    const double read_rate =
        std::fmax(std::fmax(static_cast<double>(speed_), 0.0) * static_cast<double>(buffer.sample_rate()) /
                      static_cast<double>(sample_rate),
                  kMinReadRate);
    return {ratio, read_rate};
}

StereoFrame LoopChannel::play_stretched(float sample_rate) noexcept {
    start_stretch(sample_rate);
    const StereoSampleBuffer& buffer = *buffer_;
    const LoopWindow w = window();
    const double phase_length = w.phase_length();
    const StretchRates rates = stretch_rates(buffer, sample_rate);

    const double a = w.wraps ? dsp::euclid_fmod(position_ - w.start, w.frames) : position_ - w.start;
    const LoopView view{&buffer, w.start, phase_length};
    const StereoFrame pair = stretch_.next(view, a, rates.read_rate);

    const double moved = a + rates.tempo_ratio * rates.read_rate;
    const bool wrapped = moved < 0.0 || moved >= phase_length;
    const double b = dsp::euclid_fmod(moved, phase_length);
    position_ = w.wraps ? dsp::euclid_fmod(w.start + b, w.frames) : w.start + b;
    try_swap(a, b, phase_length, wrapped, true);
    return pair;
}

void LoopChannel::try_swap(double a, double b, double phase_length, bool wrapped,
                           bool keep_stretch) noexcept {
    if (!swap_pending_.load(std::memory_order_acquire)) {
        return;
    }
    if (!wrapped) {
        const auto parts = static_cast<double>(std::max<std::uint32_t>(swap_point_count_, 1));
        if (std::floor(a / phase_length * parts) == std::floor(b / phase_length * parts)) {
            return;
        }
    }
    if (!swap_slot_) {
        return;
    }
    double phase = b / phase_length;
    phase -= std::floor(phase);
    if (!(phase >= 0.0 && phase < 1.0)) {
        phase = 0.0;
    }
    const LoopWindow next = LoopWindow::of(swap_slot_->frame_count(), loop_start_, loop_end_);
    if (buffer_) {
        give_up(std::move(*buffer_));
    }
    buffer_.emplace(std::move(*swap_slot_));
    swap_slot_.reset();
    position_ = dsp::euclid_fmod(next.phase_length() * phase + next.start, next.frames);
    // A stretched loop keeps its last grain, so the new loop crossfades in at the next grain boundary
    // instead of fading up from silence.
    if (!keep_stretch) {
        drop_stretch();
    }
    swaps_completed_.fetch_add(1, std::memory_order_acq_rel);
    swap_pending_.store(false, std::memory_order_release);
}

}  // namespace velmo::mixer
