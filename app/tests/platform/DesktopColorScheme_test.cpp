// The studio's "system" colour scheme follows the desktop: the settings portal's appearance preference, read
// at start and followed through its change signal, over a private session bus with a stand-in portal; where
// no portal answers, or the desktop states no preference, the palette decides.

#include "PrivateSessionBus.h"
#include "StandInSettingsPortal.h"

#include "platform/Appearance.h"
#include "platform/ColorSchemePortal.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPalette>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace velmo::platform::test {
namespace {

constexpr uint kNoPreference = 0;
constexpr uint kPreferDark = 1;
constexpr uint kPreferLight = 2;

class DesktopColorSchemeTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(bus_.isRunning()) << "dbus-daemon did not start";
        ASSERT_TRUE(folder_.isValid());
        original_ = QApplication::palette();
    }
    void TearDown() override { QApplication::setPalette(original_); }

    // The desktop's palette, light or dark.
    void usePalette(ColorScheme scheme) {
        QPalette palette = original_;
        palette.setColor(QPalette::Window,
                         scheme == ColorScheme::dark ? QColor(30, 30, 30) : QColor(240, 240, 240));
        QApplication::setPalette(palette);
        QApplication::processEvents();
    }
    // Puts the stand-in portal on the bus under the portal's own name.
    void publishPortal() {
        ASSERT_TRUE(
            portalSide_.registerObject(QString::fromLatin1(ColorSchemePortal::kPath), &portal_,
                                       QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals));
        ASSERT_TRUE(portalSide_.registerService(QString::fromLatin1(ColorSchemePortal::kService)));
    }
    std::unique_ptr<Appearance> startAppearance() {
        return std::make_unique<Appearance>(defaults_, bus_.connect());
    }
    // Waits until the portal was asked and its answer had time to arrive.
    void waitForTheAnswer(int reads) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return portal_.reads >= reads; }, 5'000));
        QTest::qWait(100);
    }

    PrivateSessionBus bus_;
    QDBusConnection portalSide_ = bus_.connect();
    StandInSettingsPortal portal_;
    QTemporaryDir folder_;
    UserDefaults defaults_{folder_.filePath(QStringLiteral("defaults.ini")), QSettings::IniFormat};
    QPalette original_;
};

TEST_F(DesktopColorSchemeTest, TheDesktopsPreferenceDecidesAtStartAndThePaletteOnlyWithoutOne) {
    const struct {
        const char* name;
        bool portal;
        bool answersReadOne;
        std::optional<uint> setting;
        ColorScheme palette;
        ColorScheme expected;
        int reads;
    } cases[] = {
        {"dark desktop, light palette", true, true, kPreferDark, ColorScheme::light, ColorScheme::dark, 1},
        {"light desktop, dark palette", true, true, kPreferLight, ColorScheme::dark, ColorScheme::light, 1},
        {"no preference", true, true, kNoPreference, ColorScheme::dark, ColorScheme::dark, 1},
        {"a portal without appearance settings", true, true, std::nullopt, ColorScheme::dark,
         ColorScheme::dark, 1},
        // Read wraps the value once more; the older portal is asked ReadOne first, then Read.
        {"an older portal, dark", true, false, kPreferDark, ColorScheme::light, ColorScheme::dark, 2},
        {"no portal", false, true, kPreferDark, ColorScheme::light, ColorScheme::light, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        portal_.colorScheme = c.setting;
        portal_.answersReadOne = c.answersReadOne;
        portal_.reads = 0;
        if (c.portal) {
            publishPortal();
        }
        usePalette(c.palette);
        const auto appearance = startAppearance();
        if (c.portal) {
            waitForTheAnswer(c.reads);
        } else {
            QTest::qWait(200);
        }
        EXPECT_EQ(appearance->colorScheme(), c.expected);
        EXPECT_EQ(portal_.reads, c.reads);
        portalSide_.unregisterService(QString::fromLatin1(ColorSchemePortal::kService));
        portalSide_.unregisterObject(QString::fromLatin1(ColorSchemePortal::kPath));
    }
}

TEST_F(DesktopColorSchemeTest, AChangeOnTheDesktopIsFollowedAtOnceUnlessTheUserForcedAScheme) {
    usePalette(ColorScheme::light);
    portal_.colorScheme = kPreferLight;
    publishPortal();
    const auto appearance = startAppearance();
    waitForTheAnswer(1);
    ASSERT_EQ(appearance->colorScheme(), ColorScheme::light);
    QSignalSpy changes(appearance.get(), &Appearance::colorSchemeChanged);

    portal_.announce(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"),
                     kPreferDark);
    ASSERT_TRUE(changes.wait(5'000));
    EXPECT_EQ(changes.takeFirst().at(0).value<ColorScheme>(), ColorScheme::dark);
    EXPECT_TRUE(appearance->isDark());

    // Other settings of the desktop change nothing here.
    portal_.announce(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("accent-color"),
                     kPreferLight);
    portal_.announce(QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("color-scheme"),
                     kPreferLight);
    EXPECT_FALSE(changes.wait(300));
    EXPECT_TRUE(appearance->isDark());

    // The user's own choice wins over the desktop's; "system" follows it again.
    appearance->setColorSchemeChoice(ColorSchemeChoice::light);
    EXPECT_EQ(appearance->colorScheme(), ColorScheme::light);
    appearance->setColorSchemeChoice(ColorSchemeChoice::system);
    EXPECT_EQ(appearance->colorScheme(), ColorScheme::dark);

    // Without a preference the palette decides again.
    portal_.announce(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"),
                     kNoPreference);
    ASSERT_TRUE(changes.wait(5'000));
    EXPECT_EQ(appearance->colorScheme(), ColorScheme::light);
}

TEST(DesktopColorSchemeValues, NumbersBecomePreferencesAndAnythingElseIsNoAnswer) {
    const struct {
        QVariant value;
        std::optional<DesktopColorScheme> preference;
    } cases[] = {
        {QVariant::fromValue(0u), DesktopColorScheme::noPreference},
        {QVariant::fromValue(1u), DesktopColorScheme::dark},
        {QVariant::fromValue(2u), DesktopColorScheme::light},
        // A value added by a later desktop is no preference of ours.
        {QVariant::fromValue(7u), DesktopColorScheme::noPreference},
        {QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusVariant(QVariant::fromValue(1u))))),
         DesktopColorScheme::dark},
        {QVariant(QStringLiteral("dark")), std::nullopt},
        {QVariant(), std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ColorSchemePortal::preferenceFromValue(c.value), c.preference) << c.value.typeName();
    }
}

}  // namespace
}  // namespace velmo::platform::test
