// The shared engine interfaces: modulation results carry their text without allocating until it is asked
// for, and an instrument that gives the optional operations no body of its own gets neutral ones.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dsp/interfaces.h"
#include "support/alloc_hook.h"

namespace velmo::dsp {
namespace {

TEST(ModulationResult, SuccessAndFailuresAllocateNothingUntilTheTextIsAsked) {
    const std::string name = "cutoff";
    test::AllocationScope scope;
    const auto success = ModulationResult::success();
    const auto unknown = ModulationResult::unknown_parameter(name);
    const auto other = ModulationResult::failure("Parameter is read-only: ", name);
    EXPECT_EQ(scope.allocations(), 0u);
    EXPECT_TRUE(success.ok());
    EXPECT_TRUE(static_cast<bool>(success));
    EXPECT_FALSE(unknown.ok());
    EXPECT_FALSE(static_cast<bool>(other));
    EXPECT_EQ(success.error(), "");
    EXPECT_EQ(unknown.error(), "Unknown parameter: cutoff");
    EXPECT_EQ(other.error(), "Parameter is read-only: cutoff");
}

// The smallest instrument: only the two required operations.
class Click : public Instrument {
public:
    void trigger_with_velocity(double time, float velocity) override { hits.push_back({time, velocity}); }
    float tick(double) override { return 0.0f; }

    std::vector<std::pair<double, float>> hits;
};

TEST(Instrument, OptionalOperationsAreNeutral) {
    Click click;
    Instrument& instrument = click;
    EXPECT_TRUE(instrument.is_active());
    EXPECT_FALSE(instrument.tuning().has_value());
    EXPECT_EQ(instrument.modulatable(), nullptr);
    instrument.set_note(127);
    instrument.restore_tuning(-4.0f);
    EXPECT_FALSE(instrument.tuning().has_value());
    instrument.trigger(1.5);
    ASSERT_EQ(click.hits.size(), 1u);
    EXPECT_EQ(click.hits[0], (std::pair<double, float>{1.5, 1.0f})) << "a plain trigger is full velocity";
}

}  // namespace
}  // namespace velmo::dsp
