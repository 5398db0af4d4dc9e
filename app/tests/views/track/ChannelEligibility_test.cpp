// The edit actions' eligibility rules over whole-bar and fractional loops of various lengths.

#include "views/track/ChannelEligibility.h"
#include "model/Clip.h"

#include <gtest/gtest.h>

namespace velmo::views::track::test {
namespace {

// Builds a track whose full clip lasts bars × 4 × 60 / bpm seconds, counting four beats to a bar:
// 4 bars at 120 bpm give 8 s. The trim holds start and end as fractions of the clip, so {0.25,
// 0.5} of 8 bars is 2 bars.
model::TrackState trackWith(qint64 bars, double bpm, model::Trim trim,
                            std::optional<model::Trim> section = {}) {
    model::MusicContext context;
    context.bars = bars;
    context.bpm = bpm;
    auto clip = model::Clip::make(QUrl::fromLocalFile("/tmp/clip.wav"), bpm, context);
    clip.trim = trim;
    model::TrackState state;
    state.clip = clip;
    state.section = section;
    return state;
}

TEST(ChannelEligibility, VariantsNeedTenToThirtySecondsAndTransformsThreeToThirtyOfWholeBars) {
    const QString variants = "Variants need a whole-bar loop, 10–30s long.";
    const QString transform = "Transform needs a whole-bar loop, 3–30s long.";
    const struct {
        const char* name;
        qint64 bars;
        double bpm;
        model::Trim trim;
        // No message means the action is allowed.
        std::optional<QString> variantsMessage;
        std::optional<QString> transformMessage;
    } cases[] = {
        {"8 s", 4, 120, {0, 1}, variants, std::nullopt},
        {"16 s", 4, 60, {0, 1}, std::nullopt, std::nullopt},
        {"2.5 of 4 bars", 4, 60, {0, 0.625}, variants, transform},
        {"exactly 10 s", 4, 96, {0, 1}, std::nullopt, std::nullopt},
        {"exactly 30 s", 8, 64, {0, 1}, std::nullopt, std::nullopt},
        {"exactly 3 s", 1, 80, {0, 1}, variants, std::nullopt},
        {"32 s", 8, 60, {0, 1}, variants, transform},
        {"2 whole bars of 8 in the middle, 8 s", 8, 60, {0.25, 0.5}, variants, std::nullopt},
    };
    // The rows at exactly 3, 10 and 30 s show that both ends of each range are included. The 2.5
    // bars at 60 bpm last 10 s, which fits both ranges, so only the broken bar can cause the
    // refusal there.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto state = trackWith(c.bars, c.bpm, c.trim);
        EXPECT_EQ(variantsEligibilityMessage(state), c.variantsMessage);
        EXPECT_EQ(transformEligibilityMessage(state), c.transformMessage);
    }
}

TEST(ChannelEligibility, WithoutAClipNothingIsSaidAndWithoutASectionTheSectionRuleExplains) {
    const model::TrackState empty;
    EXPECT_FALSE(variantsEligibilityMessage(empty));
    EXPECT_FALSE(transformEligibilityMessage(empty));
    EXPECT_FALSE(sectionEligibilityMessage(empty));

    EXPECT_EQ(sectionEligibilityMessage(trackWith(4, 60, {0, 1})),
              "Switch the waveform to Section and drag over the part you want to change.");
    // The same track as above with a section added, so the section alone makes the message go
    // away.
    EXPECT_FALSE(sectionEligibilityMessage(trackWith(4, 60, {0, 1}, model::Trim{0.25, 0.5})));
}

}  // namespace
}  // namespace velmo::views::track::test
