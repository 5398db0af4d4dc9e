/*
 * Runs effect slots in place on stereo audio, alone or in a chain that feeds each slot's output to
 * the next. A slot holds one kernel picked by its id and decides per block, or per frame in the
 * single-frame path, whether the kernel runs or the input passes on. When a block ends with each
 * slot passing, the chain rests and skips its slots until an edit, a parameter change or a reset
 * wakes it. Two or four chains can be stepped together, so that slots at the same position holding
 * the same kind share one kernel call.
 */
#include "mixer/effect_chain.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <type_traits>
#include <utility>

#include "dsp/dry_wet.h"
#include "dsp/numeric.h"
#include "dsp/smoother.h"

namespace velmo::mixer {

namespace {

// The kernel of a slot whose id is known to hold it. The id and the variant's alternative are set together
// at construction and never change, so the lookup cannot fail.
template <class K>
K& kernel_of(ChannelEffect::Kernel& kernel) noexcept {
    // get_if has no throwing path, unlike std::get. For a K other than the one held it gives null,
    // so each caller picks K from the slot's id first.
    return *std::get_if<K>(&kernel);
}
template <class K>
const K& kernel_of(const ChannelEffect::Kernel& kernel) noexcept {
    return *std::get_if<K>(&kernel);
}

// What a slot that passes its input on gives: the block as it is, except that a sample no kernel could use
// (not finite) plays as silence, as in every kernel's own switched-off step.
void pass_finite(float* left, float* right, std::size_t frames) noexcept {
    // The check reads the bits, which the compiler runs in vector lanes (all exponent bits set is infinity
    // or NaN); only a block that holds such a sample is written.
    constexpr std::uint32_t kExponent = 0x7f800000u;
    // The flags are gathered with OR and no early exit, which keeps the loop free of branches. For
    // example 1.0f has the bits 0x3f800000, and masking leaves 0x3f800000, which differs from the
    // mask; infinity is 0x7f800000 and matches it.
    std::uint32_t non_finite = 0;
    for (std::size_t i = 0; i < frames; ++i) {
        non_finite |=
            static_cast<std::uint32_t>((std::bit_cast<std::uint32_t>(left[i]) & kExponent) == kExponent);
        non_finite |=
            static_cast<std::uint32_t>((std::bit_cast<std::uint32_t>(right[i]) & kExponent) == kExponent);
    }
    if (non_finite != 0) {
        for (std::size_t i = 0; i < frames; ++i) {
            left[i] = dsp::finite_or_zero(left[i]);
            right[i] = dsp::finite_or_zero(right[i]);
        }
    }
}

// A glide that has come to rest at value.
bool rests_at(const dsp::SmoothedParam& glide, float value) noexcept {
    // Both halves are needed: a glide may be settled somewhere else, or aim at value while still
    // on its way.
    return glide.settled() && glide.target() == value;
}

// Reads the settings only; lowpass_glides_open asks whether the sound has arrived there too. Both
// comparisons are exact, so a cutoff just under the maximum keeps the filter running.
bool lowpass_set_open(const effects::LowpassFilterEffect& filter) noexcept {
    return filter.get_cutoff_freq() == effects::kLowpassMaxCutoffHz && filter.get_resonance() == 0.0f;
}

// Each side has glides of its own, so the filter counts as open only when cutoff and resonance
// rest on both sides.
bool lowpass_glides_open(const effects::LowpassFilterEffect& filter) noexcept {
    const auto side_open = [](const effects::LowpassChannel& side) {
        return rests_at(side.cutoff_smoothed(), effects::kLowpassMaxCutoffHz) &&
               rests_at(side.resonance_smoothed(), 0.0f);
    };
    return side_open(filter.left()) && side_open(filter.right());
}

bool saturation_glides_dry(const effects::TubeSaturation& saturation) noexcept {
    return rests_at(saturation.left().mix_smoothed(), 0.0f) &&
           rests_at(saturation.right().mix_smoothed(), 0.0f);
}

// The delay's own switched-off step has run once (it took the tempo and let the feedback fall to 0), so
// that it glides back in from there as it always has.
bool delay_glides_dry(const effects::DelayEffect& delay) noexcept {
    const auto side_off = [](const effects::DelayChannel& side) {
        return side.inaudible() && side.recording_only();
    };
    return side_off(delay.left()) && side_off(delay.right());
}

// The reverb's own rest has begun (its input gain waits to glide up from 0 again).
bool spring_glides_dry(const effects::SpringReverbEffect& spring) noexcept {
    return spring.left().resting() && spring.right().resting();
}

// The plate is mono in: the pair's mean feeds it, and each side blends its own dry signal with the wet pair.
dsp::StereoFrame plate_frame(effects::PlateReverbEffect& plate, float left, float right) noexcept {
    // The sides are cleaned before they are averaged, so a NaN on one side cannot spoil the other
    // or the plate's input: with NaN on the left and 0.5 on the right, the plate is fed 0.25.
    const float dry_left = dsp::finite_or_zero(left);
    const float dry_right = dsp::finite_or_zero(right);
    const effects::PlateWet wet = plate.process_wet((dry_left + dry_right) * 0.5f);
    return {dsp::dry_wet_mix(dry_left, wet.left, wet.mix), dsp::dry_wet_mix(dry_right, wet.right, wet.mix)};
}

// Each side through its own mono shaper.
template <class Pair>
dsp::StereoFrame pair_frame(Pair& pair, float left, float right) noexcept {
    const float out_left = pair.left.process_sample(left);
    const float out_right = pair.right.process_sample(right);
    return {out_left, out_right};
}

// A block frame by frame through a kernel without a block path of its own.
template <class Frame>
void frame_by_frame(float* left, float* right, std::size_t frames, Frame frame) noexcept {
    // Both inputs of a frame are read before either output is written, so a kernel that mixes the
    // sides, such as the plate, can work in place.
    for (std::size_t i = 0; i < frames; ++i) {
        const dsp::StereoFrame y = frame(left[i], right[i]);
        left[i] = y.left;
        right[i] = y.right;
    }
}

}  // namespace

// Gives nothing for an unusable rate or an id that yields no kernel. The id is stored beside the
// kernel it made, and the lookups by id elsewhere rely on that pairing.
std::optional<ChannelEffect> ChannelEffect::from_id(std::uint32_t id, float sample_rate, float bpm) {
    // The tilt filter needs a non-empty range 20 Hz…0.45 × rate; owners only create slots at the engine's
    // rate, so anything else is refused rather than built half-working.
    if (!(std::isfinite(sample_rate) && 0.45f * sample_rate >= 20.0f)) {
        return std::nullopt;
    }
    std::optional<Kernel> kernel = effects::make_slot_kernel(id, sample_rate, bpm);
    if (!kernel) {
        return std::nullopt;
    }
    return ChannelEffect(id, std::move(*kernel));
}

// True once the slot is switched off and has also finished fading. The settings come first because
// they rule out most running slots without a look at the glides; after that each kind has its own
// sign that nothing is still sounding.
bool ChannelEffect::neutral() const noexcept {
    if (!set_neutral()) {
        return false;
    }
    switch (id_) {
        case effects::kLowpassId:
            return lowpass_glides_open(kernel_of<effects::LowpassFilterEffect>(kernel_));
        case effects::kTubeSaturationId:
            return saturation_glides_dry(kernel_of<effects::TubeSaturation>(kernel_));
        case effects::kDelayId:
            return delay_glides_dry(kernel_of<effects::DelayEffect>(kernel_));
        case effects::kSpringReverbId:
            return spring_glides_dry(kernel_of<effects::SpringReverbEffect>(kernel_));
        default:
            return false;
    }
}

// True as soon as the controls stand at off, even while the kernel still glides there. Kinds
// without a case here have no off setting, so their kernels run on every block.
bool ChannelEffect::set_neutral() const noexcept {
    switch (id_) {
        case effects::kLowpassId:
            return lowpass_set_open(kernel_of<effects::LowpassFilterEffect>(kernel_));
        case effects::kTubeSaturationId:
            return kernel_of<effects::TubeSaturation>(kernel_).get_mix() == 0.0f;
        case effects::kDelayId:
            return kernel_of<effects::DelayEffect>(kernel_).get_mix() == 0.0f;
        case effects::kSpringReverbId:
            return kernel_of<effects::SpringReverbEffect>(kernel_).get_mix() == 0.0f;
        default:
            return false;
    }
}

// Decides whether the slot's kernel may be skipped, and remembers it in passing_. Say a delay's
// mix goes from 0.5 to 0: the settings are neutral at once, but the kernel keeps running until
// both sides report themselves off, and only then does the slot pass. When the mix rises again,
// the next call resets the kernel and it runs from that block on. Ask before the kernel runs, as
// finish_passing and note_rest read the answer kept here.
bool ChannelEffect::passes_through() noexcept {
    if (passing_) {
        // Only the kernel moves its glides, and it has not run since: the settings alone decide.
        if (set_neutral()) {
            return true;
        }
        // Turned on again: what the kernel held from before it was switched off is not played on.
        passing_ = false;
        reset();
        return false;
    }
    passing_ = neutral();
    return passing_;
}

// The value reaches the kernel even while the slot passes; the next passes_through sees the
// changed setting and decides whether to wake it.
void ChannelEffect::set_param(std::uint32_t param, float value) noexcept {
    std::visit([&](auto& kernel) noexcept { effects::set_param(kernel, param, value); }, kernel_);
}

// Clears the kernel but leaves passing_ alone, so a switched-off slot goes on passing after a
// reset. A kernel type added to the variant needs a reset() for this to compile.
void ChannelEffect::reset() noexcept {
    std::visit([](auto& kernel) noexcept { kernel.reset(); }, kernel_);
}

// Only the delay follows tempo changes after construction. It takes them while passing too, so it
// does not come back with an outdated tempo.
void ChannelEffect::set_bpm(float bpm) noexcept {
    if (id_ == effects::kDelayId) {
        kernel_of<effects::DelayEffect>(kernel_).set_bpm(bpm);
    }
}

// For two slots used outside a chain. The slots must be distinct, and finish_passing must come
// after the step, because it relies on the passing_ that passes_through has just set.
void ChannelEffect::process_block_pair(ChannelEffect& a, float* a_left, float* a_right, ChannelEffect& b,
                                       float* b_left, float* b_right, std::size_t frames) noexcept {
    step_pair(a, a.passes_through(), a_left, a_right, b, b.passes_through(), b_left, b_right, frames);
    a.finish_passing(a_left, a_right, frames);
    b.finish_passing(b_left, b_right, frames);
}

// Does nothing for a slot whose kernel ran: that output stays as the kernel wrote it.
void ChannelEffect::finish_passing(float* left, float* right, std::size_t frames) const noexcept {
    if (passing_) {
        pass_finite(left, right, frames);
    }
}

// The form a chain uses: a passing slot leaves the block completely untouched, without the scan
// for non-finite samples that process_block adds.
void ChannelEffect::step(float* left, float* right, std::size_t frames) noexcept {
    if (!passes_through()) {
        run_block(left, right, frames);
    }
}

// Effect e works on samples[2e] and samples[2e + 1], left then right. The kernels run as one group
// of four when all run and share a kind that has a quad path; otherwise they fall back to two
// pairs.
void ChannelEffect::step_quad(const std::array<ChannelEffect*, 4>& effects,
                              const std::array<float*, 8>& samples, std::size_t frames) noexcept {
    std::array<bool, 4> passes;
    bool all_run_alike = true;
    // Every slot is asked exactly here, even after a mismatch is found, because the pair fallback
    // needs all four answers and the call also updates the slot's own state.
    for (std::size_t e = 0; e < 4; ++e) {
        passes[e] = effects[e]->passes_through();
        all_run_alike = all_run_alike && !passes[e] && effects[e]->id_ == effects[0]->id_;
    }
    // The four kernels, where all four are of kind K.
    const auto kernels = [&effects]<class K>(std::type_identity<K>) {
        std::array<K*, 4> four;
        for (std::size_t e = 0; e < 4; ++e) {
            four[e] = &kernel_of<K>(effects[e]->kernel_);
        }
        return four;
    };
    // Lowpass, delay and spring reverb are the kinds with a quad path. Four saturations have only
    // a pair path and reach it through the loop at the end.
    if (all_run_alike && effects[0]->id_ == effects::kLowpassId) {
        effects::LowpassFilterEffect::process_block_quad(
            kernels(std::type_identity<effects::LowpassFilterEffect>{}), samples, frames);
        return;
    }
    if (all_run_alike && effects[0]->id_ == effects::kDelayId) {
        effects::DelayEffect::process_block_quad(kernels(std::type_identity<effects::DelayEffect>{}), samples,
                                                 frames);
        return;
    }
    if (all_run_alike && effects[0]->id_ == effects::kSpringReverbId) {
        effects::SpringReverbEffect::process_block_quad(
            kernels(std::type_identity<effects::SpringReverbEffect>{}), samples, frames);
        return;
    }
    // For pair = 2 this takes effects 2 and 3 with samples 4 to 7. The answers gathered above are
    // handed on, so passes_through is not asked again.
    for (std::size_t pair = 0; pair < 4; pair += 2) {
        step_pair(*effects[pair], passes[pair], samples[2 * pair], samples[2 * pair + 1], *effects[pair + 1],
                  passes[pair + 1], samples[2 * pair + 2], samples[2 * pair + 3], frames);
    }
}

// Takes the answers of passes_through as arguments instead of asking, so that step_quad can reuse
// its own. Passing blocks are left as they are; cleaning them is up to the caller.
void ChannelEffect::step_pair(ChannelEffect& a, bool a_passes, float* a_left, float* a_right,
                              ChannelEffect& b, bool b_passes, float* b_left, float* b_right,
                              std::size_t frames) noexcept {
    // With one side passing there is nothing to run beside the other, so the remaining kernel
    // takes its single-slot path; with both passing nothing runs.
    if (a_passes || b_passes) {
        if (!a_passes) {
            a.run_block(a_left, a_right, frames);
        }
        if (!b_passes) {
            b.run_block(b_left, b_right, frames);
        }
        return;
    }
    if (a.id_ == effects::kTubeSaturationId && b.id_ == effects::kTubeSaturationId) {
        effects::TubeSaturation::process_block_pair(kernel_of<effects::TubeSaturation>(a.kernel_), a_left,
                                                    a_right, kernel_of<effects::TubeSaturation>(b.kernel_),
                                                    b_left, b_right, frames);
        return;
    }
    if (a.id_ == effects::kDelayId && b.id_ == effects::kDelayId) {
        effects::DelayEffect::process_block_pair(kernel_of<effects::DelayEffect>(a.kernel_), a_left, a_right,
                                                 kernel_of<effects::DelayEffect>(b.kernel_), b_left, b_right,
                                                 frames);
        return;
    }
    if (a.id_ == effects::kLowpassId && b.id_ == effects::kLowpassId) {
        effects::LowpassFilterEffect::process_block_pair(
            kernel_of<effects::LowpassFilterEffect>(a.kernel_), a_left, a_right,
            kernel_of<effects::LowpassFilterEffect>(b.kernel_), b_left, b_right, frames);
        return;
    }
    // Reached by slots of different kinds and by kinds without a pair path, such as two tube
    // compressors.
    a.run_block(a_left, a_right, frames);
    b.run_block(b_left, b_right, frames);
}

// Asks passes_through on every frame, so a slot switched on wakes at the very next frame. A
// passing frame is cleaned here directly, matching what process_block does for a whole block.
dsp::StereoFrame ChannelEffect::process_stereo(float left, float right) noexcept {
    if (passes_through()) {
        return {dsp::finite_or_zero(left), dsp::finite_or_zero(right)};
    }
    switch (id_) {
        case effects::kLowpassId:
            return kernel_of<effects::LowpassFilterEffect>(kernel_).process_stereo(left, right);
        case effects::kDelayId:
            return kernel_of<effects::DelayEffect>(kernel_).process_stereo(left, right);
        case effects::kTubeSaturationId:
            return kernel_of<effects::TubeSaturation>(kernel_).process_stereo(left, right);
        case effects::kTubeCompressorId:
            // Each side keyed by itself: a slot has no side-chain input.
            return kernel_of<effects::TubeCompressor>(kernel_).process_stereo(left, right);
        case effects::kTiltFilterId:
            return kernel_of<effects::TiltFilterEffect>(kernel_).process_stereo(left, right);
        case effects::kSpringReverbId:
            return kernel_of<effects::SpringReverbEffect>(kernel_).process_stereo(left, right);
        case effects::kWaveshaperId:
            return pair_frame(kernel_of<effects::WaveshaperPair>(kernel_), left, right);
        case effects::kFeedbackWaveshaperId:
            return pair_frame(kernel_of<effects::FeedbackWaveshaperPair>(kernel_), left, right);
        case effects::kPlateReverbId:
            return plate_frame(kernel_of<effects::PlateReverbEffect>(kernel_), left, right);
        default:
            return {left, right};
    }
}

// The entry for one slot on its own: step decides and runs, then finish_passing silences
// non-finite samples if the slot passed.
void ChannelEffect::process_block(float* left, float* right, std::size_t frames) noexcept {
    step(left, right, frames);
    finish_passing(left, right, frames);
}

// Runs the kernel without asking whether it should; callers consult passes_through first. The kind
// is chosen once per block, and kernels without a block path are looked up before their frame loop
// rather than inside it.
void ChannelEffect::run_block(float* left, float* right, std::size_t frames) noexcept {
    switch (id_) {
        case effects::kLowpassId:
            kernel_of<effects::LowpassFilterEffect>(kernel_).process_block(left, right, frames);
            break;
        case effects::kDelayId:
            kernel_of<effects::DelayEffect>(kernel_).process_block(left, right, frames);
            break;
        case effects::kTubeSaturationId:
            kernel_of<effects::TubeSaturation>(kernel_).process_block(left, right, frames);
            break;
        case effects::kTubeCompressorId: {
            auto& compressor = kernel_of<effects::TubeCompressor>(kernel_);
            frame_by_frame(left, right, frames,
                           [&](float l, float r) { return compressor.process_stereo(l, r); });
            break;
        }
        case effects::kTiltFilterId: {
            auto& tilt = kernel_of<effects::TiltFilterEffect>(kernel_);
            frame_by_frame(left, right, frames, [&](float l, float r) { return tilt.process_stereo(l, r); });
            break;
        }
        case effects::kSpringReverbId:
            kernel_of<effects::SpringReverbEffect>(kernel_).process_block(left, right, frames);
            break;
        case effects::kWaveshaperId: {
            auto& pair = kernel_of<effects::WaveshaperPair>(kernel_);
            frame_by_frame(left, right, frames, [&](float l, float r) { return pair_frame(pair, l, r); });
            break;
        }
        case effects::kFeedbackWaveshaperId: {
            auto& pair = kernel_of<effects::FeedbackWaveshaperPair>(kernel_);
            frame_by_frame(left, right, frames, [&](float l, float r) { return pair_frame(pair, l, r); });
            break;
        }
        case effects::kPlateReverbId: {
            auto& plate = kernel_of<effects::PlateReverbEffect>(kernel_);
            frame_by_frame(left, right, frames, [&](float l, float r) { return plate_frame(plate, l, r); });
            break;
        }
        default:
            break;
    }
}

// A refused id or rate leaves the chain unchanged and returns a default result; otherwise the
// result carries the new slot's index. Building the kernel and growing the storage may allocate,
// unlike try_append.
AddResult EffectChain::add(std::uint32_t id, float sample_rate, float bpm) {
    std::optional<ChannelEffect> effect = ChannelEffect::from_id(id, sample_rate, bpm);
    if (!effect) {
        return {};
    }
    return {true, append(std::move(*effect))};
}

// The returned index holds until a removal or a move shifts the slots. The chain must wake, since
// a resting one would never ask the new slot.
std::size_t EffectChain::append(ChannelEffect effect) {
    resting_ = false;
    effects_.push_back(std::move(effect));
    return effects_.size() - 1;
}

// Later slots move down by one: removing slot 1 of four turns old slot 2 into slot 1. The removed
// kernel is destroyed within this call; take hands it to the caller instead.
bool EffectChain::remove(std::size_t slot) {
    if (slot >= effects_.size()) {
        return false;
    }
    resting_ = false;
    effects_.erase(effects_.begin() + static_cast<std::ptrdiff_t>(slot));
    return true;
}

void EffectChain::clear() noexcept {
    resting_ = false;
    effects_.clear();
}

// A destination past the end means the last slot, and moving a slot onto itself succeeds without
// change. The slots in between shift by one and keep their order.
bool EffectChain::move_effect(std::size_t from, std::size_t to) noexcept {
    const std::size_t count = effects_.size();
    if (from >= count) {
        return false;
    }
    // count is at least 1 here, because an empty chain has already failed the check on from, so
    // count - 1 cannot wrap.
    const std::size_t target = std::min(to, count - 1);
    resting_ = false;
    const auto first = effects_.begin();
    // Rotating moves the effects by swapping them in place: nothing is allocated or released.
    if (target < from) {
        std::rotate(first + static_cast<std::ptrdiff_t>(target), first + static_cast<std::ptrdiff_t>(from),
                    first + static_cast<std::ptrdiff_t>(from) + 1);
    } else if (target > from) {
        std::rotate(first + static_cast<std::ptrdiff_t>(from), first + static_cast<std::ptrdiff_t>(from) + 1,
                    first + static_cast<std::ptrdiff_t>(target) + 1);
    }
    return true;
}

// Waking the chain costs one block of asking: if the slots are all still switched off, note_rest
// puts it back to rest.
void EffectChain::reset() noexcept {
    resting_ = false;
    for (ChannelEffect& effect : effects_) {
        effect.reset();
    }
}

// The chain may stay at rest here, because whether a passing slot keeps passing depends on its mix
// or filter settings, not on the tempo.
void EffectChain::set_bpm(float bpm) noexcept {
    for (ChannelEffect& effect : effects_) {
        effect.set_bpm(bpm);
    }
}

// An index past the end is ignored. The chain wakes because the value may switch a passing slot
// on, and a resting chain would not notice.
void EffectChain::set_param(std::size_t slot, std::uint32_t param, float value) noexcept {
    if (slot < effects_.size()) {
        resting_ = false;
        effects_[slot].set_param(param, value);
    }
}

// Works without resting_: each slot is asked on each frame, and the flag is left for the block
// paths to update.
dsp::StereoFrame EffectChain::process_stereo(float left, float right) noexcept {
    dsp::StereoFrame frame{left, right};
    for (ChannelEffect& effect : effects_) {
        frame = effect.process_stereo(frame.left, frame.right);
    }
    return frame;
}

// A resting chain returns without looking at its slots or the samples. That holds only as long as
// everything that can add, change or reorder slots clears resting_, so a new method of that sort
// has to clear it too.
void EffectChain::process_block(float* left, float* right, std::size_t frames) noexcept {
    if (resting_) {
        return;
    }
    for (ChannelEffect& effect : effects_) {
        effect.step(left, right, frames);
    }
    note_rest();
}

// Call it only after every slot has been asked in this block, since it reads the answers they
// kept. An empty chain satisfies the test and rests after its first block.
void EffectChain::note_rest() noexcept {
    resting_ = std::all_of(effects_.begin(), effects_.end(),
                           [](const ChannelEffect& effect) { return effect.passing_; });
}

void EffectChain::process_block_pair(EffectChain& a, float* a_left, float* a_right, EffectChain& b,
                                     float* b_left, float* b_right, std::size_t frames) noexcept {
    // The resting chain's call returns at once, and the other chain runs by itself.
    if (a.resting_ || b.resting_) {
        // A resting chain has no slot that could run beside the other's.
        a.process_block(a_left, a_right, frames);
        b.process_block(b_left, b_right, frames);
        return;
    }
    // With 3 and 5 slots, slots 0 to 2 run side by side, then slots 3 and 4 of the longer chain
    // run alone. Within each chain the slots still run in order.
    const std::size_t shared = std::min(a.count(), b.count());
    for (std::size_t slot = 0; slot < shared; ++slot) {
        ChannelEffect& slot_a = a.effects_[slot];
        ChannelEffect& slot_b = b.effects_[slot];
        // The two passes_through calls may run in either order, as C++ leaves the order of
        // arguments open; each touches only its own slot, so a and b must be different chains.
        ChannelEffect::step_pair(slot_a, slot_a.passes_through(), a_left, a_right, slot_b,
                                 slot_b.passes_through(), b_left, b_right, frames);
    }
    for (std::size_t slot = shared; slot < a.count(); ++slot) {
        a.effects_[slot].step(a_left, a_right, frames);
    }
    for (std::size_t slot = shared; slot < b.count(); ++slot) {
        b.effects_[slot].step(b_left, b_right, frames);
    }
    a.note_rest();
    b.note_rest();
}

// Chain c works on samples[2c] and samples[2c + 1]. The four chains must be distinct, as their
// slots are stepped together.
void EffectChain::process_block_quad(const std::array<EffectChain*, 4>& chains,
                                     const std::array<float*, 8>& samples, std::size_t frames) noexcept {
    const std::size_t count = chains[0]->count();
    for (const EffectChain* chain : chains) {
        // The loop below uses one slot index for all four chains, so their counts must agree. A
        // single odd length or resting chain sends them all to the pair path, which copes with
        // both.
        if (chain->count() != count || chain->resting_) {
            process_block_pair(*chains[0], samples[0], samples[1], *chains[1], samples[2], samples[3],
                               frames);
            process_block_pair(*chains[2], samples[4], samples[5], *chains[3], samples[6], samples[7],
                               frames);
            return;
        }
    }
    for (std::size_t slot = 0; slot < count; ++slot) {
        ChannelEffect::step_quad({&chains[0]->effects_[slot], &chains[1]->effects_[slot],
                                  &chains[2]->effects_[slot], &chains[3]->effects_[slot]},
                                 samples, frames);
    }
    for (EffectChain* chain : chains) {
        chain->note_rest();
    }
}

std::optional<std::uint32_t> EffectChain::effect_type_at(std::size_t slot) const noexcept {
    if (slot >= effects_.size()) {
        return std::nullopt;
    }
    return effects_[slot].effect_id();
}

// Never reallocates: it adds only while there is spare capacity. On false the effect has not been
// moved from, so the caller still owns it and can retry after adopt_storage.
bool EffectChain::try_append(ChannelEffect& effect) noexcept {
    if (effects_.size() >= effects_.capacity()) {
        return false;
    }
    resting_ = false;
    effects_.push_back(std::move(effect));
    return true;
}

// Moves the chain into larger storage the caller has allocated. With 4 slots at capacity 4 and an
// empty spare of capacity 8, the chain ends with the same 4 slots at capacity 8, and spare comes
// back empty holding the old storage for the caller to release. Slot order and indices stay the
// same.
bool EffectChain::adopt_storage(Storage& spare) noexcept {
    if (!spare.empty() || spare.capacity() < effects_.size()) {
        return false;
    }
    resting_ = false;
    // The capacity check above guarantees that these pushes never reallocate.
    for (ChannelEffect& effect : effects_) {
        spare.push_back(std::move(effect));
    }
    // Only moved-from slots are destroyed here; they own no memory any more.
    effects_.clear();
    effects_.swap(spare);
    return true;
}

// Like remove, but the effect is handed to the caller, who decides where its memory is released.
// Later slots move down by one.
std::optional<ChannelEffect> EffectChain::take(std::size_t slot) noexcept {
    if (slot >= effects_.size()) {
        return std::nullopt;
    }
    resting_ = false;
    // The effect has to be moved out before the erase, which would otherwise destroy its kernel
    // here.
    std::optional<ChannelEffect> taken(std::move(effects_[slot]));
    // The vacated slot and the ones shifted over it are moved-from or moved again: nothing is released.
    effects_.erase(effects_.begin() + static_cast<std::ptrdiff_t>(slot));
    return taken;
}

// The storage leaves together with the effects, so the reserved capacity goes too; the chain needs
// append or adopt_storage to gain room again.
EffectChain::Storage EffectChain::take_all() noexcept {
    resting_ = false;
    return std::exchange(effects_, Storage{});
}

}  // namespace velmo::mixer
