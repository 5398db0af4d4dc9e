/*
 * Pins the arithmetic that keeps loops, trims and sections on musical boundaries. Positions are
 * fractions of a clip from 0 to 1, which become bars or sixteenths through the clip's bar count
 * and beats per bar, and seconds through the tempo. The rules build on one another: the
 * three-second minimum for a section decides how a section is fitted and whether it is valid, and
 * the loop's length decides which models may edit it. Tables fix exact results and limits, while
 * two sweeps check that the rules hold for many positions in between.
 */
#include "model/LoopRules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace velmo::model {

namespace {

// Used only as input: NaN is unequal even to itself, so it could not be an expected value in
// EXPECT_EQ.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Adding 0.5 and rounding down would fail here. 0.49999999999999994 is the largest double below a
// half, and its sum with 0.5 rounds up to 1.0; -2.5 would end at -2 instead of -3.
TEST(Rounding, HalvesGoAwayFromZeroButNotJustBelowAHalf) {
    EXPECT_EQ(roundHalfAwayFromZero(2.5), 3.0);
    EXPECT_EQ(roundHalfAwayFromZero(-2.5), -3.0);
    EXPECT_EQ(roundHalfAwayFromZero(0.49999999999999994), 0.0);
    EXPECT_EQ(roundHalfAwayFromZero(2.4999999999999996), 2.0);
    // -0.0 and 0.0 compare equal, so this does not check the sign of the zero.
    EXPECT_EQ(roundHalfAwayFromZero(-0.4), -0.0);
    EXPECT_EQ(roundHalfAwayFromZero(7.0), 7.0);
}

// A loop lasts bars × beats per bar × 60 / BPM seconds, and both limits are inclusive. In 4/4 at
// 120 BPM a bar takes 2 seconds, so 1 bar is too short while 2, 4 and 8 last 4, 8 and 16 seconds.
// At 7 BPM a single bar already takes over 34 seconds, and unusable input likewise gives an empty
// list.
TEST(AllowedLoopBars, KeepsLengthsThatLastThreeToThirtySeconds) {
    const struct {
        qint64 beatsPerBar;
        double bpm;
        QList<qint64> allowed;
    } cases[] = {
        {4, 120.0, {2, 4, 8}},
        {4, 40.0, {1, 2, 4}},
        {4, 240.0, {4, 8}},
        {4, 80.0, {1, 2, 4, 8}},  // one bar lasts exactly 3 s
        {4, 64.0, {1, 2, 4, 8}},  // eight bars last exactly 30 s
        {3, 120.0, {2, 4, 8}},
        {4, 20.0, {1, 2}},
        {4, 7.0, {}},
        {0, 120.0, {}},
        {-4, 120.0, {}},
        {4, kNaN, {}},
        {4, 0.0, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(allowedLoopBars(c.beatsPerBar, c.bpm), c.allowed) << c.beatsPerBar << " at " << c.bpm;
    }
}

// In 4/4 an 8-second loop of 1, 2, 4 or 8 bars has a tempo of 30, 60, 120 or 240 BPM, and the
// cases below choose among these four.
TEST(InferTempo, PicksTheBarCountNearestThePreferredTempo) {
    const auto at120 = inferTempoCandidates(MusicalKey::d, MusicalScale::dorian, 4, 8.0, 120.0);
    ASSERT_TRUE(at120.has_value());
    EXPECT_EQ(*at120, (MusicContext{120.0, MusicalKey::d, MusicalScale::dorian, 4, 4}));

    // 60 and 120 are equally far from 90: the tie keeps the smaller bar count.
    const auto at90 = inferTempoCandidates(MusicalKey::c, MusicalScale::minor, 4, 8.0, 90.0);
    ASSERT_TRUE(at90.has_value());
    EXPECT_EQ(at90->bpm, 60.0);
    EXPECT_EQ(at90->bars, 2);

    // A preferred tempo above every candidate is no failure; the nearest one, 240, is still taken.
    const auto at300 = inferTempoCandidates(MusicalKey::c, MusicalScale::minor, 4, 8.0, 300.0);
    ASSERT_TRUE(at300.has_value());
    EXPECT_EQ(at300->bpm, 240.0);
    EXPECT_EQ(at300->bars, 8);

    // Half a second needs 480 BPM even for one bar, and 100 seconds give only 19.2 BPM for eight,
    // so no candidate is accepted. The other pairs have no usable beat count or duration.
    for (const auto& [beatsPerBar, duration] : std::initializer_list<std::pair<qint64, double>>{
             {4, 0.5}, {4, 100.0}, {0, 8.0}, {-4, 8.0}, {4, 0.0}, {4, -8.0}, {4, kNaN}, {4, kInfinity}}) {
        EXPECT_FALSE(inferTempoCandidates(MusicalKey::c, MusicalScale::minor, beatsPerBar, duration, 120.0))
            << beatsPerBar << " / " << duration;
    }
}

// Four bars of 4/4 hold 64 sixteenths, so a step is 0.015625. A start of 0.10 is 6.4 steps and
// goes to 6, or 0.09375; 6.5 steps go up to 7. The region keeps at least one step: an end at or
// before the start moves to one step after it, as with 0.7 and 0.2, and a start that rounds to the
// clip's end moves back to step 63.
TEST(SnapTrim, PutsTheRegionOnTheSixteenthGrid) {
    const struct {
        double start;
        double end;
        Trim snapped;
    } cases[] = {
        {0.10, 0.995, {0.09375, 1.0}},   {6.5 / 64.0, 0.5, {7.0 / 64.0, 0.5}},
        {0.999, 0.999, {0.984375, 1.0}}, {-0.2, 0.001, {0.0, 0.015625}},
        {0.5, 0.5, {0.5, 0.515625}},     {0.7, 0.2, {0.703125, 0.71875}},
        {0.0, 3.0, {0.0, 1.0}},          {kNaN, kNaN, {0.0, 1.0}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(snapTrimToGrid(4, 4, c.start, c.end), c.snapped) << c.start << " .. " << c.end;
    }
    // Without a positive number of bars and beats there is no grid, and the result is the whole
    // clip.
    EXPECT_EQ(snapTrimToGrid(0, 4, 0.3, 0.6), (Trim{0.0, 1.0}));
    EXPECT_EQ(snapTrimToGrid(4, -1, 0.3, 0.6), (Trim{0.0, 1.0}));
}

// The sweep starts before the clip, runs past its end and includes ends that lie before their
// start. Three and seven beats per bar give steps that a double cannot hold exactly, hence the
// small tolerances.
TEST(SnapTrim, NeverLeavesTheClipNorShrinksBelowOneSixteenth) {
    for (const qint64 bars : {1, 2, 4, 8}) {
        for (const qint64 beatsPerBar : {3, 4, 7}) {
            const double step = 1.0 / static_cast<double>(4 * bars * beatsPerBar);
            for (double start = -0.3; start <= 1.3; start += 0.037) {
                for (double end = -0.3; end <= 1.3; end += 0.041) {
                    const Trim trim = snapTrimToGrid(bars, beatsPerBar, start, end);
                    ASSERT_GE(trim.start, 0.0);
                    ASSERT_LE(trim.end, 1.0 + 1e-12);
                    ASSERT_GE(trim.end - trim.start, step - 1e-12);
                    // A start on the grid is a whole number of steps, whatever the step's size.
                    const double cells = trim.start / step;
                    ASSERT_NEAR(cells, std::round(cells), 1e-9);
                }
            }
        }
    }
}

// Three seconds are divided by the length of a bar and rounded up: at 81 BPM a bar lasts about
// 2.96 seconds, so one is just too short and the answer is 2, while at 80 BPM one bar is enough.
TEST(MinimumSectionBars, IsTheFewestWholeBarsLastingThreeSeconds) {
    const struct {
        double bpm;
        qint64 bars;
    } cases[] = {{120.0, 2}, {80.0, 1}, {160.0, 2}, {240.0, 3}, {40.0, 1}, {81.0, 2}};
    for (const auto& c : cases) {
        EXPECT_EQ(minimumSectionBars(8, 4, c.bpm), c.bars) << c.bpm;
    }
    // Input that gives no bar length falls back to 1, so callers get a positive count in these
    // cases too.
    EXPECT_EQ(minimumSectionBars(8, 0, 120.0), 1);
    EXPECT_EQ(minimumSectionBars(0, 4, 120.0), 1);
    EXPECT_EQ(minimumSectionBars(8, 4, kNaN), 1);
    EXPECT_EQ(minimumSectionBars(8, 4, -120.0), 1);
    // The true count lies far beyond the range of qint64, so only a positive result is required.
    EXPECT_GE(minimumSectionBars(8, 4, 1e300), 1);
}

// Both ends are rounded to whole bars, then the section is moved or resized until each side has
// either nothing or at least the minimum. For 0.6 to 0.85 the ends round to bars 5 and 7, leaving
// one bar after them, so the section moves back to bars 4 to 6, or 0.5 to 0.75.
TEST(FitSection, MovesTheSectionToWholeBarsAndLongEnoughRemainders) {
    // An 8-bar clip at 120 BPM in 4/4, loop region 0–1: the minimum is 2 bars.
    const struct {
        double start;
        double end;
        std::optional<Trim> fitted;
    } cases[] = {
        {0.3, 0.55, Trim{0.25, 0.5}}, {0.6, 0.85, Trim{0.5, 0.75}},  // one bar after it is not allowed
        {0.1, 0.4, Trim{0.0, 0.25}},                                 // one bar before it is not allowed
        {0.0, 1.0, Trim{0.0, 0.75}},   // the section leaves the minimum after it
        {0.5, 0.52, Trim{0.5, 0.75}},  // grows to the minimum
        {0.9, 1.2, Trim{0.75, 1.0}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fitSectionToBars(8, 4, c.start, c.end, 0.0, 1.0, 120.0), c.fitted)
            << c.start << " .. " << c.end;
    }
    // A loop region of 3 bars cannot hold a 2-bar section and a 2-bar remainder.
    EXPECT_EQ(fitSectionToBars(8, 4, 0.25, 0.5, 0.0, 0.375, 120.0), std::nullopt);
    // Inside a trimmed region the offsets count from the trim start.
    EXPECT_EQ(fitSectionToBars(8, 4, 0.3, 0.55, 0.25, 1.0, 120.0), (Trim{0.25, 0.5}));
    // A clip without bars and input that is not a number have no fitting section; the result is
    // std::nullopt, not a default region.
    EXPECT_EQ(fitSectionToBars(0, 4, 0.3, 0.55, 0.0, 1.0, 120.0), std::nullopt);
    EXPECT_EQ(fitSectionToBars(8, 4, kNaN, kNaN, kNaN, kNaN, kNaN), std::nullopt);
}

// The tempos need a minimum of 1, 2, 3 and 3 bars, so the rule is checked for different minimums.
TEST(FitSection, NeverLeavesAShortRemainder) {
    for (const double bpm : {70.0, 120.0, 180.0, 240.0}) {
        const qint64 minimum = minimumSectionBars(8, 4, bpm);
        for (double start = -0.1; start <= 1.1; start += 0.03) {
            for (double end = start; end <= 1.2; end += 0.07) {
                const auto fitted = fitSectionToBars(8, 4, start, end, 0.0, 1.0, bpm);
                // A refusal is allowed here; the sweep only restricts the sections that are
                // returned.
                if (!fitted) {
                    continue;
                }
                // Turns the fractions of the 8-bar clip back into bars. Rounding removes
                // floating-point noise, so the comparisons with 0 below are exact.
                const double before = std::round(fitted->start * 8.0);
                const double length = std::round((fitted->end - fitted->start) * 8.0);
                const double after = 8.0 - before - length;
                ASSERT_GE(length, minimum);
                ASSERT_TRUE(before == 0 || before >= minimum) << bpm << " " << start << " " << end;
                ASSERT_TRUE(after == 0 || after >= minimum) << bpm << " " << start << " " << end;
            }
        }
    }
}

// The loop has to be a whole number of bars and last 10 to 30 seconds for elevenlabs, or 3 to 30
// for stableAudio3. A trim end of 0.625 is 5 of 8 bars, 10 seconds at 120 BPM, and the limit
// itself counts. The expected order of the models matters, since the lists are compared as a
// whole.
TEST(SectionEditModels, NeedAWholeBarLoopOfTheModelsLength) {
    const struct {
        double trimEnd;
        double bpm;
        QList<GenerationModel> models;
    } cases[] = {
        {1.0, 120.0, {GenerationModel::elevenlabs, GenerationModel::stableAudio3}},    // 16 s
        {0.5, 120.0, {GenerationModel::stableAudio3}},                                 // 8 s
        {0.125, 120.0, {}},                                                            // 2 s
        {0.3, 120.0, {}},                                                              // 2.4 bars
        {1.0, 60.0, {}},                                                               // 32 s
        {1.0, 200.0, {GenerationModel::stableAudio3}},                                 // 9.6 s
        {0.625, 120.0, {GenerationModel::elevenlabs, GenerationModel::stableAudio3}},  // exactly 10 s
        {0.0, 120.0, {}},
        {kNaN, 120.0, {}},
        {1.0, kNaN, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sectionEditModels(8, 4, 0.0, c.trimEnd, c.bpm), c.models) << c.trimEnd << " at " << c.bpm;
    }
}

// The section is judged as given and not fitted first, so 0.25 to 0.55, ending at bar 4.4, is
// refused. A side may be empty, but a section over the whole loop is refused too. The section is
// checked before the loop's length: the section outside the 8-second loop gets the message about
// short parts, and only a valid section in that loop gets the one about ElevenLabs.
TEST(SectionValidation, ExplainsWhyASectionEditIsNotPossible) {
    const QString noSection = "Switch the waveform to Section and drag over the part you want to change.";
    const QString tooShort =
        "The section and the loop left either side of it must each be at least 3s of whole bars.";
    // U+2013 is an en dash; a plain hyphen in the message would not match.
    const QString needsElevenLabs =
        QString("Section edits need ElevenLabs, so a whole-bar loop of 10") + QChar(0x2013) + "30s.";
    const struct {
        const char* name;
        std::optional<Trim> section;
        double trimEnd;
        std::optional<QString> message;
    } cases[] = {
        {"no section", std::nullopt, 1.0, noSection},
        {"two bars in the middle", Trim{0.25, 0.5}, 1.0, std::nullopt},
        {"2 s before it", Trim{0.125, 0.5}, 1.0, tooShort},
        {"the whole loop", Trim{0.0, 1.0}, 1.0, tooShort},
        {"not whole bars", Trim{0.25, 0.55}, 1.0, tooShort},
        {"outside the loop", Trim{0.5, 0.75}, 0.5, tooShort},
        {"one bar is 2 s", Trim{0.25, 0.375}, 1.0, tooShort},
        {"at the start", Trim{0.0, 0.25}, 1.0, std::nullopt},
        {"8-second loop", Trim{0.25, 0.5}, 0.5, needsElevenLabs},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sectionValidationMessage(c.section, 8, 4, 0.0, c.trimEnd, 120.0), c.message) << c.name;
    }
    // A section that holds NaN still counts as present, so the message is not the one for a
    // missing section.
    EXPECT_EQ(sectionValidationMessage(Trim{kNaN, kNaN}, 8, 4, 0.0, 1.0, 120.0), tooShort);
}

// The texts state the same lower limits, 10 and 3 seconds, that decide which models are offered
// for a section edit.
TEST(ModelRequirements, NameEachModelsLoopLengths) {
    EXPECT_EQ(modelLoopRequirementText(GenerationModel::elevenlabs),
              QString("Needs a whole-bar loop, 10") + QChar(0x2013) + "30s");
    EXPECT_EQ(modelLoopRequirementText(GenerationModel::stableAudio3),
              QString("Needs a whole-bar loop, 3") + QChar(0x2013) + "30s");
    EXPECT_TRUE(generationModelsContain(GenerationModel::stableAudio3,
                                        {GenerationModel::elevenlabs, GenerationModel::stableAudio3}));
    EXPECT_FALSE(generationModelsContain(GenerationModel::elevenlabs, {GenerationModel::stableAudio3}));
    EXPECT_FALSE(generationModelsContain(GenerationModel::elevenlabs, {}));
}

}  // namespace

}  // namespace velmo::model
