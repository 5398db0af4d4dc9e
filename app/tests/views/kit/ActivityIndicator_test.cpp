// The activity indicator turns while shown and holds still while the user asks for reduced motion, also when
// the preference changes under a turning indicator.

#include "support/screens/ScreenTestSupport.h"

#include "platform/Appearance.h"
#include "views/kit/ActivityIndicator.h"

#include <QElapsedTimer>
#include <QTest>

namespace velmo::views::kit::test {
namespace {

using namespace velmo::test::screens;

class KitActivityIndicator : public ScreenTest {};

// Whether the drawing changes within `milliseconds` (a step takes 83 ms).
bool changesWithin(ActivityIndicator& indicator, int milliseconds) {
    const auto before = grabImage(indicator);
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < milliseconds) {
        QTest::qWait(20);
        if (grabImage(indicator) != before)
            return true;
    }
    return false;
}

// A busy machine may delay a step, never skip them all for two seconds.
bool turns(ActivityIndicator& indicator) {
    return changesWithin(indicator, 2000);
}

bool holdsStill(ActivityIndicator& indicator) {
    return !changesWithin(indicator, 300);
}

TEST_F(KitActivityIndicator, TurnsWhileShownAndFollowsReduceMotionAtOnce) {
    auto& appearance = platform::Appearance::current();
    ActivityIndicator indicator(32);
    showWindow(indicator);
    EXPECT_TRUE(indicator.isAnimating());
    EXPECT_TRUE(turns(indicator));

    appearance.setReduceMotion(true);
    EXPECT_FALSE(indicator.isAnimating());
    EXPECT_TRUE(holdsStill(indicator));

    appearance.setReduceMotion(false);
    EXPECT_TRUE(indicator.isAnimating());
    EXPECT_TRUE(turns(indicator));

    indicator.hide();
    EXPECT_FALSE(indicator.isAnimating());
    // Turning motion back on does not start a hidden indicator.
    appearance.setReduceMotion(true);
    appearance.setReduceMotion(false);
    EXPECT_FALSE(indicator.isAnimating());
}

TEST_F(KitActivityIndicator, ScreenshotOfTheSmallAndTheDefaultIndicator) {
    Gallery gallery;
    gallery.add(new ActivityIndicator(16));
    gallery.add(new ActivityIndicator(32));
    // Held still, so the screenshots show the same frame in both schemes.
    platform::Appearance::current().setReduceMotion(true);
    showWindow(gallery);
    writeScreenshots(gallery, QStringLiteral("kit-activity-indicator"));
}

}  // namespace
}  // namespace velmo::views::kit::test
