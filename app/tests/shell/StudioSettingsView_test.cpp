// The settings screen: the version line from the bundle settings, the experimental-features switch kept in
// the user defaults, and the setting card's layout in both schemes.

#include "platform/InMemoryBundleSettings.h"
#include "support/screens/ScreenTestSupport.h"

#include "platform/UserDefaults.h"
#include "shell/AppVersion.h"
#include "shell/SettingsSwitch.h"
#include "shell/SettingsToggleRow.h"
#include "shell/StudioSettingsView.h"
#include "views/kit/StudioPalette.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

namespace velmo::shell::test {
namespace {

using namespace velmo::test::screens;
using platform::ColorScheme;
using views::kit::StudioPalette;

// Shared by the fixture's cleanup and the assertions, so both act on the very key the view
// declares rather than on a copy of its text.
const QString kKey = QString::fromLatin1(StudioSettingsView::kExperimentalFeaturesKey);

// The switch writes to the shared defaults object, which outlives any one view, so the fixture
// clears the key on both sides of each test. Without that, a test that leaves the switch on would
// make the next one start with it on.
class StudioSettings : public ScreenTest {
protected:
    // The base fixture is set up first. Removing the key here as well as in TearDown covers a
    // value left by a run that ended before its own cleanup.
    void SetUp() override {
        ScreenTest::SetUp();
        platform::UserDefaults::standard().remove(kKey);
    }
    // Undoes SetUp in reverse: the key goes while the base fixture is still in place.
    void TearDown() override {
        platform::UserDefaults::standard().remove(kKey);
        ScreenTest::TearDown();
    }
    // The centre is taken from the switch's current rectangle, so the view must have been sized
    // and shown before this is called.
    void clickSwitch(StudioSettingsView& view) {
        auto* toggle = view.experimentalFeaturesRow()->toggle();
        clickThroughWindow(*toggle, toggle->rect().center());
    }
};

// The version is required and the build is optional. Without a usable version the result is an em
// dash even when the build is "212", and without a usable build the parentheses go too. Both are
// trimmed first, so " 1.4\n" with "\t212 " gives "1.4 (212)". A number is not converted to text:
// build 212 as a JSON number counts as no build.
TEST(AppVersionText, TrimsAndCombinesTheMarketingVersionAndBuild) {
    using Entry = std::optional<QJsonValue>;
    // std::nullopt stands for a missing key and a numeric QJsonValue for a key of the wrong type.
    // The table keeps them apart because both must end in the same fallback.
    const struct {
        const char* name;
        Entry shortVersion;
        Entry build;
        QString expected;
    } cases[] = {
        {"both", QJsonValue("1.4"), QJsonValue("212"), "1.4 (212)"},
        {"blanks around", QJsonValue(" 1.4\n"), QJsonValue("\t212 "), "1.4 (212)"},
        {"empty build", QJsonValue(" 1.4\n"), QJsonValue(""), "1.4"},
        {"blank build", QJsonValue("1.4"), QJsonValue("  \n"), "1.4"},
        {"no build", QJsonValue("1.4"), std::nullopt, "1.4"},
        {"numeric build", QJsonValue("1.4"), QJsonValue(212), "1.4"},
        {"no version", std::nullopt, QJsonValue("212"), "\u2014"},
        {"blank version", QJsonValue("   "), QJsonValue("212"), "\u2014"},
        {"numeric version", QJsonValue(1.4), QJsonValue("212"), "\u2014"},
        {"neither", std::nullopt, std::nullopt, "\u2014"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(appVersion(c.shortVersion, c.build), c.expected);
    }
}

TEST_F(StudioSettings, TheIntroductionNamesThisComputerAndTheVersionLineComesFromTheBundleSettings) {
    const struct {
        QJsonObject settings;
        QString line;
        QString spoken;
    } cases[] = {
        {{{"CFBundleShortVersionString", "1.4"}, {"CFBundleVersion", "212"}},
         "Korvandel 1.4 (212)",
         "App version 1.4 (212)"},
        {{{"CFBundleVersion", "212"}}, "Korvandel \u2014", "App version \u2014"},
    };
    // The second case has a build but no version, so the dash must replace the whole version text
    // in the visible line and in the spoken one.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        velmo::platform::InMemoryBundleSettings bundle;
        // The settings are put in place before the view is built. The bundle is declared before
        // the view, so in each pass the view is destroyed first and never outlives the settings it
        // was built over.
        ASSERT_TRUE(bundle.use(QJsonDocument(c.settings).toJson()));
        StudioSettingsView view;
        view.resize(600, 400);
        showWindow(view);
        EXPECT_EQ(view.versionLine()->text(), c.line);
        EXPECT_EQ(view.versionLine()->accessibleName(), c.spoken);
        EXPECT_EQ(view.introduction()->text(),
                  "Preferences for this computer. They persist across sessions and aren't tied to your "
                  "account.");
    }
}

TEST_F(StudioSettings, TheSwitchIsStoredAtOnceAndOutlivesTheScreen) {
    {
        StudioSettingsView view;
        view.resize(600, 400);
        showWindow(view);
        EXPECT_FALSE(view.experimentalFeaturesRow()->isOn()) << "an absent key reads as off";
        // Showing the screen must not write the default: the key stays absent until the user
        // clicks.
        EXPECT_FALSE(platform::UserDefaults::standard().value(kKey).isValid());

        clickSwitch(view);
        EXPECT_TRUE(view.experimentalFeaturesRow()->isOn());
        EXPECT_EQ(platform::UserDefaults::standard().value(kKey), QVariant(true));
    }
    // A new screen over freshly opened preferences, as after a restart of the application.
    platform::UserDefaults reopened(QStringLiteral("velmo"));
    // Compared through toBool(), so the check also holds if the stored value is read back in
    // another form, such as the text "true".
    EXPECT_EQ(reopened.value(kKey).toBool(), true);
    // This view is handed its preferences instead of using the standard ones. `reopened` is
    // declared first and therefore outlives the view that uses it.
    StudioSettingsView view(reopened);
    view.resize(600, 400);
    showWindow(view);
    EXPECT_TRUE(view.experimentalFeaturesRow()->isOn());

    clickSwitch(view);
    EXPECT_FALSE(view.experimentalFeaturesRow()->isOn());
    // Read from the object given to the view, which shows that the click was written there. Off is
    // stored as an explicit false; the key is not removed.
    EXPECT_EQ(reopened.value(kKey), QVariant(false));

    // A change made elsewhere moves the switch.
    reopened.setValue(kKey, true);
    // No events are processed after setValue(), so the switch has to follow the change within that
    // call.
    EXPECT_TRUE(view.experimentalFeaturesRow()->isOn());
    EXPECT_TRUE(view.experimentalFeaturesEnabled());
}

TEST_F(StudioSettings, SpaceFlipsTheFocusedSwitchAndItIsLabelledForScreenReaders) {
    StudioSettingsView view;
    view.resize(600, 400);
    showWindow(view);
    auto* toggle = view.experimentalFeaturesRow()->toggle();
    EXPECT_EQ(toggle->accessibleName(), "Experimental features");
    EXPECT_EQ(toggle->accessibleDescription(),
              "Turns on unreleased, in-progress features. Nothing uses this yet.");
    toggle->setFocus();
    QTest::keyClick(toggle, Qt::Key_Space);
    EXPECT_EQ(platform::UserDefaults::standard().value(kKey), QVariant(true));

    // From the page onto the switch, so the switch sees the pointer enter.
    movePointer(view, QPoint(4, 4));
    // The baseline for the next check: over the page the cursor is still the arrow, so the hand
    // seen afterwards comes from entering the switch.
    EXPECT_EQ(windowCursor(*toggle), Qt::ArrowCursor);
    movePointer(*toggle, toggle->rect().center());
    EXPECT_EQ(windowCursor(*toggle), Qt::PointingHandCursor);
}

TEST_F(StudioSettings, ALongCaptionWrapsTheCardTallerWithTheSwitchAtItsTopTrailingCorner) {
    SettingsToggleRow shortRow("Title", "One line.");
    SettingsToggleRow longRow("Title", QString("A caption that goes on and on. ").repeated(12));
    // Both rows get the same width and the height they ask for at that width, so any difference in
    // height comes from the caption's wrapping alone.
    for (auto* row : {&shortRow, &longRow}) {
        row->resize(360, row->heightForWidth(360));
        showWindow(*row);
    }
    EXPECT_GT(longRow.height(), shortRow.height() + 30);
    // 16 is the card's inner padding and 2 the slack allowed. In a card 200 high the caption's
    // bottom edge must be at 182 or lower; a clipped caption would end higher.
    EXPECT_GE(longRow.captionLabel()->geometry().bottom(), longRow.height() - 16 - 2)
        << "the caption is laid out at its full height";
    for (auto* row : {&shortRow, &longRow}) {
        const auto toggle = row->toggle()->geometry();
        EXPECT_EQ(toggle.top(), 16);
        // QRect::right() is the last pixel inside the rectangle, one less than left plus width. At
        // a width of 360 with 16 of padding the switch must therefore end at 343.
        EXPECT_EQ(toggle.right(), row->width() - 16 - 1);
    }
}

TEST_F(StudioSettings, TheCardAndPageTakeTheSchemesColoursAndScreenshots) {
    velmo::platform::InMemoryBundleSettings bundle;
    ASSERT_TRUE(bundle.use(R"({"CFBundleShortVersionString":"1.4","CFBundleVersion":"212"})"));
    StudioSettingsView view;
    view.resize(640, 420);
    showWindow(view);
    for (const auto scheme : {ColorScheme::light, ColorScheme::dark}) {
        SCOPED_TRACE(scheme == ColorScheme::dark ? "dark" : "light");
        // The same view is kept for both passes, so the colours must change on a screen that is
        // already showing, not just on a new one.
        useScheme(scheme);
        const auto image = grabImage(view);
        EXPECT_TRUE(colorsClose(image.pixelColor(8, 8), StudioPalette::background.resolve(scheme)));
        auto* row = view.experimentalFeaturesRow();
        // The row's geometry is relative to the page inside the view. Adding the page's own
        // position turns it into view coordinates, which are the ones the grabbed image is sampled
        // in.
        const auto card = row->geometry().translated(view.widget()->pos());
        EXPECT_TRUE(colorsClose(image.pixelColor(card.left() + 30, card.bottom() - 4),
                                StudioPalette::card.resolve(scheme)));
        // The hairline along the card's top edge, away from the corners.
        EXPECT_TRUE(colorsClose(
            image.pixelColor(card.center().x(), card.top()),
            composite(StudioPalette::border.resolve(scheme), StudioPalette::card.resolve(scheme)), 24));
    }
    writeScreenshots(view, "settings");
}

}  // namespace
}  // namespace velmo::shell::test
