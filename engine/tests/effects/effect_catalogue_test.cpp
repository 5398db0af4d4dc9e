// The effect catalogue: every id is described where callers look it up, slots hold exactly the effects it
// marks as slot effects, and every kernel a slot builds takes, reads back and refuses parameters as its table
// lists them.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "effects/effect_catalogue.h"

namespace velmo::effects {
namespace {

constexpr float kRate = 48000.0f;
constexpr float kBpm = 120.0f;

TEST(EffectCatalogue, EveryIdIsDescribedAtItsPlaceUnderItsOwnName) {
    std::set<std::string> names;
    ASSERT_EQ(descriptions().size(), kEffectIdCount);
    for (std::uint32_t id = 0; id < kEffectIdCount; ++id) {
        const EffectDescription* effect = describe(id);
        ASSERT_NE(effect, nullptr) << id;
        EXPECT_EQ(effect->id, id);
        EXPECT_EQ(&descriptions()[id], effect);
        EXPECT_TRUE(names.insert(std::string(effect->name)).second) << effect->name << " named twice";
        EXPECT_FALSE(effect->parameters.empty()) << effect->name;
        for (const ParameterText& parameter : effect->parameters) {
            EXPECT_FALSE(parameter.name.empty() || parameter.range.empty()) << effect->name;
        }
    }
    for (std::uint32_t id : {10u, 11u, 0xFFFFFFFFu}) {
        EXPECT_EQ(describe(id), nullptr) << id;
        EXPECT_FALSE(names_global_effect(id));
        EXPECT_FALSE(names_slot_effect(id));
    }
}

TEST(EffectCatalogue, SlotsHoldEveryEffectButTheSoftClipper) {
    for (std::uint32_t id = 0; id < kEffectIdCount + 2; ++id) {
        const bool slot = id < kEffectIdCount && id != effects::kSoftClipperId;
        EXPECT_EQ(names_slot_effect(id), slot) << id;
        EXPECT_EQ(make_slot_kernel(id, kRate, kBpm).has_value(), slot) << id;
        if (slot) {
            EXPECT_TRUE(describe(id)->slot_effect) << id;
        }
    }
    EXPECT_EQ(describe(effects::kSoftClipperId)->name, "soft clipper");
    EXPECT_FALSE(describe(effects::kSoftClipperId)->slot_effect);
}

// Every listed index of a slot kernel is taken and reads back a value within what it was given (the setters
// clamp), and the first index past the list is refused and changes nothing.
TEST(EffectCatalogue, EverySlotKernelTakesExactlyItsListedParameters) {
    for (std::uint32_t id = 0; id < kEffectIdCount; ++id) {
        if (!names_slot_effect(id)) {
            continue;
        }
        const EffectDescription& effect = *describe(id);
        SCOPED_TRACE(std::string(effect.name));
        std::optional<SlotKernel> kernel = make_slot_kernel(id, kRate, kBpm);
        ASSERT_TRUE(kernel.has_value());
        const auto count = static_cast<std::uint32_t>(effect.parameters.size());
        std::visit(
            [&](auto& k) {
                for (std::uint32_t index = 0; index < count; ++index) {
                    EXPECT_TRUE(get_param(k, index).has_value()) << index;
                    // Every setting is bounded: huge values land inside its range, the low one below the
                    // high one (a switch or an index past a table may also ignore them).
                    EXPECT_TRUE(set_param(k, index, 1e9f)) << index;
                    const float top = get_param(k, index).value_or(NAN);
                    EXPECT_LT(top, 1e9f) << index;
                    EXPECT_TRUE(set_param(k, index, -1e9f)) << index;
                    const float bottom = get_param(k, index).value_or(NAN);
                    EXPECT_GT(bottom, -1e9f) << index;
                    EXPECT_LE(bottom, top) << index;
                }
                std::vector<float> before;
                for (std::uint32_t index = 0; index < count; ++index) {
                    before.push_back(*get_param(k, index));
                }
                EXPECT_FALSE(set_param(k, count, 0.5f));
                EXPECT_FALSE(get_param(k, count).has_value());
                for (std::uint32_t index = 0; index < count; ++index) {
                    EXPECT_EQ(*get_param(k, index), before[index]) << "a refused index changed " << index;
                }
            },
            *kernel);
    }
}

// The two shapers of a slot take every setting together.
TEST(EffectCatalogue, APairOfShapersTakesEverySettingOnBothSides) {
    std::optional<SlotKernel> kernel = make_slot_kernel(effects::kFeedbackWaveshaperId, kRate, kBpm);
    ASSERT_TRUE(kernel.has_value());
    auto& pair = std::get<FeedbackWaveshaperPair>(*kernel);
    EXPECT_TRUE(set_param(pair, 1, 0.5f));
    EXPECT_EQ(pair.left.get_feedback(), 0.5f);
    EXPECT_EQ(pair.right.get_feedback(), 0.5f);
    EXPECT_FALSE(set_param(pair, 4, 0.5f));
    EXPECT_EQ(pair.right.get_mix(), pair.left.get_mix());
}

}  // namespace
}  // namespace velmo::effects
