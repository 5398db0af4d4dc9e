// Runs the C11 refusal table (c_interface_refusals.c) and checks the C record's layout.

#include <gtest/gtest.h>

#include <cstddef>

#include "velmo_engine.h"

extern "C" int velmo_c_interface_refusals(char* report, size_t report_size);

namespace velmo::test {
namespace {

TEST(CInterface, EveryEntryPointRefusesWithItsNeutralDefault) {
    char report[256];
    EXPECT_EQ(velmo_c_interface_refusals(report, sizeof report), 0) << "first failure: " << report;
}

TEST(CInterface, MidiEventIsTwelveBytesInItsOrder) {
    static_assert(sizeof(VelmoMidiEvent) == 12);
    EXPECT_EQ(offsetof(VelmoMidiEvent, channel), 0u);
    EXPECT_EQ(offsetof(VelmoMidiEvent, velocity), 4u);
    EXPECT_EQ(offsetof(VelmoMidiEvent, frame_offset), 8u);
}

}  // namespace
}  // namespace velmo::test
