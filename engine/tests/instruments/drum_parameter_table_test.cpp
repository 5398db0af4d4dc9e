// Every way into every drum voice's parameters, walked through the voices' parameter tables: each C-interface
// index sets, reads back and clamps its own parameter and no other, and reaches the same parameter as the
// name the interface documents for it; each modulatable name reaches exactly one parameter; unknown indices
// and names are refused and change nothing.

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "instruments/hihat.h"
#include "instruments/kick.h"
#include "instruments/simple_tom.h"
#include "instruments/snare.h"

namespace velmo::instruments {
namespace {

constexpr float kRate = 44100.0f;
constexpr std::size_t kUnknownIndices[] = {std::numeric_limits<std::size_t>::max(), 1000};

// Every smoothed parameter's target (the voice's whole parameter state), and the snare's filter type.
template <class Voice>
std::vector<float> state(const Voice& voice) {
    std::vector<float> targets;
    for (const auto& parameter : voice.params().values) {
        targets.push_back(parameter.target());
    }
    if constexpr (requires { voice.filter_type(); }) {
        targets.push_back(static_cast<float>(voice.filter_type()));
    }
    return targets;
}

// The slots whose targets differ between two states.
std::vector<std::size_t> changed(const std::vector<float>& before, const std::vector<float>& after) {
    std::vector<std::size_t> slots;
    for (std::size_t i = 0; i < before.size(); ++i) {
        if (before[i] != after[i]) {
            slots.push_back(i);
        }
    }
    return slots;
}

// A voice reached by the C interface's index: the modulation name of each index as the interface documents
// it ("" for a parameter no LFO moves), and the indices that are no smoothed 0…1 parameter (held beside).
struct IndexedVoice {
    std::vector<std::string> name_of_index;
    std::set<std::size_t> held_beside;
};
template <class Voice>
void check_every_index(const IndexedVoice& shape) {
    Voice voice(kRate);
    ASSERT_EQ(shape.name_of_index.size(), Voice::kParameterCount);
    std::set<std::size_t> slots_reached;
    for (std::size_t index = 0; index < Voice::kParameterCount; ++index) {
        if (shape.held_beside.contains(index)) {
            continue;
        }
        SCOPED_TRACE("index " + std::to_string(index));
        // From a value strictly inside, so every step below moves the parameter.
        ASSERT_TRUE(voice.set_parameter(index, 0.5f));
        const std::vector<float> before = state(voice);

        ASSERT_TRUE(voice.set_parameter(index, 0.25f));
        EXPECT_EQ(voice.parameter(index), 0.25f);
        const std::vector<std::size_t> moved = changed(before, state(voice));
        ASSERT_EQ(moved.size(), 1u) << "an index sets exactly one parameter";
        EXPECT_TRUE(slots_reached.insert(moved.front()).second) << "two indices reach one parameter";

        voice.set_parameter(index, 1.7f);
        EXPECT_EQ(voice.parameter(index), 1.0f);
        voice.set_parameter(index, -0.3f);
        EXPECT_EQ(voice.parameter(index), 0.0f);
        EXPECT_TRUE(voice.set_parameter(index, std::nanf("")));
        EXPECT_EQ(voice.parameter(index), 0.0f) << "a NaN leaves the parameter as it was";

        const std::string& name = shape.name_of_index.at(index);
        const bool modulatable = !name.empty();
        EXPECT_EQ(voice.modulate_parameter(index, 1.0f), modulatable);
        EXPECT_EQ(voice.parameter(index), modulatable ? 1.0f : 0.0f);
        if (modulatable) {
            voice.modulate_parameter(index, 0.0f);
            EXPECT_EQ(voice.parameter(index), 0.5f) << "bipolar 0 is the middle of the range";
            voice.apply_modulation(name, -1.0f);
            EXPECT_EQ(voice.parameter(index), 0.0f) << "the index and " << name << " reach one parameter";
        }
    }

    const std::vector<float> before = state(voice);
    std::vector<std::size_t> unknown(std::begin(kUnknownIndices), std::end(kUnknownIndices));
    unknown.push_back(Voice::kParameterCount);
    for (const std::size_t index : unknown) {
        EXPECT_FALSE(voice.set_parameter(index, 0.9f)) << index;
        EXPECT_FALSE(voice.modulate_parameter(index, 0.9f)) << index;
        EXPECT_FALSE(voice.parameter(index).has_value()) << index;
    }
    EXPECT_EQ(state(voice), before) << "refused indices change nothing";
}

TEST(DrumParameterTable, EveryHiHatIndexReachesItsOwnParameter) {
    check_every_index<instruments::HiHat>({{"pitch", "decay", "attack", "tone", "volume", "tuning"}, {}});
}

TEST(DrumParameterTable, EveryKickIndexReachesItsOwnParameter) {
    // Index 5, the pitch sweep's depth, is not modulatable.
    check_every_index<instruments::KickDrum>(
        {{"frequency", "punch", "sub", "click", "oscillator_decay", "", "volume", "tuning"}, {}});
}

TEST(DrumParameterTable, EverySnareIndexReachesItsOwnParameter) {
    check_every_index<instruments::SnareDrum>({{"frequency",
                                                "decay",
                                                "crack",
                                                "volume",
                                                "tonal",
                                                "noise",
                                                "pitch_drop",
                                                "tonal_decay",
                                                "noise_decay",
                                                "noise_tail_decay",
                                                "filter_cutoff",
                                                "filter_resonance",
                                                "",
                                                "xfade",
                                                "phase_mod_amount",
                                                "overdrive",
                                                "amp_decay",
                                                "amp_decay_curve",
                                                "tonal_decay_curve",
                                                "tuning"},
                                               {instruments::SnareDrum::kFilterTypeIndex}});
}

// Each name modulates exactly one parameter over the whole 0…1 range; distinct names reach distinct
// parameters except the listed aliases; an unknown name is refused and changes nothing.
template <class Voice>
void check_every_name(std::size_t expected_names, const std::map<std::string, std::string>& aliases) {
    Voice voice(kRate);
    ASSERT_EQ(voice.modulatable_parameters().size(), expected_names);
    std::map<std::size_t, std::string> owner_of_slot;
    for (const std::string_view name : voice.modulatable_parameters()) {
        SCOPED_TRACE(std::string(name));
        const auto range = voice.parameter_range(name);
        ASSERT_TRUE(range.has_value());
        EXPECT_EQ(range->min, 0.0f);
        EXPECT_EQ(range->max, 1.0f);

        ASSERT_TRUE(voice.apply_modulation(name, -1.0f).ok());
        const std::vector<float> low = state(voice);
        ASSERT_TRUE(voice.apply_modulation(name, 5.0f).ok()) << "modulation beyond ±1 is clamped";
        const std::vector<float> high = state(voice);
        const std::vector<std::size_t> moved = changed(low, high);
        ASSERT_EQ(moved.size(), 1u) << "a name moves exactly one parameter";
        EXPECT_EQ(low[moved.front()], 0.0f);
        EXPECT_EQ(high[moved.front()], 1.0f);

        const auto [owner, first] = owner_of_slot.emplace(moved.front(), std::string(name));
        if (!first) {
            const auto alias = aliases.find(std::string(name));
            EXPECT_TRUE(alias != aliases.end() && alias->second == owner->second)
                << "shares its parameter with " << owner->second;
        }
    }

    const std::vector<float> before = state(voice);
    for (const std::string_view name : {"", "nope", "Volume", "volume "}) {
        const dsp::ModulationResult result = voice.apply_modulation(name, 1.0f);
        EXPECT_FALSE(result.ok()) << name;
        EXPECT_EQ(result.error(), "Unknown parameter: " + std::string(name));
        EXPECT_FALSE(voice.parameter_range(name).has_value()) << name;
    }
    EXPECT_EQ(state(voice), before) << "unknown names change nothing";
}

TEST(DrumParameterTable, EveryHiHatNameReachesItsOwnParameter) {
    check_every_name<instruments::HiHat>(6, {});
}

TEST(DrumParameterTable, EveryKickNameReachesItsOwnParameter) {
    check_every_name<instruments::KickDrum>(16, {});
}

TEST(DrumParameterTable, EverySnareNameReachesItsOwnParameterAndBrightnessIsTheCrack) {
    check_every_name<instruments::SnareDrum>(20, {{"crack", "brightness"}});
}

TEST(DrumParameterTable, EverySimpleTomNameReachesItsOwnParameter) {
    check_every_name<instruments::SimpleTom>(8, {});
}

}  // namespace
}  // namespace velmo::instruments
