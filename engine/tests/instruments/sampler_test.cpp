// The sampler rack: exact output of known buffers (ramps) on the pattern's steps, deferred pattern starts,
// voice allocation, buffer replacement without freeing on the render side, the pattern interface and
// allocation-free playing.

#include "instruments/sampler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "support/alloc_hook.h"
#include "support/signals.h"

namespace velmo::instruments {
namespace {

constexpr float kRate = 44100.0f;
// 44,100 × 60 / 120. render_frame turns frames into beats with it, so it fits only racks built at
// kRate and 120 BPM.
constexpr double kSamplesPerBeat = 22050.0;  // 120 BPM at 44,100 Hz

// The frame count is the sample count divided by the channels, so channels must not be 0. A failed
// build is reported but does not stop the test, and the caller then gets the result's buffer as it
// is.
SharedSamplerBuffer make_buffer(const std::vector<float>& samples, std::uint32_t channels, float rate) {
    auto result = SamplerBuffer::from_interleaved(samples, samples.size() / channels, channels, rate);
    EXPECT_TRUE(result.ok()) << result.error;
    return result.buffer;
}

// Mono ramp (i + 1) / frames.
std::vector<float> mono_ramp(std::size_t frames) {
    std::vector<float> samples(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        // Starting at 1 / frames keeps each sample above 0, so any zero in the output comes from a
        // gain or from silence. With 1,000 frames, sample 100 is 0.101.
        samples[i] = static_cast<float>(i + 1) / static_cast<float>(frames);
    }
    return samples;
}

// Stereo: left rises from 0, right falls from 0.
std::vector<float> stereo_ramps(std::size_t frames) {
    std::vector<float> samples(2 * frames);
    for (std::size_t i = 0; i < frames; ++i) {
        // The opposite signs reveal swapped or mixed channels. With 500 frames, frame 100 holds
        // 0.2 on the left and -0.2 on the right.
        samples[2 * i] = static_cast<float>(i) / static_cast<float>(frames);
        samples[2 * i + 1] = -static_cast<float>(i) / static_cast<float>(frames);
    }
    return samples;
}

// set_buffer exchanges its argument for the slot's old buffer. Taking the pointer by value keeps
// the caller's own pointer unchanged, and the old buffer is let go on return.
void load(SamplerRack& rack, std::uint32_t slot, SharedSamplerBuffer buffer) {
    ASSERT_TRUE(rack.set_buffer(slot, buffer));
}

// What the engine does for a rack on every frame: start a due pattern at the transport's beat, tick the
// pattern and trigger what fires, then take the voices' sum.
dsp::StereoFrame render_frame(SamplerRack& rack, std::size_t frame) {
    // The start comes before the sequencer tick so that a pattern due on this frame fires its step
    // on the same frame; the other way round it would be one frame late.
    rack.activate_start_if_due(static_cast<double>(frame) / kSamplesPerBeat);
    if (const auto hit = rack.tick_sequencer()) {
        // Triggering before the rack's tick makes this frame the voice's first sample, at read
        // position 0. The expected hits below count their start from there.
        rack.trigger(hit->slot, hit->velocity);
    }
    return rack.tick();
}

std::vector<dsp::StereoFrame> render(SamplerRack& rack, std::size_t frames) {
    std::vector<dsp::StereoFrame> out;
    // Frames count from 0 on each call, so a second call on the same rack would take the transport
    // back to beat 0.
    for (std::size_t i = 0; i < frames; ++i) {
        out.push_back(render_frame(rack, i));
    }
    return out;
}

// An independent model of one voice: linear interpolation at the read point, 32-frame fades, velocity.
struct ExpectedHit {
    // The output frame on which the voice plays read position 0.
    std::size_t start;
    std::vector<float> samples;
    std::uint32_t channels;
    // Buffer frames per output sample, the buffer's rate over the rack's: 22,050 / 44,100 = 0.5.
    double rate;
    float velocity;
};

void add_expected(std::vector<double>& left, std::vector<double>& right, const ExpectedHit& hit) {
    const std::size_t frames = hit.samples.size() / hit.channels;
    for (std::size_t k = 0; hit.start + k < left.size(); ++k) {
        const double p = k * hit.rate;
        // The voice ends once the read point reaches the buffer's length: 500 frames at rate 0.5
        // last 1,000 output samples.
        if (p >= static_cast<double>(frames)) {
            break;
        }
        const auto i0 = static_cast<std::size_t>(std::floor(p));
        // Past the last frame there is nothing to interpolate towards, so the last frame is paired
        // with itself.
        const std::size_t i1 = std::min(frames - 1, i0 + 1);
        const double u = p - std::floor(p);
        const auto at = [&](std::size_t frame, std::size_t channel) {
            // A mono buffer has one sample per frame and feeds it to both sides.
            return static_cast<double>(hit.samples[frame * hit.channels + (hit.channels == 2 ? channel : 0)]);
        };
        // The fades are measured in buffer frames, not output samples: at rate 0.5 a fade lasts 64
        // samples. At p = 8 the gain is 8 / 32 = 0.25, and a buffer shorter than 64 frames never
        // reaches full level. Velocity scales linearly here.
        const double gain = std::min({p / 32.0, (frames - p) / 32.0, 1.0}) * hit.velocity;
        // Adding instead of assigning lets overlapping hits sum, as the rack's voices do.
        left[hit.start + k] += (at(i0, 0) + (at(i1, 0) - at(i0, 0)) * u) * gain;
        right[hit.start + k] += (at(i0, 1) + (at(i1, 1) - at(i0, 1)) * u) * gain;
    }
}

TEST(SamplerRack, RampsPlayExactlyOnThePatternSteps) {
    SamplerRack rack("sampler-0", kRate, 120.0f);
    const auto ramp = mono_ramp(1000);
    const auto stereo = stereo_ramps(500);
    load(rack, 0, make_buffer(ramp, 1, kRate));
    load(rack, 1, make_buffer(stereo, 2, 22050.0f));  // half speed: 0.5 frames per output sample
    // The arguments are step, active, slot and velocity; SamplerStep lists slot before active,
    // which is easy to mix up.
    ASSERT_TRUE(rack.set_step(0, 1, 0, 1.0f));
    ASSERT_TRUE(rack.set_step(4, 1, 1, 0.5f));
    ASSERT_TRUE(rack.set_step(10, 1, 0, 0.25f));
    ASSERT_TRUE(rack.set_step(12, 0, 1, 1.0f));  // inactive: never plays
    rack.schedule_pattern_start(0.0);

    // Long enough to pass step 12 at frame 66,150, so the inactive step is really reached and
    // shown to stay silent.
    const std::size_t frames = 70000;
    const auto out = render(rack, frames);

    // Straight 16ths at 5,512.5 samples: step k fires on frame round(k × 5,512.5).
    std::vector<double> left(frames, 0.0);
    std::vector<double> right(frames, 0.0);
    add_expected(left, right, {0, ramp, 1, 1.0, 1.0f});
    add_expected(left, right, {22050, stereo, 2, 0.5, 0.5f});
    add_expected(left, right, {55125, ramp, 1, 1.0, 0.25f});
    for (std::size_t i = 0; i < frames; ++i) {
        ASSERT_NEAR(out[i].left, left[i], 1e-6) << "frame " << i;
        ASSERT_NEAR(out[i].right, right[i], 1e-6) << "frame " << i;
    }
    // Spot checks of the model itself: the fade-in starts at 0, full level after 32 frames.
    EXPECT_EQ(out[0].left, 0.0f);
    EXPECT_NEAR(out[100].left, ramp[100], 1e-7);
    // 200 output samples at rate 0.5 land exactly on frame 100, so no interpolation is involved
    // and only the velocity of 0.5 scales it.
    EXPECT_NEAR(out[22050 + 200].left, 0.5 * stereo[2 * 100], 1e-7);
    // One sample later the read point is 100.5, halfway between two frames. One 0.5 is the
    // velocity, the other averages the frames.
    EXPECT_NEAR(out[22050 + 201].right, 0.5 * 0.5 * (stereo[2 * 100 + 1] + stereo[2 * 101 + 1]), 1e-7);
    EXPECT_EQ(out[5000].left, 0.0f);  // between hits the rack is silent
}

TEST(SamplerRack, DeferredStartsWaitForTheirBeatAndKeepTheGrid) {
    SamplerRack rack("sampler-1", kRate, 120.0f);
    load(rack, 2, make_buffer(mono_ramp(64), 1, kRate));
    rack.set_step(0, 1, 2, 1.0f);
    rack.schedule_pattern_start(4.0);
    // A start is accepted slightly early so that rounding in the beat cannot delay it by a frame:
    // 2e-8 beats short is refused here, 1e-8 short is accepted below.
    rack.activate_start_if_due(3.99999998);
    EXPECT_FALSE(rack.pattern_running());
    EXPECT_EQ(rack.pending_start(), 4.0);
    rack.activate_start_if_due(3.99999999);
    EXPECT_TRUE(rack.pattern_running());
    EXPECT_FALSE(rack.pending_start().has_value());
    // Step 16 of the transport is step 0 of the pattern: it fires on the next tick.
    const auto hit = rack.tick_sequencer();
    ASSERT_TRUE(hit.has_value());
    EXPECT_EQ(*hit, (SamplerHit{2, 1.0f}));

    // A start at beat 1.3 fires step 5 at once, with 0.2 of it already played.
    SamplerRack late("sampler-2", kRate, 120.0f);
    late.set_step(5, 1, 7, 0.6f);
    late.set_step(6, 1, 8, 0.7f);
    // A step is a quarter of a beat, so beat 1.3 is 5.2 steps in: step 5 has begun and step 6 is
    // 0.8 of a step away.
    late.schedule_pattern_start(1.3);
    late.activate_start_if_due(1.3);
    EXPECT_EQ(late.tick_sequencer(), (SamplerHit{7, 0.6f}));
    // Starts at 1 for the tick that fired step 5, so when the loop ends the count equals the
    // distance in samples between the two hits.
    std::size_t ticks = 1;
    std::optional<SamplerHit> next;
    while (!(next = late.tick_sequencer())) {
        ++ticks;
    }
    EXPECT_EQ(*next, (SamplerHit{8, 0.7f}));
    // Step 6 sits at beat 1.5 on the transport's grid: 0.2 beat = 4,410 samples after the start.
    EXPECT_EQ(ticks, 4410u);

    // A stopped pattern does not tick.
    SamplerRack idle("sampler-3", kRate, 120.0f);
    idle.set_step(0, 1, 0, 1.0f);
    EXPECT_FALSE(idle.tick_sequencer().has_value());
    // The counter stays at 0 as well, so ticking a stopped rack does not move its pattern forward
    // unheard.
    EXPECT_EQ(idle.sequencer().sample_counter(), 0u);
}

TEST(SamplerRack, VoicesAreStolenOldestFirstAndPlayAtTheBufferRate) {
    SamplerRack rack("sampler-0", 48000.0f, 120.0f);
    // At 48 kHz this buffer lasts a full second, so none of the 32 voices can end and free itself
    // before the stealing begins.
    load(rack, 0, make_buffer(std::vector<float>(44100, 0.5f), 1, 44100.0f));
    for (int i = 0; i < 32; ++i) {
        ASSERT_TRUE(rack.trigger(0, 1.0f));
        // One tick between triggers gives the voices different read positions, which lets the
        // position check below identify the first one.
        rack.tick();
    }
    EXPECT_EQ(rack.sounding_voice_count(), 32u);
    EXPECT_DOUBLE_EQ(rack.voices()[0].rate, 0.91875);
    // Voice 0 has been ticked 32 times, which puts it at 29.4 buffer frames.
    EXPECT_DOUBLE_EQ(rack.voices()[0].position, 32 * 0.91875);
    rack.trigger(0, 0.5f);  // the 33rd takes voice 0, the first started
    EXPECT_EQ(rack.voices()[0].start_order, 33u);
    EXPECT_EQ(rack.voices()[0].position, 0.0);
    EXPECT_EQ(rack.voices()[0].velocity, 0.5f);
    rack.trigger(0, 0.5f);  // the 34th voice 1
    EXPECT_EQ(rack.voices()[1].start_order, 34u);
    // Stolen starts count too, and start_order is the counter's value at the trigger, beginning
    // with 1.
    EXPECT_EQ(rack.trigger_counter(), 34u);
}

TEST(SamplerRack, AOneFrameBufferGivesOneSilentSample) {
    SamplerRack rack("sampler-0", kRate, 120.0f);
    load(rack, 3, make_buffer({0.9f}, 1, kRate));
    ASSERT_TRUE(rack.trigger(3, 1.0f));
    const auto first = rack.tick();
    EXPECT_EQ(first.left, 0.0f);  // gain 0 at position 0
    // The same tick moves the read point to 1, the buffer's length, so the voice is already free
    // when the count is taken.
    EXPECT_EQ(rack.sounding_voice_count(), 0u);
}

TEST(SamplerRack, RefusesBadSlotsStepsAndBuffers) {
    SamplerRack rack("sampler-0", kRate, 120.0f);
    EXPECT_FALSE(rack.trigger(16, 1.0f));
    EXPECT_FALSE(rack.trigger(0, 1.0f));  // empty slot
    // Refused triggers must not use up a number, since the counter provides the order in which
    // voices are stolen.
    EXPECT_EQ(rack.trigger_counter(), 0u);

    const auto before = rack.step(3);
    EXPECT_EQ(before, (SamplerStep{0, 0, 1.0f}));
    EXPECT_FALSE(rack.set_step(3, 1, 20, 1.0f));
    EXPECT_FALSE(rack.set_step(16, 1, 2, 1.0f));
    EXPECT_EQ(rack.step(3), before);
    EXPECT_FALSE(rack.step(16).has_value());
    // A velocity out of range is clamped to 1, while a slot or step out of range refuses the whole
    // call and leaves the stored step as it was.
    EXPECT_TRUE(rack.set_step(3, 1, 15, 3.0f));
    EXPECT_EQ(rack.step(3), (SamplerStep{15, 1, 1.0f}));

    SharedSamplerBuffer buffer = make_buffer({0.1f, 0.2f}, 1, kRate);
    const auto* kept = buffer.get();
    EXPECT_FALSE(rack.set_buffer(16, buffer));
    // Only a successful call exchanges the pointer. After a refusal the caller still owns its
    // buffer and must not treat it as one to retire.
    EXPECT_EQ(buffer.get(), kept);  // still the caller's
    SharedSamplerBuffer none;
    // A null buffer does not empty a slot; clear_slot does that.
    EXPECT_FALSE(rack.set_buffer(0, none));
    EXPECT_EQ(rack.clear_slot(16), nullptr);

    const std::vector<float> three = {0.0f, 0.0f, 0.0f};
    EXPECT_EQ(SamplerBuffer::from_interleaved(three, 1, 3, kRate).error, "invalid sampler buffer format");
    EXPECT_EQ(SamplerBuffer::from_interleaved(three, 0, 1, kRate).error, "invalid sampler buffer format");
    EXPECT_EQ(SamplerBuffer::from_interleaved(three, 3, 1, 0.0f).error, "invalid sampler buffer format");
    EXPECT_EQ(SamplerBuffer::from_interleaved(three, 3, 1, INFINITY).error, "invalid sampler buffer format");
    // Two channels of this many frames would overflow a 64-bit sample count, so the size has to be
    // rejected before the product is compared with the samples given.
    EXPECT_EQ(SamplerBuffer::from_interleaved(three, UINT64_MAX, 2, kRate).error,
              "sampler buffer is too large");
    // The count must match exactly: 2 mono frames need 2 samples, and a third is refused, not
    // ignored.
    EXPECT_EQ(SamplerBuffer::from_interleaved(three, 2, 1, kRate).error, "invalid sampler buffer samples");
    const std::vector<float> with_nan = {0.0f, std::nanf(""), 0.0f};
    EXPECT_EQ(SamplerBuffer::from_interleaved(with_nan, 3, 1, kRate).error, "invalid sampler buffer samples");
    const auto stereo = SamplerBuffer::from_interleaved(std::vector<float>{1, 2, 3, 4}, 2, 2, 22050.0f);
    ASSERT_TRUE(stereo.ok());
    EXPECT_EQ(stereo.buffer->frames(), 2u);
    EXPECT_EQ(stereo.buffer->channels(), 2u);
}

TEST(SamplerRack, ReplacingOrClearingASlotSilencesItsVoicesAndHandsTheBufferBack) {
    SamplerRack rack("sampler-0", kRate, 120.0f);
    auto five = make_buffer(std::vector<float>(4000, 0.5f), 1, kRate);
    auto six = make_buffer(std::vector<float>(4000, 0.25f), 1, kRate);
    load(rack, 5, five);
    load(rack, 6, six);
    rack.trigger(5, 1.0f);
    rack.trigger(5, 1.0f);
    rack.trigger(6, 1.0f);
    // 100 ticks carry the voices past their 32-frame fade-in, so the level checked after the swap
    // is the plain buffer value.
    for (int i = 0; i < 100; ++i) {
        rack.tick();
    }
    ASSERT_EQ(rack.sounding_voice_count(), 3u);

    SharedSamplerBuffer replacement = make_buffer(std::vector<float>(10, 1.0f), 1, kRate);
    ASSERT_TRUE(rack.set_buffer(5, replacement));
    EXPECT_EQ(replacement, five);  // the old buffer comes back for retiring
    // Both voices of slot 5 are cut at once, without a fade, because the buffer they were reading
    // has left the rack.
    EXPECT_EQ(rack.sounding_voice_count(), 1u);
    EXPECT_NEAR(rack.tick().left, 0.25f, 1e-7);  // only slot 6 sounds, at once

    const auto removed = rack.clear_slot(6);
    EXPECT_EQ(removed, six);
    EXPECT_EQ(rack.sounding_voice_count(), 0u);
    EXPECT_FALSE(rack.trigger(6, 1.0f));
    // The rack itself holds one reference per loaded slot and none from its voices.
    EXPECT_EQ(five.use_count(), 2);  // this test's and the handed-back copy
    // The swap moved the test's reference to the new buffer into the slot, so the slot is its only
    // owner.
    EXPECT_EQ(rack.slot_buffer(5).use_count(), 1);
}

TEST(SamplerRack, StopAndResetSilenceVoicesAndRewindThePattern) {
    SamplerRack rack("sampler-0", kRate, 120.0f);
    load(rack, 0, make_buffer(std::vector<float>(40000, 0.5f), 1, kRate));
    rack.set_step(0, 1, 0, 1.0f);
    rack.set_step(2, 1, 0, 1.0f);
    rack.schedule_pattern_start(0.0);
    // 12,000 frames go past step 2 at frame 11,025, and with 40,000-frame buffers both hits are
    // still sounding.
    render(rack, 12000);
    EXPECT_GT(rack.sounding_voice_count(), 0u);
    EXPECT_EQ(rack.sequencer().last_played_step(), 2u);

    // A second start is left pending while the pattern runs, so the stop has to clear both the
    // running pattern and the waiting one.
    rack.schedule_pattern_start(8.0);
    rack.transport_stop();
    EXPECT_FALSE(rack.pattern_running());
    EXPECT_FALSE(rack.pending_start().has_value());
    EXPECT_FALSE(rack.sequencer().running());
    EXPECT_EQ(rack.sounding_voice_count(), 0u);
    EXPECT_EQ(rack.sequencer().last_played_step(), 2u);  // stop keeps the position

    // The stop already silenced the rack, so a new voice is needed to show that the reset silences
    // voices too.
    rack.trigger(0, 1.0f);
    rack.transport_reset();
    EXPECT_EQ(rack.sounding_voice_count(), 0u);
    EXPECT_EQ(rack.sequencer().last_played_step(), 0u);
    EXPECT_EQ(rack.sequencer().sample_counter(), 0u);
}

TEST(SamplerRack, PlayingAPatternAndSwappingBuffersAllocateNothing) {
    SamplerRack rack("sampler-0", kRate, 120.0f);
    for (std::uint32_t slot = 0; slot < kSlotCount; ++slot) {
        // The sample counts are even, so they divide into whole frames for the stereo buffers of
        // the odd slots as well as the mono ones.
        load(rack, slot, make_buffer(std::vector<float>(2000 + 100 * slot, 0.1f), 1 + slot % 2, kRate));
        // The slot number also serves as the step number, so each of the 16 steps plays a
        // different buffer.
        rack.set_step(slot, 1, slot, 1.0f);
    }
    SharedSamplerBuffer replacement = make_buffer(std::vector<float>(500, 0.2f), 1, kRate);
    // Both pointers live outside the counted block. Buffers taken out of the rack stay referenced
    // here and are freed only after the counting has ended.
    SharedSamplerBuffer removed;
    rack.schedule_pattern_start(0.0);
    float sum = 0.0f;
    {
        test::AllocationScope scope;
        // 100,000 frames are about 18 steps, so the pattern also wraps round from step 15 to step
        // 0, at frame 88,200.
        for (std::size_t i = 0; i < 100000; ++i) {
            const auto out = render_frame(rack, i);
            sum += out.left + out.right;
            if (i % 500 == 0) {
                // These extra hits cycle through the slots every 8,000 frames. Once slot 4 is
                // cleared its hits are simply refused, which must not allocate either.
                rack.trigger(static_cast<std::uint32_t>(i / 500 % kSlotCount), 0.5f);
            }
            if (i == 40000) {
                // From here on, replacement holds the buffer that was in slot 3, which keeps the
                // swap from freeing it.
                rack.set_buffer(3, replacement);
            } else if (i == 60000) {
                removed = rack.clear_slot(4);
            }
        }
        EXPECT_EQ(scope.allocations(), 0u);
        EXPECT_EQ(scope.releases(), 0u);
    }
    EXPECT_TRUE(std::isfinite(sum));
    EXPECT_NE(removed, nullptr);
}

}  // namespace
}  // namespace velmo::instruments
