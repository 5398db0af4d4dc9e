/*
 * Shares one effect slot's work between two threads through a table of hand-over entries, one per
 * ring slot and block. front() records in an entry who makes the block, with any shaped samples;
 * back() reads it to leave, finish or fully process the block. Each side's mode only moves
 * forward, so both must see blocks in stream order.
 */
#include "mixer/offline_saturation_stages.h"

#include <variant>

#include "dsp/stereo_oversampler.h"
#include "effects/effect_catalogue.h"

namespace velmo::mixer {

static_assert(kBlockFrames <= dsp::StereoOversampler::kMaxBlockFrames);

bool OfflineSaturationStages::splits(const ChannelEffect& effect) noexcept {
    return effect.effect_id() == effects::kTubeSaturationId;
}

// An entry's maker starts uninitialised, so back() must follow front() for the same slot and
// block. With 4 blocks a slot, slot 2's block 1 is entry 9.
OfflineSaturationStages::OfflineSaturationStages(ChannelEffect& effect, std::size_t slots, std::size_t blocks)
    : effect_(effect),
      blocks_(blocks),
      hand_overs_(std::make_unique_for_overwrite<HandOver[]>(slots * blocks)) {}

effects::TubeSaturation& OfflineSaturationStages::saturation() noexcept {
    // The slot's id says it holds one (splits), and neither ever changes.
    return *std::get_if<effects::TubeSaturation>(&effect_.kernel());
}

void OfflineSaturationStages::front(std::size_t slot, std::size_t block, float* left, float* right,
                                    std::size_t frames) noexcept {
    HandOver& out = hand_over(slot, block);
    if (front_.phase == FrontPhase::whole) {
        // Asked again for each block until both tests pass; the block that passes is itself the
        // first one shaped below.
        if (!effect_.runs_kernel_alone() || !effects::SaturationFront::splits(saturation())) {
            effect_.process_block(left, right, frames);
            out.maker = Maker::front;
            return;
        }
        // From here on the saturation is the back stage's.
        front_.half.emplace(saturation());
        front_.phase = FrontPhase::halves;
    }
    if (front_.phase == FrontPhase::halves && front_.half->shape(left, right, frames, out.shaped.data())) {
        out.after = front_.half->interpolators();
        out.maker = Maker::halves;
        return;
    }
    // Reached when shape() refuses a block, and by every block after it, since done is never left.
    front_.phase = FrontPhase::done;
    out.maker = Maker::back;
}

void OfflineSaturationStages::back(std::size_t slot, std::size_t block, float* left, float* right,
                                   std::size_t frames) noexcept {
    const HandOver& in = hand_over(slot, block);
    if (!back_.alone) {
        if (in.maker == Maker::front) {
            return;
        }
        if (in.maker == Maker::halves) {
            ++back_.halved;
            // A false result still counts this block as halved and affects only later ones: with
            // alone set, their makers go unread, even where front() has already shaped them ahead.
            back_.alone = !effects::SaturationBack::finish(saturation(), left, right, frames,
                                                           in.shaped.data(), in.after);
            return;
        }
        back_.alone = true;
    }
    effect_.process_block(left, right, frames);
}

}  // namespace velmo::mixer
