#pragma once

// A tube saturation's slot as two stages of an offline render's pipeline (mixer/stage_pipeline.h), so that
// the slot's work, the heaviest of a chain, is shared by two threads. The front stage runs each block the
// way the slot runs it until the saturation settles on the steady fourfold route; from then on it runs
// only each block's front half (effects/saturation_halves.h) and hands the back stage the shaped samples.
// The back stage finishes those blocks; and once a block goes another way (an input that is not finite,
// or a wet path that broke and was replayed), the back stage runs that block and every later one the way
// the slot runs it, from the state the halves left. Each block then gives what the slot gives, bit for bit.
//
// Threads: front() on one stage's thread, back() on a later stage's; the pipeline's hand-over of each chunk
// orders what they share. Real-time safe apart from construction.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "dsp/lanes.h"
#include "effects/saturation_halves.h"
#include "mixer/effect_chain.h"
#include "mixer/loop_channel.h"

namespace velmo::mixer {

class OfflineSaturationStages {
public:
    // Whether a slot runs as two stages: a tube saturation.
    static bool splits(const ChannelEffect& effect) noexcept;

    // For the slot `effect` (a tube saturation) over a ring of `slots` chunks of at most `blocks` blocks.
    // Thread: the render's owner (allocates).
    OfflineSaturationStages(ChannelEffect& effect, std::size_t slots, std::size_t blocks);

    // Block `block` (at most kBlockFrames frames) of the chunk in ring slot `slot`, in place: the front
    // stage's part, then, after the hand-over, the back stage's.
    void front(std::size_t slot, std::size_t block, float* left, float* right, std::size_t frames) noexcept;
    void back(std::size_t slot, std::size_t block, float* left, float* right, std::size_t frames) noexcept;

    // The blocks the two halves have made (for tests that check that a render went through them).
    // Thread: the back stage's, or after the render.
    std::size_t blocks_halved() const noexcept { return back_.halved; }

private:
    // Who makes a block: the front stage alone (done), the two halves (shaped), or the back stage alone.
    enum class Maker : std::uint8_t { front, halves, back };
    struct HandOver {
        std::array<dsp::Lanes, 2 * kBlockFrames> shaped;
        effects::FourfoldInterpolators after;
        Maker maker;
    };
    enum class FrontPhase : std::uint8_t { whole, halves, done };

    HandOver& hand_over(std::size_t slot, std::size_t block) noexcept {
        return hand_overs_[slot * blocks_ + block];
    }
    effects::TubeSaturation& saturation() noexcept;

    ChannelEffect& effect_;
    std::size_t blocks_;
    std::unique_ptr<HandOver[]> hand_overs_;
    // The front stage's own, and the back stage's, each on cache lines of its own.
    struct alignas(64) Front {
        FrontPhase phase = FrontPhase::whole;
        std::optional<effects::SaturationFront> half;
    } front_;
    struct alignas(64) Back {
        bool alone = false;
        std::size_t halved = 0;
    } back_;
};

}  // namespace velmo::mixer
