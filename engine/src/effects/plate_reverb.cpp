/*
 * Turns one mono sample into a stereo reverb tail. process_wet runs the whole network once per
 * sample: smoothed settings, pre-delay, low-pass, diffusers, then the two tank halves, which feed
 * each other through left_to_right_ and right_to_left_. process and process_stereo wrap it and
 * blend in their own dry input. Setters only store a target, so control threads never touch the
 * lines or filter states; the render side reads the targets on the next sample. Each call advances
 * smoothers, LFOs and lines by one step, so there must be exactly one call per sample.
 */
#include "effects/plate_reverb.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "dsp/dry_wet.h"
#include "dsp/numeric.h"

namespace velmo::effects {

namespace {

constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;
// 15 ms: the reverb's settings glide like the instruments' do; a size change bends the tail briefly
// instead of jumping the tank delays.
constexpr float kSmoothingMs = 15.0f;
constexpr float kMaxPredelaySeconds = 0.2f;
// Dattorro's input bandwidth coefficient: nearly full band.
constexpr float kBandwidth = 0.9995f;
constexpr float kInputDiffusion1 = 0.75f;
constexpr float kInputDiffusion2 = 0.625f;
constexpr float kModulatedDiffusion = 0.7f;
// Decay and damping stop short of 1 so the tank always loses energy and the damping never freezes.
constexpr float kMaxDecay = 0.95f;
constexpr float kMaxDamping = 0.95f;
constexpr float kOutputGain = 0.6f;
// Two slow, unrelated rates keep the modulated all-passes from beating against each other.
constexpr float kLeftLfoHz = 0.5f;
constexpr float kRightLfoHz = 0.71f;

// Dattorro's figures (samples at 29,761 Hz).
constexpr float kDiffuserFigures[4] = {142.0f, 107.0f, 379.0f, 277.0f};
// Each half lists its four delays in signal order: modulated all-pass, plain delay, decay
// all-pass, plain delay. That is a, b, c, d on the left and e, f, g, h on the right.
constexpr float kLeftFigures[4] = {672.0f, 4453.0f, 1800.0f, 3720.0f};
constexpr float kRightFigures[4] = {908.0f, 4217.0f, 2656.0f, 3163.0f};
constexpr float kExcursionFigure = 16.0f;

// A NaN becomes 0 here because a new effect has no earlier setting to keep; infinities land on 0
// or 1.
float initial(float value) noexcept {
    return std::isnan(value) ? 0.0f : std::fmin(std::fmax(value, 0.0f), 1.0f);
}

// Rounds up and adds slack because reads are clamped to length − 2. At 48 kHz the pre-delay needs
// 0.2 × 48000 = 9600 samples, so the line gets 9608 and can be read back to 9606.
std::size_t ceil_length(float samples, std::size_t extra) noexcept {
    return static_cast<std::size_t>(std::ceil(samples)) + extra;
}

float sample_ratio(float sample_rate) noexcept {
    return sample_rate / kPlateReferenceRate;
}

}  // namespace

// The floor of 4 keeps the clamp range of read (1…length − 2) from collapsing: the shortest line
// still allows 1…2.
PlateDelayLine::PlateDelayLine(std::size_t n)
    : line_(std::max<std::size_t>(n, 4)), length_(std::max<std::size_t>(n, 4)) {}

// Both branches give 1 at 0.5, so the curve has no step there. A size of 0.25 gives 2^−1 = 0.5 and
// 0.75 gives 2^0.5 ≈ 1.41.
float size_multiplier(float size) noexcept {
    return size <= 0.5f ? std::exp2(4.0f * size - 2.0f) : std::exp2(2.0f * size - 1.0f);
}

// The line lengths are computed from t_, so t_ must stay declared before the lines in the class.
// Nothing is resized later, which is why the tank lines are built for the largest size at once.
// The rate divides the LFO increments and must be above zero.
PlateReverbEffect::PlateReverbEffect(float sample_rate, float decay, float mix, float damping)
    : sample_rate_(sample_rate),
      t_(sample_ratio(sample_rate)),
      predelay_line_(ceil_length(kMaxPredelaySeconds * sample_rate, 8)),
      diffuser1_(ceil_length(kDiffuserFigures[0] * t_, 4)),
      diffuser2_(ceil_length(kDiffuserFigures[1] * t_, 4)),
      diffuser3_(ceil_length(kDiffuserFigures[2] * t_, 4)),
      diffuser4_(ceil_length(kDiffuserFigures[3] * t_, 4)),
      // The tank lines hold twice Dattorro's figures (the largest size) plus the modulation excursion.
      a_(ceil_length(2.0f * kLeftFigures[0] * t_ + kExcursionFigure * t_, 4)),
      b_(ceil_length(2.0f * kLeftFigures[1] * t_, 4)),
      c_(ceil_length(2.0f * kLeftFigures[2] * t_, 4)),
      d_(ceil_length(2.0f * kLeftFigures[3] * t_, 4)),
      e_(ceil_length(2.0f * kRightFigures[0] * t_ + kExcursionFigure * t_, 4)),
      f_(ceil_length(2.0f * kRightFigures[1] * t_, 4)),
      g_(ceil_length(2.0f * kRightFigures[2] * t_, 4)),
      h_(ceil_length(2.0f * kRightFigures[3] * t_, 4)),
      excursion_(kExcursionFigure * t_),
      left_lfo_increment_(kLeftLfoHz / sample_rate),
      right_lfo_increment_(kRightLfoHz / sample_rate),
      decay_smoothed_(initial(decay), 0.0f, 1.0f, sample_rate, kSmoothingMs),
      mix_smoothed_(initial(mix), 0.0f, 1.0f, sample_rate, kSmoothingMs),
      damping_smoothed_(initial(damping), 0.0f, 1.0f, sample_rate, kSmoothingMs),
      predelay_smoothed_(0.0f, 0.0f, 1.0f, sample_rate, kSmoothingMs),
      width_smoothed_(1.0f, 0.0f, 1.0f, sample_rate, kSmoothingMs),
      size_smoothed_(0.5f, 0.0f, 1.0f, sample_rate, kSmoothingMs),
      applied_size_(std::numeric_limits<float>::quiet_NaN()),
      decay_(initial(decay)),
      mix_(initial(mix)),
      damping_(initial(damping)),
      predelay_(0.0f),
      width_(1.0f),
      size_(0.5f) {
    for (int i = 0; i < 4; ++i) {
        // The size does not scale the diffusers, so these delays are final; the tank figures below
        // are multiplied by the size on every sample.
        diffuser_delays_[i] = std::fmax(kDiffuserFigures[i] * t_, 1.0f);
        left_figures_[i] = kLeftFigures[i] * t_;
        right_figures_[i] = kRightFigures[i] * t_;
    }
}

void PlateReverbEffect::set_size(float size) noexcept {
    store_clamped(size_, size, 0.0f, 1.0f);
}

void PlateReverbEffect::set_decay(float decay) noexcept {
    store_clamped(decay_, decay, 0.0f, 1.0f);
}

void PlateReverbEffect::set_damping(float damping) noexcept {
    store_clamped(damping_, damping, 0.0f, 1.0f);
}

void PlateReverbEffect::set_predelay(float predelay) noexcept {
    // Kept as a fraction of the 200 ms maximum: 0.5 means 100 ms, or 4800 samples at 48 kHz.
    store_clamped(predelay_, predelay, 0.0f, 1.0f);
}

void PlateReverbEffect::set_width(float width) noexcept {
    store_clamped(width_, width, 0.0f, 1.0f);
}

void PlateReverbEffect::set_mix(float mix) noexcept {
    store_clamped(mix_, mix, 0.0f, 1.0f);
}

PlateDelayLine& PlateReverbEffect::line_at(std::size_t line) noexcept {
    // The order is what callers of line_length see, and the table must hold kLineCount entries.
    // The index is not checked here, so callers keep it below kLineCount.
    PlateDelayLine* lines[kLineCount] = {&predelay_line_,
                                         &diffuser1_,
                                         &diffuser2_,
                                         &diffuser3_,
                                         &diffuser4_,
                                         &a_,
                                         &b_,
                                         &c_,
                                         &d_,
                                         &e_,
                                         &f_,
                                         &g_,
                                         &h_};
    return *lines[line];
}

const PlateDelayLine& PlateReverbEffect::line_at(std::size_t line) const noexcept {
    // The cast only shares the table above: the other overload changes nothing, and the result is
    // handed out as const again.
    return const_cast<PlateReverbEffect*>(this)->line_at(line);
}

std::size_t PlateReverbEffect::line_length(std::size_t line) const noexcept {
    return line < kLineCount ? line_at(line).length() : 0;
}

bool PlateReverbEffect::is_silent() const noexcept {
    for (std::size_t line = 0; line < kLineCount; ++line) {
        if (!line_at(line).is_silent()) {
            return false;
        }
    }
    return true;
}

void PlateReverbEffect::reset() noexcept {
    for (std::size_t line = 0; line < kLineCount; ++line) {
        line_at(line).clear();
    }
    // The cross-feeds and filter states must go with the lines, or the next sample would feed the
    // old tail back into the emptied tank.
    bandwidth_state_ = 0.0f;
    left_damping_state_ = 0.0f;
    right_damping_state_ = 0.0f;
    left_to_right_ = 0.0f;
    right_to_left_ = 0.0f;
    left_phase_ = 0.0f;
    right_phase_ = 0.0f;
}

PlateWet PlateReverbEffect::process_wet(float input) noexcept {
    // The network is recursive, so a single NaN let in here would circulate in the tank.
    const float x = std::isfinite(input) ? input : 0.0f;

    decay_smoothed_.set_target(decay_.load());
    mix_smoothed_.set_target(mix_.load());
    damping_smoothed_.set_target(damping_.load());
    predelay_smoothed_.set_target(predelay_.load());
    width_smoothed_.set_target(width_.load());
    size_smoothed_.set_target(size_.load());
    const float decay = decay_smoothed_.tick();
    const float mix = mix_smoothed_.tick();
    const float damping = damping_smoothed_.tick();
    const float predelay = predelay_smoothed_.tick();
    const float width = width_smoothed_.tick();
    const float size = size_smoothed_.tick();

    // applied_size_ starts as NaN, which is unequal to everything, so the first sample always
    // computes the scale.
    if (size != applied_size_) {
        // The power of two only changes with the size, so a settled size costs nothing per sample.
        applied_size_ = size;
        size_mult_ = size_multiplier(size);
    }
    const float size_mult = size_mult_;
    // g is applied twice in each half, so one trip round the figure eight multiplies the signal by
    // g four times: at full decay 0.95^4 ≈ 0.81.
    const float g = decay * kMaxDecay;
    const float damp = damping * kMaxDamping;
    // Follows the decay but stays within 0.25…0.5: a decay of 0.2 gives g = 0.19 and 0.34, while a
    // decay of 0.5 gives 0.625 and is held at 0.5.
    const float decay_diffusion = std::fmin(std::fmax(g + 0.15f, 0.25f), 0.5f);

    // Input: pre-delay, bandwidth low-pass, four diffusers.
    predelay_line_.write(x);
    // tap counts from the write just made, so a pre-delay of 0 returns x itself without a sample
    // of latency.
    const float predelayed = predelay_line_.tap(predelay * kMaxPredelaySeconds * sample_rate_);
    bandwidth_state_ = dsp::flush_dust(bandwidth_state_ + kBandwidth * (predelayed - bandwidth_state_));
    float diffused = diffuser1_.allpass(bandwidth_state_, kInputDiffusion1, diffuser_delays_[0]);
    diffused = diffuser2_.allpass(diffused, kInputDiffusion1, diffuser_delays_[1]);
    diffused = diffuser3_.allpass(diffused, kInputDiffusion2, diffuser_delays_[2]);
    diffused = diffuser4_.allpass(diffused, kInputDiffusion2, diffuser_delays_[3]);

    // Phases count cycles; taking off the floor keeps them within one cycle, so the sine argument
    // does not grow and lose precision over a long run.
    left_phase_ += left_lfo_increment_;
    left_phase_ -= std::floor(left_phase_);
    right_phase_ += right_lfo_increment_;
    right_phase_ -= std::floor(right_phase_);
    // The sines swing the two tank input all-passes by ±16t samples. At the smallest size the left
    // one is 672t × 0.25 = 168t long and moves between 152t and 184t.
    const float left_lfo = std::sin(kTwoPi * left_phase_);
    const float right_lfo = std::sin(kTwoPi * right_phase_);

    // Left half of the tank, fed by the right half's end.
    const float y_a = a_.allpass(diffused + right_to_left_, kModulatedDiffusion,
                                 left_figures_[0] * size_mult + excursion_ * left_lfo);
    // The read comes before the write, as read counts from the previous sample's write. Swapping
    // the two would shorten the delay by one sample.
    const float b_read = b_.read(left_figures_[1] * size_mult);
    b_.write(y_a);
    // The two weights add up to 1, so damping dulls the tail without changing its level at DC.
    // With damp 0 the delayed value passes unfiltered.
    left_damping_state_ = dsp::flush_dust(damp * left_damping_state_ + (1.0f - damp) * b_read);
    const float y_c = c_.allpass(left_damping_state_ * g, decay_diffusion, left_figures_[2] * size_mult);
    const float d_read = d_.read(left_figures_[3] * size_mult);
    d_.write(y_c);

    // Right half, fed by the left half's end of the previous sample.
    const float y_e = e_.allpass(diffused + left_to_right_, kModulatedDiffusion,
                                 right_figures_[0] * size_mult + excursion_ * right_lfo);
    const float f_read = f_.read(right_figures_[1] * size_mult);
    f_.write(y_e);
    right_damping_state_ = dsp::flush_dust(damp * right_damping_state_ + (1.0f - damp) * f_read);
    const float y_g = g_.allpass(right_damping_state_ * g, decay_diffusion, right_figures_[2] * size_mult);
    const float h_read = h_.read(right_figures_[3] * size_mult);
    h_.write(y_g);

    // Updated only after both halves have run, so each half hears the other's end from the
    // previous sample. This is also where g is applied for the second time.
    left_to_right_ = dsp::flush_dust(d_read * g);
    right_to_left_ = dsp::flush_dust(h_read * g);

    // Dattorro's output taps, scaled with the tank.
    const float s = t_ * size_mult;
    // The taps are read after all of this sample's writes. Each offset is smaller than its line's
    // own figure (2974 against 4217 in f_), and both scale by s, so a tap stays inside the active
    // delay at any size.
    const float left =
        kOutputGain * (f_.tap(266.0f * s) + f_.tap(2974.0f * s) - g_.tap(1913.0f * s) + h_.tap(1996.0f * s) -
                       b_.tap(1990.0f * s) - c_.tap(187.0f * s) - d_.tap(1066.0f * s));
    const float right =
        kOutputGain * (b_.tap(353.0f * s) + b_.tap(3627.0f * s) - c_.tap(1228.0f * s) + d_.tap(2673.0f * s) -
                       f_.tap(2111.0f * s) - g_.tap(335.0f * s) - h_.tap(121.0f * s));

    // Width scales only the difference of the wet pair: 1 gives left and right back, 0 makes both
    // the mean. With 0.8 and 0.2 at width 0.5, mid is 0.5 and side 0.15, giving 0.65 and 0.35.
    const float mid = (left + right) * 0.5f;
    const float side = width * (left - right) * 0.5f;
    const float wet_left = mid + side;
    const float wet_right = mid - side;
    if (!std::isfinite(wet_left) || !std::isfinite(wet_right)) {
        // Only an input near the float limit overflows the tank; empty it so the tail cannot stay poisoned.
        // The owner still sees this sample's non-finite wet value and falls back to its dry input.
        reset();
    }
    return {wet_left, wet_right, mix};
}

float PlateReverbEffect::process(float input) noexcept {
    // Cleaned here as well because x is also the dry part of the blend.
    const float x = std::isfinite(input) ? input : 0.0f;
    const PlateWet wet = process_wet(x);
    // The mean of the wet pair is mid, the side part cancelling out, so the width has no effect on
    // the mono output.
    return dsp::dry_wet_mix(x, (wet.left + wet.right) * 0.5f, wet.mix);
}

dsp::StereoFrame PlateReverbEffect::process_stereo(float left, float right) noexcept {
    const float l = std::isfinite(left) ? left : 0.0f;
    const float r = std::isfinite(right) ? right : 0.0f;
    // Parts of opposite sign in the two sides cancel in the mean and raise no reverb, but they
    // remain in the dry signal.
    const PlateWet wet = process_wet((l + r) * 0.5f);
    return {dsp::dry_wet_mix(l, wet.left, wet.mix), dsp::dry_wet_mix(r, wet.right, wet.mix)};
}

}  // namespace velmo::effects
