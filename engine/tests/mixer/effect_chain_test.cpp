/*
 * Checks the effect slots of a channel and the chain that runs them in order. Slots are built from
 * a numeric id, set by parameter index and fed stereo frames, and the results are read from the
 * kernel's getters or compared with a twin slot that got the same input. Because effects carry
 * state from frame to frame, such twins must be stepped in lockstep from the same starting point.
 * The chain tests add editing, the block path against the frame path, and the rule that the render
 * side neither allocates nor frees memory.
 */
#include "mixer/effect_chain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <vector>

#include "support/alloc_hook.h"
#include "support/signals.h"

namespace velmo::mixer {
namespace {

constexpr float kRate = 44100.0f;
constexpr float kBpm = 120.0f;
// Id 5 is left out because it names no slot effect. The first three entries equal their own index,
// and a chain built from the whole list has nine slots, which the tests below rely on when they
// compute slots and ids.
constexpr std::uint32_t kAllIds[] = {0, 1, 2, 3, 4, 6, 7, 8, 9};

// Builds a slot outside any chain. Only the delay makes use of the tempo, so the other kinds leave
// it at its default.
ChannelEffect make(std::uint32_t id, float bpm = kBpm) {
    std::optional<ChannelEffect> effect = ChannelEffect::from_id(id, kRate, bpm);
    EXPECT_TRUE(effect.has_value()) << "id " << id;
    return std::move(*effect);
}

// The reference points into the slot itself, so a getter called after set_param sees the new
// value. Asking for a kernel type the slot does not hold throws, which fails the test.
template <class K>
K& kernel(ChannelEffect& effect) {
    return std::get<K>(effect.kernel());
}

TEST(ChannelEffectTest, EveryIdButFiveNamesAnEffect) {
    // The lookup by name and the factory must agree on every id, since a caller may test an id
    // with the one before building with the other.
    for (std::uint32_t id : kAllIds) {
        EXPECT_TRUE(effects::names_slot_effect(id));
        EXPECT_EQ(make(id).effect_id(), id);
    }
    for (std::uint32_t id : {5u, 10u, 11u, 99u, 0xFFFFFFFFu}) {
        EXPECT_FALSE(effects::names_slot_effect(id));
        EXPECT_FALSE(ChannelEffect::from_id(id, kRate, kBpm).has_value()) << "id " << id;
    }
    // A rate with no room for the tilt filter's range, or none at all, builds nothing.
    for (float rate : {0.0f, 30.0f, -44100.0f, NAN, INFINITY}) {
        EXPECT_FALSE(ChannelEffect::from_id(0, rate, kBpm).has_value()) << "rate " << rate;
    }
}

TEST(ChannelEffectTest, SlotsStartWithTheirDefaults) {
    ChannelEffect lowpass = make(0);
    EXPECT_EQ(kernel<effects::LowpassFilterEffect>(lowpass).get_cutoff_freq(), 20000.0f);
    EXPECT_EQ(kernel<effects::LowpassFilterEffect>(lowpass).get_resonance(), 0.0f);

    // 93 BPM differs from the tempo the other tests use, so the last check of this group shows
    // that the tempo given at construction reaches the delay.
    ChannelEffect delay_slot = make(1, 93.0f);
    const effects::DelayEffect& delay = kernel<effects::DelayEffect>(delay_slot);
    // Timing is an index into a table of note lengths, not a time. Index 2 is one beat, as the
    // echo measured in the tempo test shows.
    EXPECT_EQ(delay.get_timing(), 2u);
    EXPECT_EQ(delay.get_feedback(), 0.3f);
    EXPECT_EQ(delay.get_mix(), 0.3f);
    EXPECT_EQ(delay.get_filter_cutoff(), 8000.0f);
    EXPECT_FALSE(delay.get_pingpong());
    EXPECT_EQ(delay.get_bpm(), 93.0f);

    ChannelEffect saturation_slot = make(2);
    const effects::TubeSaturation& saturation = kernel<effects::TubeSaturation>(saturation_slot);
    EXPECT_EQ(saturation.get_drive(), 0.3f);
    EXPECT_EQ(saturation.get_warmth(), 0.4f);
    EXPECT_EQ(saturation.get_mix(), 0.5f);
    EXPECT_EQ(saturation.get_oversampling_mode(), 4);

    ChannelEffect compressor_slot = make(3);
    const effects::TubeCompressor& compressor = kernel<effects::TubeCompressor>(compressor_slot);
    EXPECT_EQ(compressor.get_threshold(), -12.0f);
    EXPECT_EQ(compressor.get_ratio(), 4.0f);
    EXPECT_EQ(compressor.get_attack(), 5.0f);
    EXPECT_EQ(compressor.get_release(), 100.0f);
    EXPECT_EQ(compressor.get_mix(), 0.5f);

    ChannelEffect tilt_slot = make(4);
    EXPECT_EQ(kernel<effects::TiltFilterEffect>(tilt_slot).get_cutoff(), 0.5f);
    EXPECT_EQ(kernel<effects::TiltFilterEffect>(tilt_slot).get_resonance(), 0.0f);

    ChannelEffect spring_slot = make(6);
    const effects::SpringReverbEffect& spring = kernel<effects::SpringReverbEffect>(spring_slot);
    EXPECT_EQ(spring.get_decay(), 0.5f);
    EXPECT_EQ(spring.get_mix(), 0.3f);
    EXPECT_EQ(spring.get_damping(), 0.5f);

    ChannelEffect shaper_slot = make(7);
    // A pair holds one mono kernel for each side, and both must start alike or the stereo image
    // would shift. The mix of 0 is what makes a fresh shaper pass its input unchanged.
    for (const auto* side : {&kernel<effects::WaveshaperPair>(shaper_slot).left,
                             &kernel<effects::WaveshaperPair>(shaper_slot).right}) {
        EXPECT_EQ(side->get_drive(), 1.0f);
        EXPECT_EQ(side->get_mix(), 0.0f);
        EXPECT_EQ(side->oversampler().effective_mode(), 4);
    }

    ChannelEffect loop_slot = make(8);
    auto& loop = kernel<effects::FeedbackWaveshaperPair>(loop_slot);
    for (const auto* side : {&loop.left, &loop.right}) {
        EXPECT_EQ(side->get_drive(), 1.0f);
        EXPECT_EQ(side->get_feedback(), 0.0f);
        EXPECT_EQ(side->get_filter_cutoff(), 2000.0f);
        EXPECT_EQ(side->get_mix(), 0.0f);
    }

    ChannelEffect plate_slot = make(9);
    const effects::PlateReverbEffect& plate = kernel<effects::PlateReverbEffect>(plate_slot);
    EXPECT_EQ(plate.get_decay(), 0.5f);
    EXPECT_EQ(plate.get_mix(), 0.3f);
    EXPECT_EQ(plate.get_damping(), 0.5f);
    EXPECT_EQ(plate.get_predelay(), 0.0f);
    EXPECT_EQ(plate.get_width(), 1.0f);
    EXPECT_EQ(plate.get_size(), 0.5f);
}

// One row of the parameter table: set (id, index) to a value, then read what the kernel stored.
struct ParamCase {
    // Together with the index this picks the setting, since an index has a meaning only within its
    // kind: index 0 is a cutoff for id 0 and a drive for id 2.
    std::uint32_t id;
    std::uint32_t param;
    float value;
    // Table indices and switches are converted to float by their readers, so one comparison serves
    // all rows.
    float expected;
    // Takes the slot by non-const reference because kernel() needs one, although the readers
    // change nothing.
    std::function<float(ChannelEffect&)> read;
};

TEST(ChannelEffectTest, ParametersByIndexAreClampedIntoTheirRanges) {
    // Turns a getter into a reader. The inner lambda captures the member pointer by value, so it
    // stays valid inside the std::function after this call has returned.
    const auto delay_read = [](float (effects::DelayEffect::*getter)() const) {
        return [getter](ChannelEffect& e) { return (kernel<effects::DelayEffect>(e).*getter)(); };
    };
    const auto timing = [](ChannelEffect& e) {
        return static_cast<float>(kernel<effects::DelayEffect>(e).get_timing());
    };
    const auto pingpong = [](ChannelEffect& e) {
        return kernel<effects::DelayEffect>(e).get_pingpong() ? 1.0f : 0.0f;
    };
    const auto lowpass_cutoff = [](ChannelEffect& e) {
        return kernel<effects::LowpassFilterEffect>(e).get_cutoff_freq();
    };
    const auto lowpass_resonance = [](ChannelEffect& e) {
        return kernel<effects::LowpassFilterEffect>(e).get_resonance();
    };
    const auto drive = [](ChannelEffect& e) { return kernel<effects::TubeSaturation>(e).get_drive(); };
    const auto warmth = [](ChannelEffect& e) { return kernel<effects::TubeSaturation>(e).get_warmth(); };
    const auto threshold = [](ChannelEffect& e) {
        return kernel<effects::TubeCompressor>(e).get_threshold();
    };
    const auto ratio = [](ChannelEffect& e) { return kernel<effects::TubeCompressor>(e).get_ratio(); };
    const auto attack = [](ChannelEffect& e) { return kernel<effects::TubeCompressor>(e).get_attack(); };
    const auto release = [](ChannelEffect& e) { return kernel<effects::TubeCompressor>(e).get_release(); };
    const auto tilt = [](ChannelEffect& e) { return kernel<effects::TiltFilterEffect>(e).get_cutoff(); };
    const auto spring_damping = [](ChannelEffect& e) {
        return kernel<effects::SpringReverbEffect>(e).get_damping();
    };
    // Both sides must always hold the same value; report the left one and NaN when they differ.
    const auto both = [](auto getter) {
        // NaN equals nothing, itself included, so a difference between the sides fails the
        // comparison whatever value the row expects.
        return [getter](ChannelEffect& e) {
            const float left = getter(e, true);
            return left == getter(e, false) ? left : NAN;
        };
    };
    const auto shaper_drive = both([](ChannelEffect& e, bool left) {
        auto& pair = kernel<effects::WaveshaperPair>(e);
        return (left ? pair.left : pair.right).get_drive();
    });
    const auto loop_drive = both([](ChannelEffect& e, bool left) {
        auto& pair = kernel<effects::FeedbackWaveshaperPair>(e);
        return (left ? pair.left : pair.right).get_drive();
    });
    const auto loop_feedback = both([](ChannelEffect& e, bool left) {
        auto& pair = kernel<effects::FeedbackWaveshaperPair>(e);
        return (left ? pair.left : pair.right).get_feedback();
    });
    const auto loop_cutoff = both([](ChannelEffect& e, bool left) {
        auto& pair = kernel<effects::FeedbackWaveshaperPair>(e);
        return (left ? pair.left : pair.right).get_filter_cutoff();
    });
    // Reads what the filter really runs on and not just the stored cutoff. A cutoff of 50 is
    // raised to 200, which gives a coefficient of about 0.0281; had the filter been set from the
    // raw 50, it would be about 0.0071.
    const auto loop_coefficient = both([](ChannelEffect& e, bool left) {
        auto& pair = kernel<effects::FeedbackWaveshaperPair>(e);
        return (left ? pair.left : pair.right).filter_coefficient();
    });
    const auto plate = [](float (effects::PlateReverbEffect::*getter)() const) {
        return [getter](ChannelEffect& e) { return (kernel<effects::PlateReverbEffect>(e).*getter)(); };
    };

    // Most settings are clamped at both ends, but the delay's timing index is not. A fraction is
    // cut off (8.7 becomes 8), negative values and NaN become 0, and a value past the last index
    // 8, such as 9.2 or infinity, leaves the default of 2 in place. The ping-pong switch turns on
    // from 0.5 upwards, and NaN counts as off.
    const std::vector<ParamCase> cases = {
        {0, 0, 30000.0f, 20000.0f, lowpass_cutoff},
        {0, 0, 1.0f, 20.0f, lowpass_cutoff},
        {0, 1, 2.0f, 0.95f, lowpass_resonance},
        {1, 0, 8.7f, 8.0f, timing},
        {1, 0, 9.2f, 2.0f, timing},  // past the table: unchanged
        {1, 0, -3.0f, 0.0f, timing},
        {1, 0, NAN, 0.0f, timing},
        {1, 0, INFINITY, 2.0f, timing},
        {1, 1, 1.0f, 0.95f, delay_read(&effects::DelayEffect::get_feedback)},
        {1, 2, -1.0f, 0.0f, delay_read(&effects::DelayEffect::get_mix)},
        {1, 3, 5.0f, 20.0f, delay_read(&effects::DelayEffect::get_filter_cutoff)},
        {1, 3, 30000.0f, 20000.0f, delay_read(&effects::DelayEffect::get_filter_cutoff)},
        {1, 4, 0.5f, 1.0f, pingpong},
        {1, 4, 0.49f, 0.0f, pingpong},
        {1, 4, NAN, 0.0f, pingpong},
        {2, 0, 3.0f, 1.0f, drive},
        {2, 1, -0.5f, 0.0f, warmth},
        {3, 0, -80.0f, -60.0f, threshold},
        {3, 0, 6.0f, 0.0f, threshold},
        {3, 1, 0.5f, 1.0f, ratio},
        {3, 1, 50.0f, 20.0f, ratio},
        {3, 2, 0.0f, 0.1f, attack},
        {3, 3, 2000.0f, 1000.0f, release},
        {4, 0, 1.5f, 1.0f, tilt},
        {6, 2, -2.0f, 0.0f, spring_damping},
        {7, 0, 0.5f, 1.0f, shaper_drive},
        {7, 0, 25.0f, 10.0f, shaper_drive},
        {8, 0, 500.0f, 100.0f, loop_drive},
        {8, 1, 1.0f, 0.98f, loop_feedback},
        {8, 2, 50.0f, 200.0f, loop_cutoff},
        {8, 2, 50.0f, 1.0f - std::exp(-2.0f * std::numbers::pi_v<float> * 200.0f / kRate), loop_coefficient},
        {9, 3, 2.0f, 1.0f, plate(&effects::PlateReverbEffect::get_predelay)},
        {9, 4, 0.25f, 0.25f, plate(&effects::PlateReverbEffect::get_width)},
        {9, 5, -1.0f, 0.0f, plate(&effects::PlateReverbEffect::get_size)},
    };
    for (const ParamCase& c : cases) {
        // Each row gets a fresh slot, so a row that expects no change can name the default and no
        // row depends on the one before it.
        ChannelEffect effect = make(c.id);
        effect.set_param(c.param, c.value);
        EXPECT_FLOAT_EQ(c.read(effect), c.expected)
            << "id " << c.id << " param " << c.param << " value " << c.value;
    }
}

TEST(ChannelEffectTest, IndicesAKernelDoesNotHaveChangeNothing) {
    // A plate has six settings: index 6 must leave every one of them (and the sound) alone.
    ChannelEffect plate_slot = make(9);
    ChannelEffect untouched = make(9);
    plate_slot.set_param(6, 0.9f);
    plate_slot.set_param(1000, 0.9f);
    const auto& plate = kernel<effects::PlateReverbEffect>(plate_slot);
    EXPECT_EQ(plate.get_decay(), 0.5f);
    EXPECT_EQ(plate.get_mix(), 0.3f);
    EXPECT_EQ(plate.get_damping(), 0.5f);
    EXPECT_EQ(plate.get_predelay(), 0.0f);
    EXPECT_EQ(plate.get_width(), 1.0f);
    EXPECT_EQ(plate.get_size(), 0.5f);
    // The getters cannot show a change in the kernel's inner state, so noise is run through the
    // slot and an untouched twin as well. Opposite signs on the two sides keep the right from
    // being a copy of the left.
    const std::vector<float> noise = test::white_noise(4000, 3, 0.5f);
    for (float sample : noise) {
        const dsp::StereoFrame a = plate_slot.process_stereo(sample, -sample);
        const dsp::StereoFrame b = untouched.process_stereo(sample, -sample);
        ASSERT_EQ(a.left, b.left);
        ASSERT_EQ(a.right, b.right);
    }
    // The same for every kind with an index past its table.
    for (std::uint32_t id : kAllIds) {
        ChannelEffect changed = make(id);
        ChannelEffect reference = make(id);
        // No kind has as many as eight settings, so index 7 lies past the end of every table.
        changed.set_param(7, 0.123f);
        for (float sample : noise) {
            // Each call advances its slot by one frame. The macro evaluates both arguments exactly
            // once, so the two slots stay in step.
            ASSERT_EQ(changed.process_stereo(sample, 0.5f * sample).left,
                      reference.process_stereo(sample, 0.5f * sample).left)
                << "id " << id;
        }
    }
}

TEST(ChannelEffectTest, FreshShaperSlotsPassAudioUntilDriveAndMixAreRaised) {
    const std::vector<float> noise = test::white_noise(2000, 5, 0.9f);
    for (std::uint32_t id : {7u, 8u}) {
        ChannelEffect slot = make(id);
        for (float sample : noise) {
            const dsp::StereoFrame out = slot.process_stereo(sample, -sample);
            // The comparison is exact: with the mix at 0 the dry signal must come through bit for
            // bit, without a delay or rounding from the shaper's oversampling.
            ASSERT_EQ(out.left, sample);
            ASSERT_EQ(out.right, -sample);
        }
        slot.set_param(0, 5.0f);  // drive alone changes nothing
        for (float sample : noise) {
            ASSERT_EQ(slot.process_stereo(sample, -sample).left, sample);
        }
        // The mix has index 1 in the waveshaper but index 3 in the feedback waveshaper, where
        // feedback and filter cutoff lie in between.
        slot.set_param(id == 7 ? 1 : 3, 1.0f);  // now the wet share is heard
        double difference = 0.0;
        for (float sample : noise) {
            difference += std::fabs(slot.process_stereo(sample, -sample).left - sample);
        }
        // Summed over 2,000 samples, this asks for a mean change of just over 0.005, far more than
        // rounding could add up to.
        EXPECT_GT(difference, 10.0) << "id " << id;
    }
}

// Frames until the first echo of an impulse stands out (the slot's own dry part is removed by mix 1).
long echo_onset(ChannelEffect& delay_slot) {
    // Feeds one full sample on the left and then silence for two seconds, longer than any delay
    // measured below. The impulse is frame 0, so the index of the first loud sample is the delay
    // in frames. The slot is not reset, so it plays on in the state the caller left it in.
    std::vector<float> out;
    for (int i = 0; i < 2 * 44100; ++i) {
        out.push_back(delay_slot.process_stereo(i == 0 ? 1.0f : 0.0f, 0.0f).left);
    }
    return test::first_index_above(out, 0.05);
}

TEST(ChannelEffectTest, DelaySlotFollowsTheTempo) {
    ChannelEffect delay_slot = make(1, 120.0f);
    delay_slot.set_param(2, 1.0f);  // wet only
    delay_slot.set_param(1, 0.0f);  // a single echo
    // A high cutoff keeps the echo of a single sample tall enough to pass the 0.05 threshold.
    delay_slot.set_param(3, 20000.0f);
    // Let the mix and cutoff glides settle before measuring.
    for (int i = 0; i < 44100; ++i) {
        delay_slot.process_stereo(0.0f, 0.0f);
    }
    EXPECT_NEAR(echo_onset(delay_slot), 22050, 2);  // one beat at 120 BPM
    delay_slot.set_bpm(90.0f);
    // The delay in frames is 60 / BPM times the sample rate: 22,050 at 120 and 29,400 at 90. The
    // same slot is measured again without being rebuilt, which shows that a running delay takes on
    // the new tempo.
    EXPECT_NEAR(echo_onset(delay_slot), 29400, 2);  // one beat at 90 BPM (after its 50 ms glide)
    // Half of the 29,400 frames of a beat at 90 BPM is 14,700.
    delay_slot.set_param(0, 3.0f);                  // an eighth
    EXPECT_NEAR(echo_onset(delay_slot), 14700, 2);

    // Every other kind ignores the tempo.
    for (std::uint32_t id : kAllIds) {
        if (id == 1) {
            continue;
        }
        ChannelEffect slot = make(id);
        // Only the slot gets the new tempo; the reference keeps the one it was built with, and
        // their outputs must still be identical.
        ChannelEffect reference = make(id);
        slot.set_bpm(60.0f);
        const std::vector<float> noise = test::white_noise(3000, 7, 0.5f);
        for (float sample : noise) {
            ASSERT_EQ(slot.process_stereo(sample, sample).right,
                      reference.process_stereo(sample, sample).right);
        }
    }
}

TEST(ChannelEffectTest, ResetSilencesADelayButKeepsItsSettings) {
    ChannelEffect delay_slot = make(1);
    // Every setting is moved off its default, so a reset that rebuilt the kernel would show up in
    // the checks at the end. The high feedback also keeps the burst circulating, which makes any
    // echo left behind easy to hear.
    delay_slot.set_param(0, 4.0f);
    delay_slot.set_param(1, 0.9f);
    delay_slot.set_param(2, 0.6f);
    delay_slot.set_param(3, 3000.0f);
    delay_slot.set_param(4, 1.0f);
    const std::vector<float> burst = test::white_noise(20000, 2, 0.8f);
    for (float sample : burst) {
        delay_slot.process_stereo(sample, sample);
    }
    delay_slot.reset();
    for (int i = 0; i < 44100; ++i) {
        // Exact zeros are required here, since even a very quiet remainder would be fed back and
        // repeated.
        const dsp::StereoFrame out = delay_slot.process_stereo(0.0f, 0.0f);
        ASSERT_EQ(out.left, 0.0f) << i;
        ASSERT_EQ(out.right, 0.0f) << i;
    }
    const effects::DelayEffect& delay = kernel<effects::DelayEffect>(delay_slot);
    EXPECT_EQ(delay.get_timing(), 4u);
    EXPECT_FLOAT_EQ(delay.get_feedback(), 0.9f);
    EXPECT_FLOAT_EQ(delay.get_mix(), 0.6f);
    EXPECT_FLOAT_EQ(delay.get_filter_cutoff(), 3000.0f);
    EXPECT_TRUE(delay.get_pingpong());
}

TEST(ChannelEffectTest, ResetReturnsEveryKindToSilence) {
    const std::vector<float> burst = test::white_noise(20000, 4, 0.8f);
    for (std::uint32_t id : kAllIds) {
        ChannelEffect slot = make(id);
        // Open every kind up so it holds memory worth clearing.
        if (id == 7 || id == 8) {
            // The two shapers pass their input dry at the default mix of 0, which would hide
            // anything left in their filters. The other kinds are already heard at their defaults.
            slot.set_param(0, 8.0f);
            slot.set_param(id == 7 ? 1 : 3, 1.0f);
            // For id 8 index 1 is the feedback, which gives the loop something to remember. For id
            // 7 it is the mix once more, which ends at 0.9.
            slot.set_param(1, 0.9f);
        }
        for (float sample : burst) {
            slot.process_stereo(sample, -sample);
        }
        slot.reset();
        double tail = 0.0;
        for (int i = 0; i < 4096; ++i) {
            const dsp::StereoFrame out = slot.process_stereo(0.0f, 0.0f);
            // The absolute values are summed so that samples of opposite sign cannot cancel and
            // pass for silence.
            tail += std::fabs(out.left) + std::fabs(out.right);
        }
        EXPECT_EQ(tail, 0.0) << "id " << id;
    }
}

TEST(ChannelEffectTest, InfiniteInputIntoAPlateCountsAsSilence) {
    ChannelEffect plate_slot = make(9);
    const std::vector<float> noise = test::white_noise(4000, 1, 0.5f);
    for (float sample : noise) {
        plate_slot.process_stereo(sample, sample);
    }
    const dsp::StereoFrame out = plate_slot.process_stereo(INFINITY, 0.25f);
    EXPECT_TRUE(std::isfinite(out.left));
    EXPECT_TRUE(std::isfinite(out.right));
    // The plate was fed (0 + 0.25) / 2: compare with a twin that saw exactly that.
    ChannelEffect twin = make(9);
    // The twin needs the same 4,000 frames first, as the plate's output depends on all it has
    // heard. Only the last frame differs, with 0 in place of infinity.
    for (float sample : noise) {
        twin.process_stereo(sample, sample);
    }
    const dsp::StereoFrame expected = twin.process_stereo(0.0f, 0.25f);
    EXPECT_EQ(out.left, expected.left);
    EXPECT_EQ(out.right, expected.right);
}

TEST(ChannelEffectTest, OutputStaysFiniteAtEveryParameterExtreme) {
    const std::vector<float> loud = test::white_noise(8000, 9, 8.0f);
    // Covers values below and above every range, a huge finite one that could overflow in a
    // calculation made before clamping, and the two that ordinary comparisons handle badly.
    const float extremes[] = {-std::numeric_limits<float>::max(), -1.0f, 0.0f, 1.0f, 1e30f, NAN, INFINITY};
    for (std::uint32_t id : kAllIds) {
        for (float extreme : extremes) {
            ChannelEffect slot = make(id);
            // Six indices cover the plate, which has the most settings; the kinds with fewer
            // ignore the rest.
            for (std::uint32_t param = 0; param < 6; ++param) {
                slot.set_param(param, extreme);
            }
            for (std::size_t i = 0; i < loud.size(); ++i) {
                // Every so often a sample no kernel can use.
                const float input = i % 997 == 0 ? NAN : loud[i];
                const dsp::StereoFrame out = slot.process_stereo(input, -loud[i]);
                ASSERT_TRUE(std::isfinite(out.left) && std::isfinite(out.right))
                    << "id " << id << " extreme " << extreme << " sample " << i;
            }
        }
    }
}

TEST(EffectChainTest, AddRefusesIdsThatNameNoEffect) {
    EffectChain chain;
    EXPECT_EQ(chain.count(), 0u);
    for (std::uint32_t id : {5u, 10u}) {
        const AddResult result = chain.add(id, kRate, kBpm);
        EXPECT_FALSE(result.added);
        // The slot number is 0 on a refusal too, which is also a valid slot, so a caller has to
        // look at added first.
        EXPECT_EQ(result.slot, 0u);
        EXPECT_EQ(chain.count(), 0u);
    }
    for (std::size_t i = 0; i < 3; ++i) {
        // A new effect goes to the end, so its slot equals the count before the call.
        const AddResult result = chain.add(kAllIds[i], kRate, kBpm);
        EXPECT_TRUE(result.added);
        EXPECT_EQ(result.slot, i);
    }
    // A refusal must leave a filled chain alone too, not only an empty one.
    EXPECT_FALSE(chain.add(5, kRate, kBpm).added);
    EXPECT_EQ(chain.count(), 3u);
    EXPECT_EQ(chain.effect_type_at(2), 2u);
    EXPECT_FALSE(chain.effect_type_at(3).has_value());
}

std::vector<std::uint32_t> ids_of(const EffectChain& chain) {
    std::vector<std::uint32_t> ids;
    for (std::size_t slot = 0; slot < chain.count(); ++slot) {
        // The slot is below the count, so the optional holds a value.
        ids.push_back(*chain.effect_type_at(slot));
    }
    return ids;
}

TEST(EffectChainTest, RemoveAndMoveKeepTheOthersInOrder) {
    EffectChain chain;
    for (std::uint32_t id : {0u, 1u, 2u}) {
        chain.add(id, kRate, kBpm);
    }
    // The effect is taken out first and then put in at the target, and a target past the end means
    // the last place. Moving slot 0 of {0, 1, 2} to 99 therefore gives {1, 2, 0}. A source past
    // the end is refused instead.
    EXPECT_TRUE(chain.move_effect(0, 99));
    EXPECT_EQ(ids_of(chain), (std::vector<std::uint32_t>{1, 2, 0}));
    EXPECT_FALSE(chain.move_effect(3, 0));
    EXPECT_EQ(ids_of(chain), (std::vector<std::uint32_t>{1, 2, 0}));
    EXPECT_TRUE(chain.move_effect(2, 0));
    EXPECT_EQ(ids_of(chain), (std::vector<std::uint32_t>{0, 1, 2}));
    // Moving an effect onto its own place is a success that changes nothing.
    EXPECT_TRUE(chain.move_effect(1, 1));
    EXPECT_EQ(ids_of(chain), (std::vector<std::uint32_t>{0, 1, 2}));

    chain.add(9, kRate, kBpm);
    EXPECT_FALSE(chain.remove(4));
    EXPECT_TRUE(chain.remove(1));
    EXPECT_EQ(ids_of(chain), (std::vector<std::uint32_t>{0, 2, 9}));
    chain.clear();
    EXPECT_EQ(chain.count(), 0u);
    EXPECT_FALSE(chain.remove(0));
    EXPECT_FALSE(chain.move_effect(0, 0));
}

TEST(EffectChainTest, EffectsRunInSlotOrder) {
    // A dark low-pass before a hard shaper sounds different from the shaper before the low-pass; the chain
    // must equal the two slots applied by hand in its own order.
    const auto configure = [](ChannelEffect& effect) {
        // Branches on the kind and not on the position, so the same settings serve both orders.
        // They must match those given to the chain by slot below.
        if (effect.effect_id() == 0) {
            effect.set_param(0, 300.0f);
        } else {
            effect.set_param(0, 10.0f);
            effect.set_param(1, 1.0f);
        }
    };
    EffectChain chain;
    chain.add(0, kRate, kBpm);
    chain.add(7, kRate, kBpm);
    chain.set_param(0, 0, 300.0f);
    chain.set_param(1, 0, 10.0f);
    chain.set_param(1, 1, 1.0f);
    chain.set_param(2, 0, 1.0f);  // no slot 2: ignored
    ChannelEffect first = make(0);
    ChannelEffect second = make(7);
    configure(first);
    configure(second);
    ChannelEffect reversed_first = make(7);
    ChannelEffect reversed_second = make(0);
    configure(reversed_first);
    configure(reversed_second);

    // The sine lies well above the 300 Hz cutoff, so the shaper works on a faint signal behind the
    // low-pass and on a strong one in front of it. That makes the order plainly audible.
    const std::vector<float> input = test::sine(2000.0, kRate, 4000, 0.8);
    double order_difference = 0.0;
    for (float sample : input) {
        const dsp::StereoFrame out = chain.process_stereo(sample, sample);
        const dsp::StereoFrame a = first.process_stereo(sample, sample);
        // The second slot gets the first one's output for the same frame, so the chain may add no
        // delay between its slots.
        const dsp::StereoFrame by_hand = second.process_stereo(a.left, a.right);
        ASSERT_EQ(out.left, by_hand.left);
        ASSERT_EQ(out.right, by_hand.right);
        const dsp::StereoFrame b = reversed_first.process_stereo(sample, sample);
        order_difference += std::fabs(reversed_second.process_stereo(b.left, b.right).left - out.left);
    }
    // Guards the test itself: if both orders sounded alike, the exact comparisons above would not
    // prove which one the chain uses.
    EXPECT_GT(order_difference, 10.0);
    // An empty chain hands the frame through unchanged.
    EXPECT_EQ(EffectChain().process_stereo(0.25f, -0.5f).right, -0.5f);
}

TEST(EffectChainTest, TempoReachesEveryDelayAndNothingElse) {
    EffectChain chain;
    chain.add(1, kRate, 120.0f);
    chain.add(6, kRate, 120.0f);
    chain.add(1, kRate, 100.0f);
    // The two delays start at different tempos, so both reading 75 afterwards shows that the chain
    // sets each of them and does not stop at the first.
    chain.set_bpm(75.0f);
    EXPECT_EQ(kernel<effects::DelayEffect>(*chain.at(0)).get_bpm(), 75.0f);
    EXPECT_EQ(kernel<effects::DelayEffect>(*chain.at(2)).get_bpm(), 75.0f);
    const effects::SpringReverbEffect& spring = kernel<effects::SpringReverbEffect>(*chain.at(1));
    EXPECT_EQ(spring.get_decay(), 0.5f);
    EXPECT_EQ(spring.get_mix(), 0.3f);
    EXPECT_EQ(spring.get_damping(), 0.5f);
}

TEST(EffectChainTest, ProcessingAndEditingInPlaceDoNotAllocate) {
    EffectChain chain;
    for (std::uint32_t id : kAllIds) {
        chain.add(id, kRate, kBpm);
    }
    const std::vector<float> input = test::white_noise(4096, 9);
    std::vector<float> block_left(64);
    std::vector<float> block_right(64);
    // Counting starts here, after the chain and all buffers have been built, so only the
    // processing and editing below are measured.
    test::AllocationScope scope;
    for (std::size_t i = 0; i < input.size(); ++i) {
        chain.process_stereo(input[i], -input[i]);
        // The slot runs through all nine places and the index through 0 to 5, including indices
        // that the effect in that slot does not have. Noise as the value gives settings inside and
        // outside the ranges.
        chain.set_param(i % 9, static_cast<std::uint32_t>(i % 6), input[i]);
        if (i % 64 == 0) {
            // The block path too, every kind in every state the edits leave it in.
            std::fill(block_left.begin(), block_left.end(), input[i]);
            std::fill(block_right.begin(), block_right.end(), -input[i]);
            chain.process_block(block_left.data(), block_right.data(), block_left.size());
        }
        if (i % 512 == 0) {
            chain.set_bpm(90.0f + static_cast<float>(i % 7));
            // Both places stay below nine, so every move is a valid one and reorders the effects
            // in place.
            chain.move_effect(i % 9, (i / 3) % 9);
            chain.reset();
        }
    }
    EXPECT_EQ(scope.allocations(), 0u);
    EXPECT_EQ(scope.releases(), 0u);
}

TEST(EffectChainTest, RenderSideHandoverNeitherAllocatesNorFrees) {
    EffectChain chain;
    // Room for exactly two effects, so that the third append finds the chain full.
    chain.reserve(2);
    std::optional<ChannelEffect> delay_slot = ChannelEffect::from_id(1, kRate, kBpm);
    std::optional<ChannelEffect> plate_slot = ChannelEffect::from_id(9, kRate, kBpm);
    std::optional<ChannelEffect> spring_slot = ChannelEffect::from_id(6, kRate, kBpm);
    EffectChain::Storage spare;
    spare.reserve(8);
    // The removed effect and the cleared storage are received by variables declared outside the
    // counted scope. Their memory is thus freed after the counting has ended, just as a render
    // thread would pass it on and not free it itself.
    std::optional<ChannelEffect> removed;
    EffectChain::Storage cleared;
    {
        test::AllocationScope scope;
        EXPECT_TRUE(chain.try_append(*delay_slot));
        EXPECT_TRUE(chain.try_append(*plate_slot));
        EXPECT_FALSE(chain.try_append(*spring_slot));  // full: the effect stays with the caller
        EXPECT_EQ(spring_slot->effect_id(), 6u);
        EffectChain::Storage wrong;  // too small for two effects
        EXPECT_FALSE(chain.adopt_storage(wrong));
        // The chain moves its effects into the larger storage and gives its old one back through
        // the same argument, so growing needs no allocation on this side. The append refused
        // before now succeeds, with the effect the caller still held.
        EXPECT_TRUE(chain.adopt_storage(spare));
        EXPECT_TRUE(chain.try_append(*spring_slot));
        for (int i = 0; i < 256; ++i) {
            chain.process_stereo(0.5f, 0.5f);
        }
        // Taking slot 0 closes the gap, which leaves the plate and then the spring for take_all,
        // in that order. A slot past the end yields nothing.
        removed = chain.take(0);
        EXPECT_FALSE(chain.take(5).has_value());
        cleared = chain.take_all();
        EXPECT_EQ(scope.allocations(), 0u);
        EXPECT_EQ(scope.releases(), 0u);
    }
    EXPECT_EQ(chain.count(), 0u);
    ASSERT_TRUE(removed.has_value());
    EXPECT_EQ(removed->effect_id(), 1u);
    ASSERT_EQ(cleared.size(), 2u);
    EXPECT_EQ(cleared[0].effect_id(), 9u);
    EXPECT_EQ(cleared[1].effect_id(), 6u);
    EXPECT_EQ(spare.size(), 0u);  // the old storage came back empty, for the control side to free
    // A taken effect still works: it carried its state with it.
    EXPECT_TRUE(std::isfinite(removed->process_stereo(0.1f, 0.1f).left));
}

// Every kind through the chain's block path against its frame-by-frame path, on noise with a setting moved
// between blocks: the kind is decided once per block, the samples stay the same bit for bit.
TEST(EffectChainTest, BlocksGiveTheFrameByFrameSamplesForEveryKind) {
    const std::vector<float> left = test::white_noise(8192, 21, 0.6f);
    const std::vector<float> right = test::white_noise(8192, 22, 0.6f);
    const std::vector<std::size_t> blocks = test::uneven_blocks(left.size(), 5, 100);
    for (std::uint32_t id : kAllIds) {
        EffectChain stepped;
        EffectChain blocked;
        // Both chains get the same effect and the same first setting, so the way the samples are
        // fed is the only difference between them.
        for (EffectChain* chain : {&stepped, &blocked}) {
            chain->add(id, kRate, kBpm);
            chain->set_param(0, 1, 0.8f);
        }
        // process_block overwrites its input with the output. It works on copies, as the
        // frame-by-frame chain still has to read the original samples.
        std::vector<float> block_left = left;
        std::vector<float> block_right = right;
        std::size_t frame = 0;
        for (std::size_t size : blocks) {
            // The blocks follow one another without gaps, so this holds for exactly one of them: a
            // block of 10 from frame 4,090 would hold frame 4,096. A setting can only change
            // between blocks, so the stepped chain also takes it at the block's first frame and
            // not at frame 4,096 itself.
            if (frame <= 4096 && 4096 < frame + size) {
                // Moved at the start of the block that holds frame 4096, in both runs.
                stepped.set_param(0, 1, 0.2f);
                blocked.set_param(0, 1, 0.2f);
            }
            blocked.process_block(block_left.data() + frame, block_right.data() + frame, size);
            for (std::size_t i = frame; i < frame + size; ++i) {
                // Catches up over the frames of the block just processed, so both chains stand at
                // the same frame when the next block may change a setting.
                const dsp::StereoFrame y = stepped.process_stereo(left[i], right[i]);
                ASSERT_EQ(block_left[i], y.left) << "id " << id << " frame " << i;
                ASSERT_EQ(block_right[i], y.right) << "id " << id << " frame " << i;
            }
            frame += size;
        }
    }
}

TEST(EffectChainTest, TheApplicationsLoopChannelChainStaysFinite) {
    EffectChain chain;
    for (std::uint32_t id : {0u, 2u, 1u, 6u}) {
        chain.add(id, kRate, kBpm);
    }
    // The first argument is the slot and not the id: slot 1 holds the saturation with id 2, and
    // slot 2 the delay with id 1. Resonance and delay feedback are at their upper limits, where a
    // loop is closest to growing without end.
    chain.set_param(0, 0, 800.0f);
    chain.set_param(0, 1, 0.95f);
    chain.set_param(1, 0, 1.0f);
    chain.set_param(2, 1, 0.95f);
    chain.set_param(3, 0, 1.0f);
    // Five seconds at several times full scale give the feedback paths time to build up.
    const std::vector<float> loud = test::white_noise(5 * 44100, 17, 4.0f);
    double energy = 0.0;
    for (float sample : loud) {
        const dsp::StereoFrame out = chain.process_stereo(sample, -sample);
        ASSERT_TRUE(std::isfinite(out.left) && std::isfinite(out.right));
        energy += out.left * out.left;
    }
    // A chain that fell silent would pass the finite check too, so some output is required as
    // well.
    EXPECT_GT(energy, 0.0);
}

}  // namespace
}  // namespace velmo::mixer
