// What holds for every drum voice: ticking and triggering allocate nothing, and every preset and every
// extreme of the parameters gives finite, bounded output. (That the output does not depend on the host's
// blocks is the shared typed test in block_independence_test.cpp.)

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <string>

#include "drum_measure.h"
#include "dsp/interfaces.h"
#include "instruments/hihat.h"
#include "instruments/kick.h"
#include "instruments/simple_tom.h"
#include "instruments/snare.h"
#include "instruments/tom.h"
#include "support/alloc_hook.h"

namespace velmo::instruments {
namespace {

// drum_measure.h has a kRate of its own in velmo::test, a double. Unqualified uses in this
// namespace mean this float, which the voice constructors take; 1.0 / kRate is still computed in
// double.
constexpr float kRate = 44100.0f;

// Ties a factory to the randomizer for the same concrete voice. `randomize` may only be given an
// instrument that came from `make` of the same entry, because it casts without checking.
struct VoiceKind {
    std::string name;
    std::function<std::unique_ptr<dsp::Instrument>()> make;
    // Sets every parameter the voice has to a value drawn from `pick` (0 or 1 mostly, some in between).
    std::function<void(dsp::Instrument&, const std::function<float()>&)> randomize;
};

// An unchecked downcast: if the instrument is not really a Voice, the behaviour is undefined. The
// pairing inside VoiceKind is what guarantees the type.
template <class Voice>
Voice& as(dsp::Instrument& instrument) {
    return static_cast<Voice&>(instrument);
}

// Builds 20 entries: four presets each of kick, snare, hi-hat and Tom, then four SimpleTom
// configurations. The names label failures, and ModulatableViews also picks out the Tom entries by
// their "tom2" prefix, so that prefix must stay unique to them.
std::vector<VoiceKind> voice_kinds() {
    std::vector<VoiceKind> kinds;
    // Every preset(p) below is dereferenced unchecked, so 0 to 3 must all exist for each of these
    // voices. The factories capture p by value because they run after this loop has ended.
    for (std::uint32_t p = 0; p < 4; ++p) {
        kinds.push_back({"kick " + std::to_string(p),
                         [p] {
                             return std::make_unique<instruments::KickDrum>(
                                 *instruments::KickConfig::preset(p), kRate);
                         },
                         [](dsp::Instrument& v, const std::function<float()>& pick) {
                             auto& kick = as<instruments::KickDrum>(v);
                             for (std::size_t i = 0; i < instruments::KickParams::kCount; ++i) {
                                 // The cast relies on the enumerators running from 0 to kCount − 1
                                 // without gaps.
                                 kick.set(static_cast<instruments::KickParam>(i), pick());
                             }
                         }});
        kinds.push_back({"snare " + std::to_string(p),
                         [p] {
                             return std::make_unique<instruments::SnareDrum>(
                                 *instruments::SnareConfig::preset(p), kRate);
                         },
                         [](dsp::Instrument& v, const std::function<float()>& pick) {
                             auto& snare = as<instruments::SnareDrum>(v);
                             for (std::size_t i = 0; i < instruments::SnareParams::kCount; ++i) {
                                 snare.set(static_cast<instruments::SnareParam>(i), pick());
                             }
                             // The filter type is not one of the SnareParam slots, so the loop
                             // above misses it. Picks of 0, 0.5 and 1 become 0, 1 and 3, as the
                             // cast drops the fraction of 1.5.
                             snare.set_filter_type(static_cast<std::uint8_t>(pick() * 3.0f));
                         }});
        kinds.push_back({"hihat " + std::to_string(p),
                         [p] {
                             return std::make_unique<instruments::HiHat>(*instruments::HiHatConfig::preset(p),
                                                                         kRate);
                         },
                         [](dsp::Instrument& v, const std::function<float()>& pick) {
                             auto& hat = as<instruments::HiHat>(v);
                             for (std::size_t i = 0; i < instruments::HiHat::kParameterCount; ++i) {
                                 hat.set_parameter(i, pick());
                             }
                             // Besides the indexed parameters, the whole configuration is
                             // replaced, which also reaches its two flags. A flag is set only by a
                             // pick of 1, since 0.5 is not above 0.5.
                             hat.set_config(instruments::HiHatConfig::create(pick(), pick(), pick(), pick(),
                                                                             pick() > 0.5f, pick() > 0.5f));
                         }});
        kinds.push_back({"tom2 " + std::to_string(p),
                         [p] {
                             auto tom = std::make_unique<instruments::Tom>(kRate);
                             tom->set_config(*instruments::TomConfig::preset(p));
                             return tom;
                         },
                         [](dsp::Instrument& v, const std::function<float()>& pick) {
                             auto& tom = as<instruments::Tom>(v);
                             for (std::size_t i = 0; i < instruments::Tom::kParameterCount; ++i) {
                                 tom.set_parameter(i, pick());
                             }
                         }});
    }
    // `config` refers to an element of the temporary list, so the factory captures a copy that
    // stays valid once the loop is over.
    for (const auto& config :
         {instruments::SimpleTomConfig::mid_tom(), instruments::SimpleTomConfig::low_tom(),
          instruments::SimpleTomConfig::high_tom(), instruments::SimpleTomConfig::floor_tom()}) {
        kinds.push_back({"tom " + std::to_string(config.frequency),
                         [config] { return std::make_unique<instruments::SimpleTom>(config, kRate); },
                         [](dsp::Instrument& v, const std::function<float()>& pick) {
                             auto& tom = as<instruments::SimpleTom>(v);
                             for (std::size_t i = 0; i < instruments::SimpleTomParams::kCount; ++i) {
                                 tom.set(static_cast<instruments::SimpleTomParam>(i), pick());
                             }
                         }});
    }
    return kinds;
}

TEST(DrumVoices, TickingAndTriggeringAllocateNothing) {
    for (const VoiceKind& kind : voice_kinds()) {
        SCOPED_TRACE(kind.name);
        auto voice = kind.make();
        float sum = 0.0f;
        // Counting starts after the voice is built, so allocations made by its construction are
        // left out.
        test::AllocationScope scope;
        double time = 0.0;
        for (std::size_t i = 0; i < 30000; ++i, time += 1.0 / kRate) {
            // Gives 12 hits about 57 ms apart, most of them landing while the voice has already
            // been running. As 2500 % 7 is 1, the velocity climbs by 0.05 per hit from 0.3 to 0.6
            // and then starts over.
            if (i % 2500 == 0) {
                voice->trigger_with_velocity(time, 0.3f + 0.05f * static_cast<float>(i % 7));
            }
            sum += voice->tick(time);
        }
        EXPECT_EQ(scope.allocations(), 0u);
        EXPECT_EQ(scope.releases(), 0u);
        EXPECT_TRUE(std::isfinite(sum));
    }
}

// Every parameter at random extremes (mostly 0 or 1) from a fixed seed, with hits at both velocity ends and a
// setting change in the middle of a hit: the output stays finite and bounded.
TEST(DrumVoices, FiniteAtEveryPresetAndParameterExtreme) {
    // One generator serves all kinds and rounds in turn, so adding a kind, a round or a parameter
    // shifts the settings drawn for everything after it.
    std::mt19937 random(1234);
    std::uniform_int_distribution<int> choice(0, 5);
    const std::function<float()> pick = [&] {
        const int c = choice(random);
        // Of the six equally likely draws, three give 0, two give 1 and one gives 0.5.
        return c < 3 ? 0.0f : (c < 5 ? 1.0f : 0.5f);
    };
    for (const VoiceKind& kind : voice_kinds()) {
        for (int round = 0; round < 8; ++round) {
            SCOPED_TRACE(kind.name + " round " + std::to_string(round));
            auto voice = kind.make();
            kind.randomize(*voice, pick);
            double time = 0.0;
            double peak = 0.0;
            bool finite = true;
            for (std::size_t i = 0; i < 14000; ++i, time += 1.0 / kRate) {
                // The first hit has full velocity and the second has velocity 0. The settings
                // change at sample 4000, so the second hit also starts under the new ones and has
                // 5000 samples to go wrong in.
                if (i == 0 || i == 9000) {
                    voice->trigger_with_velocity(time, i == 0 ? 1.0f : 0.0f);
                }
                if (i == 4000) {
                    kind.randomize(*voice, pick);
                }
                const float out = voice->tick(time);
                // Finiteness needs its own flag: std::max(peak, NaN) returns peak, so a NaN sample
                // would slip past the bound below.
                finite = finite && std::isfinite(out);
                peak = std::max(peak, static_cast<double>(std::fabs(out)));
            }
            EXPECT_TRUE(finite);
            EXPECT_LT(peak, 20.0);
        }
    }
}

TEST(DrumVoices, ModulatableViews) {
    for (const VoiceKind& kind : voice_kinds()) {
        auto voice = kind.make();
        dsp::Modulatable* view = voice->modulatable();
        // rfind with position 0 is a prefix test. SimpleTom names start with "tom " and a space,
        // so they do not match and must offer a view.
        if (kind.name.rfind("tom2", 0) == 0) {
            EXPECT_EQ(view, nullptr) << kind.name;
            continue;
        }
        // ASSERT rather than EXPECT, because the view is dereferenced next. A failure ends the
        // whole test, including the kinds still to come.
        ASSERT_NE(view, nullptr) << kind.name;
        for (const std::string_view name : view->modulatable_parameters()) {
            EXPECT_TRUE(view->apply_modulation(name, 0.2f).ok()) << kind.name << " " << name;
            EXPECT_TRUE(view->parameter_range(name)) << kind.name << " " << name;
        }
        EXPECT_EQ(view->apply_modulation("nonsense", 0.0f).error(), "Unknown parameter: nonsense");
    }
}

}  // namespace
}  // namespace velmo::instruments
