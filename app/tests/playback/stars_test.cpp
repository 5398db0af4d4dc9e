// Clip stars: shown at once, sent to the gateway, put back on failure only for the clip that was toggled.

#include "support/playback/ControllerFixture.h"

namespace velmo::test {
namespace {

constexpr model::TrackID kBass = model::TrackID::bass;

class StarsTest : public ControllerFixture {
protected:
    void waitForAnswers(int count) {
        ASSERT_TRUE(harness.waitFor([&] { return client().starAnswersGiven() == count; }));
        QCoreApplication::processEvents();
    }
    bool starred() { return track(kBass).clip->starred; }
};

TEST_F(StarsTest, AClipTheGatewayDoesNotKnowCannotBeStarred) {
    controller().toggleStar(kBass);  // no clip
    putSineClip(kBass, 220.0, 2, std::nullopt);
    controller().toggleStar(kBass);
    EXPECT_FALSE(starred());
    QCoreApplication::processEvents();
    EXPECT_TRUE(client().starCalls().empty());
}

TEST_F(StarsTest, TheStarShowsAtOnceAndStaysWhenTheGatewayAgrees) {
    putSineClip(kBass, 220.0, 2, QStringLiteral("asset-7"));
    controller().toggleStar(kBass);
    EXPECT_TRUE(starred());
    waitForAnswers(1);
    EXPECT_TRUE(starred());
    ASSERT_EQ(client().starCalls().size(), 1u);
    EXPECT_EQ(client().starCalls()[0], (std::pair<QString, bool>{"asset-7", true}));
}

TEST_F(StarsTest, AFailureRestoresTheValueItsOwnToggleReplaced) {
    putSineClip(kBass, 220.0, 2);
    client().answerStars({false});
    controller().toggleStar(kBass);
    EXPECT_TRUE(starred());
    waitForAnswers(1);
    EXPECT_FALSE(starred());

    // Two toggles in flight: the first succeeds, the second fails and puts back the first one's star.
    client().answerStars({true, false});
    controller().toggleStar(kBass);
    controller().toggleStar(kBass);
    EXPECT_FALSE(starred());
    waitForAnswers(3);
    EXPECT_TRUE(starred());
    EXPECT_EQ(client().starCalls()[1].second, true);
    EXPECT_EQ(client().starCalls()[2].second, false);
}

TEST_F(StarsTest, AFailureAfterTheClipChangedLeavesTheNewClipAlone) {
    model::Clip first = makeSineClip(220.0, 2);
    first.starred = true;
    ASSERT_TRUE(controller().applyGeneratedClip(first, kBass));
    client().answerStars({false, false});
    controller().toggleStar(kBass);
    EXPECT_FALSE(starred());
    const model::Clip second = putSineClip(kBass, 330.0, 2);  // replaced while the update is on its way
    waitForAnswers(1);
    EXPECT_EQ(track(kBass).clip, second);
    EXPECT_FALSE(starred());

    controller().toggleStar(kBass);
    controller().clearTrack(kBass);
    waitForAnswers(2);
    EXPECT_FALSE(track(kBass).clip.has_value());
}

}  // namespace
}  // namespace velmo::test
