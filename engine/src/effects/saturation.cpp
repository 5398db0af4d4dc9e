/*
 * Saturates a stereo signal: each side is shaped by a curve inside an oversampler, passed through
 * a DC blocker and blended with its dry input. Settings are targets that per-side smoothers glide
 * to. The single-sample calls advance these glides frame by frame; the block calls first choose a
 * route, and only when nothing glides and both sides are audible do they work in chunks with
 * constant settings. A chunk whose wet path turns non-finite is rolled back to its starting state
 * and replayed frame by frame, so the dry input must stay in the buffers until the chunk is
 * accepted.
 */
#include "effects/saturation.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "dsp/dry_wet.h"
#include "dsp/numeric.h"
#include "effects/saturation_curve.h"
#include "effects/saturation_pair.h"

namespace velmo::effects {

namespace {

// 30 ms: drive and warmth sweeps stay free of zipper noise.
constexpr float kSmoothingMs = 30.0f;
// Below this the wet share is inaudible and the input passes untouched.
constexpr float kMinAudibleMix = 0.0001f;

// The NaN test comes first because fmax would otherwise turn a NaN into 0 whatever the fallback;
// infinities land on 0 or 1.
float unit_or(float value, float fallback) noexcept {
    return std::isnan(value) ? fallback : std::fmin(std::fmax(value, 0.0f), 1.0f);
}

// Stored modes may be any byte, so each read goes through here: 0 and 2 stand, and 1, 3 or 200 all
// count as 4.
std::uint8_t effective_mode(std::uint8_t mode) noexcept {
    return (mode == 0 || mode == 2) ? mode : static_cast<std::uint8_t>(4);
}

using dsp::all_finite;
using dsp::Side;

}  // namespace

// Maps the 0…1 settings to the ranges the curve takes: drive 0.5 gives 1 + 3.5 = 4.5 and warmth
// 0.5 gives 0.2.
float shape(float u, float drive, float warmth) noexcept {
    return curve(u, 1.0f + 7.0f * drive, 0.4f * warmth);
}

SaturationChannel::SaturationChannel(float sample_rate, float drive, float warmth, float mix)
    : drive_smoothed_(drive, 0.0f, 1.0f, sample_rate, kSmoothingMs),
      warmth_smoothed_(warmth, 0.0f, 1.0f, sample_rate, kSmoothingMs),
      mix_smoothed_(mix, 0.0f, 1.0f, sample_rate, kSmoothingMs) {}

// Smoothers and setting words start from the same cleaned values, so a new effect does not glide
// in its first samples.
TubeSaturation::TubeSaturation(float sample_rate, float drive, float warmth, float mix)
    : left_(sample_rate, unit_or(drive, 0.0f), unit_or(warmth, 0.0f), unit_or(mix, 0.0f)),
      right_(sample_rate, unit_or(drive, 0.0f), unit_or(warmth, 0.0f), unit_or(mix, 0.0f)),
      drive_(unit_or(drive, 0.0f)),
      warmth_(unit_or(warmth, 0.0f)),
      mix_(unit_or(mix, 0.0f)),
      oversampling_mode_(4) {}

void TubeSaturation::set_drive(float drive) noexcept {
    store_clamped(drive_, drive, 0.0f, 1.0f);
}
void TubeSaturation::set_warmth(float warmth) noexcept {
    store_clamped(warmth_, warmth, 0.0f, 1.0f);
}
void TubeSaturation::set_mix(float mix) noexcept {
    store_clamped(mix_, mix, 0.0f, 1.0f);
}

// Reports the mode that is actually run, which can differ from the stored one.
std::uint8_t TubeSaturation::get_oversampling_mode() const noexcept {
    return effective_mode(oversampling_mode_.load());
}

// Clears signal memory only; settings, running glides and the followed mode stay.
void TubeSaturation::reset() noexcept {
    clear_channel(Side::left);
    clear_channel(Side::right);
}

// Mono runs on the left side alone, so the right side's glides and filters stand still meanwhile.
float TubeSaturation::process(float input) noexcept {
    return step(Side::left, input);
}

dsp::StereoFrame TubeSaturation::process_stereo(float left, float right) noexcept {
    if (!std::isfinite(left) || !std::isfinite(right)) {
        // Rare: the side that went non-finite restarts alone.
        const float out_left = step(Side::left, left);
        const float out_right = step(Side::right, right);
        return {out_left, out_right};
    }
    // Loaded once for both sides, because the joint oversampler call takes a single mode and a
    // change between two loads would split them.
    const std::uint8_t mode = effective_mode(oversampling_mode_.load());
    follow_mode(Side::left, mode);
    follow_mode(Side::right, mode);
    // Both sides tick before audibility is decided, so a mix rising from 0 can reach the threshold
    // and the sides stay in step.
    const Glides l = tick_glides(left_);
    const Glides r = tick_glides(right_);
    const bool left_audible = l.mix >= kMinAudibleMix;
    const bool right_audible = r.mix >= kMinAudibleMix;
    if (left_audible && right_audible) {
        // The usual case: both sides through the oversampler together.
        const dsp::StereoFrame shaped =
            oversampler_.process(mode, {left, right}, PairCurve(l.drive, l.warmth, r.drive, r.warmth));
        const float out_left = finish(Side::left, left, shaped.left, l.mix);
        const float out_right = finish(Side::right, right, shaped.right, r.mix);
        return {out_left, out_right};
    }
    // An inaudible side returns its input unchanged, and its filters and DC blocker are left as
    // they are.
    float out_left = left;
    float out_right = right;
    if (left_audible) {
        // The side's own settings fill both halves of the curve, so the other side's drive and
        // warmth play no part.
        const float shaped = oversampler_.process_side(mode, Side::left, left,
                                                       PairCurve(l.drive, l.warmth, l.drive, l.warmth));
        out_left = finish(Side::left, left, shaped, l.mix);
    }
    if (right_audible) {
        const float shaped = oversampler_.process_side(mode, Side::right, right,
                                                       PairCurve(r.drive, r.warmth, r.drive, r.warmth));
        out_right = finish(Side::right, right, shaped, r.mix);
    }
    return {out_left, out_right};
}

// Sets the smoother targets but does not tick them, and brings both sides to the current mode. The
// route describes the state at the start of the block; settings changed during a steady block are
// normally picked up by the next one.
TubeSaturation::BlockRoute TubeSaturation::route_block() noexcept {
    const std::uint8_t mode = effective_mode(oversampling_mode_.load());
    follow_mode(Side::left, mode);
    follow_mode(Side::right, mode);
    const bool left_steady = follow_settings(left_);
    const bool right_steady = follow_settings(right_);
    const bool left_audible = left_.mix_smoothed_.current() >= kMinAudibleMix;
    const bool right_audible = right_.mix_smoothed_.current() >= kMinAudibleMix;
    if (!left_steady || !right_steady || left_audible != right_audible) {
        // Gliding, or one side wet and the other dry: frame by frame.
        return {BlockRoute::Kind::frames, mode};
    }
    // Both sides agree on audibility at this point, so the left one answers for both.
    return {left_audible ? BlockRoute::Kind::steady : BlockRoute::Kind::dry, mode};
}

// A query that changes nothing. A smoother that has settled may still hold an old target, because
// new settings reach it only when a block or sample is processed; hence the comparison with the
// setting word. In the same way c.mode_ shows whether a mode change has been followed.
bool TubeSaturation::steady_fourfold() const noexcept {
    const auto settled_on = [](const dsp::SmoothedParam& smoothed, const SettingWord<float>& setting) {
        return smoothed.settled() && smoothed.target() == setting.load();
    };
    const auto steady = [&](const SaturationChannel& c) {
        return c.mode_ == 4 && settled_on(c.drive_smoothed_, drive_) &&
               settled_on(c.warmth_smoothed_, warmth_) && settled_on(c.mix_smoothed_, mix_) &&
               c.mix_smoothed_.current() >= kMinAudibleMix;
    };
    return effective_mode(oversampling_mode_.load()) == 4 && steady(left_) && steady(right_);
}

// Works in place. The route must come from this object's route_block for the same block, since the
// steady path relies on the followed mode and settled smoothers.
void TubeSaturation::process_routed(BlockRoute route, float* left, float* right,
                                    std::size_t frames) noexcept {
    switch (route.kind) {
        case BlockRoute::Kind::frames:
            process_frames(left, right, frames);
            return;
        case BlockRoute::Kind::dry:
            // Both mixes inaudible: the block passes untouched, as the frame-by-frame step leaves it, unless
            // a sample is not finite; the step then restarts that side and gives silence there.
            if (!all_finite(left, frames) || !all_finite(right, frames)) {
                process_frames(left, right, frames);
            }
            return;
        case BlockRoute::Kind::steady:
            // Chunks match the fixed buffers for the wet signal and limit how much a replay
            // repeats; the last one takes what is left.
            for (std::size_t start = 0; start < frames; start += kChunk) {
                process_steady_chunk(route.mode, left + start, right + start,
                                     std::min(kChunk, frames - start));
            }
            return;
    }
}

void TubeSaturation::process_block(float* left, float* right, std::size_t frames) noexcept {
    process_routed(route_block(), left, right, frames);
}

// Gives the result of two separate process_block calls, but shapes all four sides in one pass when
// both effects are steady in mode 4. The two must be different objects, as each brings its own
// filter state.
void TubeSaturation::process_block_pair(TubeSaturation& a, float* a_left, float* a_right, TubeSaturation& b,
                                        float* b_left, float* b_right, std::size_t frames) noexcept {
    // Each effect is routed once, and the same routes serve the fallback below.
    const BlockRoute route_a = a.route_block();
    const BlockRoute route_b = b.route_block();
    const auto steady_fourfold = [](BlockRoute route) {
        return route.kind == BlockRoute::Kind::steady && route.mode == 4;
    };
    if (!steady_fourfold(route_a) || !steady_fourfold(route_b) || !pair_pass_available()) {
        a.process_routed(route_a, a_left, a_right, frames);
        b.process_routed(route_b, b_left, b_right, frames);
        return;
    }
    for (std::size_t start = 0; start < frames; start += kChunk) {
        const std::size_t count = std::min(kChunk, frames - start);
        float* const al = a_left + start;
        float* const ar = a_right + start;
        float* const bl = b_left + start;
        float* const br = b_right + start;
        // One bad sample takes only this chunk off the joint path. Each effect then checks its own
        // input, so the one with finite samples still runs as a steady chunk.
        if (!all_finite(al, count) || !all_finite(ar, count) || !all_finite(bl, count) ||
            !all_finite(br, count)) {
            a.process_steady_chunk(4, al, ar, count);
            b.process_steady_chunk(4, bl, br, count);
            continue;
        }
        // Copied before shaping, which advances both oversamplers; the copies are what a rejected
        // chunk returns to.
        const dsp::StereoOversampler before_a = a.oversampler_;
        const dsp::StereoOversampler before_b = b.oversampler_;
        std::array<dsp::Lanes, kChunk> shaped;
        shape_pair_fourfold(a.oversampler_, a.curve(), al, ar, b.oversampler_, b.curve(), bl, br,
                            shaped.data(), count);
        finish_steady_pair(a, before_a, al, ar, b, before_b, bl, br, shaped, count);
    }
}

void TubeSaturation::process_frames(float* left, float* right, std::size_t frames) noexcept {
    for (std::size_t i = 0; i < frames; ++i) {
        // Both inputs are read before either output is written, so the buffers can be overwritten
        // in place.
        const dsp::StereoFrame y = process_stereo(left[i], right[i]);
        left[i] = y.left;
        right[i] = y.right;
    }
}

// Holds for a whole chunk only while the smoothers are settled; during a glide each frame needs
// its own curve.
PairCurve TubeSaturation::curve() const noexcept {
    return PairCurve(left_.drive_smoothed_.current(), left_.warmth_smoothed_.current(),
                     right_.drive_smoothed_.current(), right_.warmth_smoothed_.current());
}

void TubeSaturation::process_steady_chunk(std::uint8_t mode, float* left, float* right,
                                          std::size_t frames) noexcept {
    if (!all_finite(left, frames) || !all_finite(right, frames)) {
        // Rare: the frame-by-frame step restarts the side that went non-finite.
        process_frames(left, right, frames);
        return;
    }
    // A finite input can still overflow the filters; the frame-by-frame step then restarts that side at the
    // frame it happens, so the chunk is kept or replayed from here as a whole.
    const dsp::StereoOversampler before = oversampler_;
    const PairCurve shaping = curve();
    // The wet signal gets its own buffer, because left and right are still needed as the dry part
    // of the blend and as the input of a replay.
    WetChunk wet;
    // The staggered pass takes only whole multiples of kStaggerFrames, so a shorter last chunk may
    // fall through to the general path below.
    if (mode == 4 && pair_pass_available() && frames % dsp::StereoOversampler::kStaggerFrames == 0) {
        shape_fourfold_staggered(oversampler_, shaping, left, right, wet.left.data(), wet.right.data(),
                                 frames);
        finish_steady_chunk(before, left, right, wet, frames);
        return;
    }
    // The first callback shapes batches of samples at the raised rate in place; the second
    // collects each finished frame.
    oversampler_.process_block(
        mode, left, right, frames,
        [&shaping](dsp::Lanes* samples, std::size_t count) { shape_block(shaping, samples, count); },
        [&wet](std::size_t i, float shaped_left, float shaped_right) {
            wet.left[i] = shaped_left;
            wet.right[i] = shaped_right;
        });
    finish_steady_chunk(before, left, right, wet, frames);
}

// Returns false when the chunk was replayed; left and right then already hold the replay's output
// and the wet buffer is dropped.
bool TubeSaturation::finish_steady_chunk(const dsp::StereoOversampler& before, float* left, float* right,
                                         WetChunk& wet, std::size_t frames) noexcept {
    // The DC blockers in a loop of their own: their feedback is the loop's only chain, with nothing else
    // competing for registers.
    DcBlocker left_dc = left_.dc_;
    // Works on copies, so the members still hold the state at the start of the chunk if it is
    // rejected.
    DcBlocker right_dc = right_.dc_;
    const float left_mix = left_.mix_smoothed_.current();
    const float right_mix = right_.mix_smoothed_.current();
    for (std::size_t i = 0; i < frames; ++i) {
        wet.left[i] = dsp::dry_wet_mix(left[i], left_dc.process(wet.left[i]), left_mix);
        wet.right[i] = dsp::dry_wet_mix(right[i], right_dc.process(wet.right[i]), right_mix);
    }
    // Has to come before the copies below, since a replay reads left and right as its dry input.
    if (!keep_steady_chunk(before, left, right, left_dc, right_dc, frames)) {
        return false;
    }
    std::copy_n(wet.left.data(), frames, left);
    std::copy_n(wet.right.data(), frames, right);
    return true;
}

void TubeSaturation::finish_steady_pair(TubeSaturation& a, const dsp::StereoOversampler& before_a,
                                        float* a_left, float* a_right, TubeSaturation& b,
                                        const dsp::StereoOversampler& before_b, float* b_left, float* b_right,
                                        std::array<dsp::Lanes, kChunk>& shaped, std::size_t frames) noexcept {
    // finish_steady_chunk of both, the four sides' DC blockers and mixes lane by lane in one vector: each
    // lane has its side's own operations, and all four chains cost what one costs.
    const auto lanes = [&a, &b](auto side_value) {
        // This lane order, a left, a right, b left, b right, is shared by the states, the mixes,
        // the dry input and the outputs array.
        return dsp::Lanes{side_value(a.left_), side_value(a.right_), side_value(b.left_),
                          side_value(b.right_)};
    };
    BasicDcBlocker<dsp::Lanes> dc{lanes([](const SaturationChannel& c) { return c.dc_.input; }),
                                  lanes([](const SaturationChannel& c) { return c.dc_.output; })};
    const dsp::Lanes mix = lanes([](const SaturationChannel& c) { return c.mix_smoothed_.current(); });
    for (std::size_t i = 0; i < frames; ++i) {
        const dsp::Lanes dry{a_left[i], a_right[i], b_left[i], b_right[i]};
        shaped[i] = dsp::dry_wet_mix(dry, dc.process(shaped[i]), mix);
    }
    const std::array<float*, 4> outputs{a_left, a_right, b_left, b_right};
    // l is the effect's left lane, 0 for a and 2 for b, with its right lane directly after it.
    const auto keep = [&](TubeSaturation& saturation, const dsp::StereoOversampler& before, int l) {
        const int r = l + 1;
        return saturation.keep_steady_chunk(before, outputs[l], outputs[r], {dc.input[l], dc.output[l]},
                                            {dc.input[r], dc.output[r]}, frames);
    };
    // Both verdicts are needed before any output is written, as a replay takes its input from the
    // same buffers. Two separate statements make sure b is committed or replayed even when a was
    // rejected.
    const bool keep_a = keep(a, before_a, 0);
    const bool keep_b = keep(b, before_b, 2);
    std::size_t i = 0;
    // Four frames are stored at a time: with 10 frames this covers 0 to 7 and the loop below
    // writes 8 and 9. If either effect was replayed, i stays 0 and that loop writes only the sides
    // of the effect that was kept.
    if (keep_a && keep_b) {
        for (; i + 4 <= frames; i += 4) {
            dsp::store_sides({shaped[i], shaped[i + 1], shaped[i + 2], shaped[i + 3]}, outputs, i);
        }
    }
    for (; i < frames; ++i) {
        for (int side = 0; side < 4; ++side) {
            if (side < 2 ? keep_a : keep_b) {
                outputs[side][i] = shaped[i][side];
            }
        }
    }
}

// Commits the chunk's DC blocker states or replays the chunk. It expects left and right to be
// still dry and the DC members still at their starting values.
bool TubeSaturation::keep_steady_chunk(const dsp::StereoOversampler& before, float* left, float* right,
                                       const DcBlocker& left_dc, const DcBlocker& right_dc,
                                       std::size_t frames) noexcept {
    // A non-finite DC-blocked sample stays in the blocker's memory to the end of the chunk, so its last
    // output tells whether the wet path broke anywhere in it (the blend itself hides that from the output).
    if (!std::isfinite(left_dc.output) || !std::isfinite(right_dc.output)) {
        // The oversampler must go back first, so the replay starts from the same state as the
        // chunk did and breaks, if at all, at the frame concerned.
        oversampler_ = before;
        process_frames(left, right, frames);
        return false;
    }
    left_.dc_ = left_dc;
    right_.dc_ = right_dc;
    return true;
}

// Runs one side alone with its own glides, filters and DC blocker; the other side does not
// advance.
float TubeSaturation::process_channel(Channel which, float input) noexcept {
    return step(which == Channel::left ? Side::left : Side::right, input);
}

SaturationChannel& TubeSaturation::channel(Side side) noexcept {
    return side == Side::left ? left_ : right_;
}

// The glides and the followed mode are kept, so a side that restarts carries on with its current
// settings.
void TubeSaturation::clear_channel(Side side) noexcept {
    SaturationChannel& c = channel(side);
    oversampler_.clear(side);
    c.dc_ = DcBlocker{};
}

// Must run before the side is processed in the new mode. Only the oversampler is cleared; the DC
// blocker carries on across the switch.
void TubeSaturation::follow_mode(Side side, std::uint8_t mode) noexcept {
    SaturationChannel& c = channel(side);
    if (c.mode_ != mode) {
        // The other chain's stale filter memory must not leak into the first samples after the switch.
        c.mode_ = mode;
        oversampler_.clear(side);
    }
}

// Returns true when all three smoothers have arrived. It never advances them, so calling it once
// per block costs no glide time.
bool TubeSaturation::follow_settings(SaturationChannel& c) noexcept {
    c.drive_smoothed_.set_target(drive_.load());
    c.warmth_smoothed_.set_target(warmth_.load());
    c.mix_smoothed_.set_target(mix_.load());
    return c.drive_smoothed_.settled() && c.warmth_smoothed_.settled() && c.mix_smoothed_.settled();
}

TubeSaturation::Glides TubeSaturation::tick_glides(SaturationChannel& c) noexcept {
    // Targets are refreshed before the tick, so a new setting starts to move the value on this
    // very sample.
    follow_settings(c);
    const float drive = c.drive_smoothed_.tick();
    const float warmth = c.warmth_smoothed_.tick();
    const float mix = c.mix_smoothed_.tick();
    return {drive, warmth, mix};
}

float TubeSaturation::finish(Side side, float dry, float shaped, float mix) noexcept {
    SaturationChannel& c = channel(side);
    const float blocked = c.dc_.process(shaped);
    // Tests the blocker's output, because its feedback would hold a non-finite value and spoil
    // later samples too. The side restarts from empty memory and gives silence for this one
    // sample, dropping the dry part as well.
    if (!std::isfinite(blocked)) {
        clear_channel(side);
        return 0.0f;
    }
    return dsp::dry_wet_mix(dry, blocked, mix);
}

float TubeSaturation::step(Side side, float x) noexcept {
    // Returns before anything reaches the filters, so a bad sample cannot enter their memory; this
    // side's glides also pause for that sample.
    if (!std::isfinite(x)) {
        clear_channel(side);
        return 0.0f;
    }
    SaturationChannel& c = channel(side);
    const std::uint8_t mode = effective_mode(oversampling_mode_.load());
    follow_mode(side, mode);
    const Glides g = tick_glides(c);
    // Checked after the tick, otherwise a mix starting at 0 could never glide up past the
    // threshold.
    if (g.mix < kMinAudibleMix) {
        return x;
    }
    const float y =
        oversampler_.process_side(c.mode_, side, x, PairCurve(g.drive, g.warmth, g.drive, g.warmth));
    return finish(side, x, y, g.mix);
}

}  // namespace velmo::effects
