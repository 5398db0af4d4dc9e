// The palette as drawn by kit controls in both schemes, the type faces, the capsule buttons and the pointer
// cursor, driven by real pointer events.

#include "support/screens/ScreenTestSupport.h"

#include "platform/Appearance.h"
#include "platform/UserDefaults.h"
#include "views/kit/StudioButton.h"
#include "views/kit/StudioFlatSlider.h"
#include "views/kit/StudioFonts.h"
#include "views/kit/StudioPalette.h"
#include "views/kit/WaveformCanvas.h"

#include <QApplication>
#include <QFile>
#include <QFontInfo>
#include <QPalette>
#include <QRawFont>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace velmo::views::kit::test {
namespace {

using namespace velmo::test::screens;

using platform::ColorScheme;

// Checks what the kit looks like and what drives that look: palette values, control pixels, fonts,
// the pointer cursor, the application's appearance settings and the preferences store behind them.
// The drawing tests pick a scheme, grab the widget as an image and compare single pixels with
// expected colours, blending by hand wherever a colour is translucent. The appearance object is
// shared by the whole process, so the tests that change it read back through the same instance.
// Preference tests use stores of their own to tell a real change from a repeated value.
struct SchemeColors {
    ColorScheme scheme;
    QColor accent, surface, border, sliderTrack, primaryText, secondaryText, background;
};

// The colours are written out instead of read from StudioPalette, so an edited palette entry fails
// here. The dark border is white at alpha 20 of 255 and has to be blended with what lies beneath
// it before it can be compared.
const SchemeColors kSchemes[] = {
    {ColorScheme::light, QColor(0x3A64C4), QColor(0xFBF8F3), QColor(0xD8CFC2), QColor(0xD8CFC2),
     QColor(0x241F1A), QColor(0x6F665D), QColor(0xF3EEE7)},
    {ColorScheme::dark, QColor(0x4E7BDB), QColor(0x141210), QColor(255, 255, 255, 20), QColor(0x35322F),
     QColor(0xECEAE7), QColor(0x857F78), QColor(0x0D0C0B)},
};

class KitLook : public ScreenTest {};

TEST_F(KitLook, KitControlsDrawEachRoleInTheValueOfTheSchemeTheyAreShownIn) {
    Gallery gallery;
    auto* primary = gallery.add(new StudioButton(StudioButton::Kind::primary, QStringLiteral("Generate")));
    auto* secondary = gallery.add(new StudioButton(StudioButton::Kind::secondary, QStringLiteral("Cancel")));
    secondary->setSymbol(QStringLiteral("circle.fill"));
    auto* slider = gallery.add(new StudioFlatSlider(40, 240, 1));
    slider->setFixedSize(116, 24);
    // Halfway between 40 and 240, which leaves filled track on the left and bare track on the
    // right to sample.
    slider->setValue(140);
    auto* disabled =
        gallery.add(new StudioButton(StudioButton::Kind::primary, QStringLiteral("Unavailable")));
    // None of the pixel checks below sample this button; it is there for the screenshots.
    disabled->setEnabled(false);
    // Placeholder bars are secondary text at a quarter opacity.
    auto* waveform = gallery.add(new WaveformCanvas);
    waveform->setFixedSize(320, 40);
    showWindow(gallery);

    for (const auto& expected : kSchemes) {
        SCOPED_TRACE(expected.scheme == ColorScheme::dark ? "dark" : "light");
        useScheme(expected.scheme);
        const auto image = grabImage(gallery);
        // Takes a point in a widget's own coordinates and reads it from the one gallery image
        // grabbed for the scheme.
        const auto at = [&](QWidget* widget, QPoint point) {
            return image.pixelColor(widget->mapTo(&gallery, point));
        };
        // A capsule's middle, left of its label, is pure fill.
        EXPECT_TRUE(colorsClose(at(primary, {8, primary->height() / 2}), expected.accent));
        EXPECT_TRUE(colorsClose(at(secondary, {8, secondary->height() / 2}), expected.surface));
        // The secondary capsule's hairline runs along its top edge, over the fill's antialiased half pixel.
        auto halfFill = expected.surface;
        halfFill.setAlphaF(0.5);
        // Layers are blended from the bottom up: background, half-opaque fill, then border. The
        // light border is opaque and hides the rest, so the lower layers matter only in the dark
        // scheme.
        EXPECT_TRUE(colorsClose(at(secondary, {secondary->width() / 2, 0}),
                                composite(expected.border, composite(halfFill, expected.background))));
        // The symbol before the secondary label is drawn in the text colour.
        const auto symbolCentre = QPoint(12 + 6, secondary->height() / 2);
        EXPECT_TRUE(colorsClose(at(secondary, symbolCentre), expected.primaryText, 6));
        // The slider: filled part left of the knob, bare track at the far right.
        EXPECT_TRUE(colorsClose(at(slider, {3, 12}), expected.accent));
        EXPECT_TRUE(colorsClose(at(slider, {113, 12}), expected.sliderTrack));
        EXPECT_TRUE(colorsClose(image.pixelColor(2, 2), expected.background));
        // The middle of the tenth placeholder bar, 3.4 px wide around x = 95.
        auto faint = expected.secondaryText;
        faint.setAlphaF(0.25);
        EXPECT_TRUE(colorsClose(at(waveform, {95, 20}), composite(faint, expected.background)));
    }
    writeScreenshots(gallery, QStringLiteral("kit-buttons-and-slider"));
}

TEST(KitPalette, EveryRoleHoldsItsLightAndDarkValueAndTheSecondNamesAreTheSameRoles) {
    struct Case {
        const char* role;
        // A reference, so the table reads the palette's own role objects and copies nothing.
        const ColorRole& palette;
        QColor light, dark;
    };
    const Case cases[] = {
        {"background", StudioPalette::background, QColor(243, 238, 231), QColor(13, 12, 11)},
        {"surface", StudioPalette::surface, QColor(251, 248, 243), QColor(20, 18, 16)},
        {"card", StudioPalette::card, QColor(Qt::white), QColor(26, 24, 23)},
        {"border", StudioPalette::border, QColor(216, 207, 194), QColor(255, 255, 255, 20)},
        {"primaryText", StudioPalette::primaryText, QColor(36, 31, 26), QColor(236, 234, 231)},
        {"secondaryText", StudioPalette::secondaryText, QColor(111, 102, 93), QColor(133, 127, 120)},
        {"accent", StudioPalette::accent, QColor(58, 100, 196), QColor(78, 123, 219)},
        {"sliderTrack", StudioPalette::sliderTrack, QColor(216, 207, 194), QColor(53, 50, 47)},
    };
    QSet<QRgb> distinct;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.role);
        EXPECT_EQ(c.palette.resolve(ColorScheme::light).rgba(), c.light.rgba());
        EXPECT_EQ(c.palette.resolve(ColorScheme::dark).rgba(), c.dark.rgba());
        // rgba() includes alpha, which is all that separates the light card (opaque white) from
        // the dark border (white at alpha 20).
        distinct << c.light.rgba() << c.dark.rgba();
    }
    // The slider track's light value is the border's; every other value is its own.
    EXPECT_EQ(distinct.size(), 15);
    // Comparing addresses proves that both names refer to one object; equal colours alone would
    // not.
    EXPECT_EQ(&StudioPalette::ink, &StudioPalette::primaryText);
    EXPECT_EQ(&StudioPalette::secondaryInk, &StudioPalette::secondaryText);
}

TEST_F(KitLook, SwitchingTheSchemeRepaintsShownControlsAndAnnouncesTheChangeOnce) {
    StudioButton button(StudioButton::Kind::primary, QStringLiteral("Render"));
    showWindow(button);
    QSignalSpy changes(&platform::Appearance::current(), &platform::Appearance::colorSchemeChanged);
    const auto middle = QPoint(6, button.height() / 2);

    EXPECT_TRUE(colorsClose(grabImage(button).pixelColor(middle), QColor(0x3A64C4)));
    platform::Appearance::current().setColorSchemeChoice(platform::ColorSchemeChoice::dark);
    // Choosing the same scheme again is no change, so the count below must stay at 1.
    platform::Appearance::current().setColorSchemeChoice(platform::ColorSchemeChoice::dark);
    EXPECT_EQ(changes.count(), 1);
    EXPECT_TRUE(platform::Appearance::current().isDark());
    EXPECT_TRUE(colorsClose(grabImage(button).pixelColor(middle), QColor(0x4E7BDB)));
}

TEST_F(KitLook, TheSystemSchemeFollowsTheApplicationPaletteUntilTheUserForcesOne) {
    auto& appearance = platform::Appearance::current();
    // The palette belongs to the whole application and is put back at the end. The checks in
    // between are all EXPECTs, which do not leave the function early, so the restore is reached
    // even when one fails.
    const auto original = QApplication::palette();
    appearance.setColorSchemeChoice(platform::ColorSchemeChoice::system);

    auto darkPalette = original;
    // Only the Window colour is altered, and that alone has to turn the scheme dark.
    darkPalette.setColor(QPalette::Window, QColor(30, 30, 30));
    QApplication::setPalette(darkPalette);
    // Lets any pending palette-change events be delivered before the scheme is read.
    QApplication::processEvents();
    EXPECT_EQ(appearance.colorScheme(), ColorScheme::dark);

    // The application palette is still dark here, so a light result shows that the forced choice
    // wins over it.
    appearance.setColorSchemeChoice(platform::ColorSchemeChoice::light);
    EXPECT_EQ(appearance.colorScheme(), ColorScheme::light);

    appearance.setColorSchemeChoice(platform::ColorSchemeChoice::system);
    auto lightPalette = original;
    lightPalette.setColor(QPalette::Window, QColor(240, 240, 240));
    QApplication::setPalette(lightPalette);
    QApplication::processEvents();
    EXPECT_EQ(appearance.colorScheme(), ColorScheme::light);
    QApplication::setPalette(original);
}

TEST_F(KitLook, ReduceMotionIsOffUntilSetAndAnnouncedWhenItChanges) {
    auto& appearance = platform::Appearance::current();
    QSignalSpy changes(&appearance, &platform::Appearance::reduceMotionChanged);
    // Relies on starting without a stored value; a `true` left in the preferences would fail here.
    EXPECT_FALSE(appearance.reduceMotion());
    appearance.setReduceMotion(true);
    EXPECT_TRUE(appearance.reduceMotion());
    ASSERT_EQ(changes.count(), 1);
    // The signal carries the new value as its argument, and the setting is also written to the
    // standard preferences.
    EXPECT_TRUE(changes.at(0).at(0).toBool());
    EXPECT_TRUE(platform::UserDefaults::standard().boolValue(QStringLiteral("reduceMotion"), false));
}

TEST_F(KitLook, PreferencesPersistUnderTheBundleIdentifierAndAnnounceOnlyRealChanges) {
    const auto key = QStringLiteral("experimentalFeaturesEnabled");
    {
        // The block ends this object's life before the second one is created, so the value read
        // later has to come from the store.
        platform::UserDefaults defaults(QStringLiteral("com.example.kittest"));
        // A value left by an earlier run would make the first setValue a repeat, and nothing would
        // be announced.
        defaults.remove(key);
        QSignalSpy changed(&defaults, &platform::UserDefaults::changed);
        defaults.setValue(key, true);
        defaults.setValue(key, true);
        EXPECT_EQ(changed.count(), 1);
        EXPECT_EQ(changed.at(0).at(0).toString(), key);
    }
    platform::UserDefaults reopened(QStringLiteral("com.example.kittest"));
    EXPECT_TRUE(reopened.boolValue(key, false));
    // The identifier is split at its last dot: `com.example` is the organisation and `kittest` the
    // application. Opening the same settings by those two names must find the value.
    QSettings byName(QStringLiteral("com.example"), QStringLiteral("kittest"));
    EXPECT_TRUE(byName.value(key).toBool());
    reopened.remove(key);
}

TEST_F(KitLook, AfterARestartStoringTheValueAKeyAlreadyHoldsAnnouncesNothing) {
    // The preferences file as an earlier run of the application left it: every value is text once read back.
    QTemporaryDir folder;
    const auto file = folder.filePath(QStringLiteral("preferences.ini"));
    {
        // The file object goes out of scope with this block, which closes and flushes it before
        // the preferences are opened.
        QFile earlierRun(file);
        ASSERT_TRUE(earlierRun.open(QIODevice::WriteOnly));
        earlierRun.write("[General]\nreduceMotion=true\ncolorScheme=dark\npreviewVolume=7\nstrength=0.35\n");
    }
    struct Case {
        const char* key;
        QVariant value;
        QVariant other;
    };
    // `value` equals what the file holds and `other` differs from it. The file yields the text
    // "7", which has to count as equal to the number 7, so the comparison must look past the type.
    const Case cases[] = {
        {"reduceMotion", true, false},
        {"colorScheme", QStringLiteral("dark"), QStringLiteral("light")},
        {"previewVolume", 7, 8},
        {"strength", 0.35, 0.4},
    };
    platform::UserDefaults restarted(file, QSettings::IniFormat);
    QSignalSpy changed(&restarted, &platform::UserDefaults::changed);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        restarted.setValue(QString::fromLatin1(c.key), c.value);
        EXPECT_EQ(changed.count(), 0);
        restarted.setValue(QString::fromLatin1(c.key), c.other);
        // An ASSERT, because takeFirst() on an empty list is invalid. Taking the entry also
        // empties the spy, so the next case starts at 0 again.
        ASSERT_EQ(changed.count(), 1);
        EXPECT_EQ(changed.takeFirst().at(0).toString(), QString::fromLatin1(c.key));
    }
}

TEST_F(KitLook, TheThreeSpaceGroteskFacesComeFromTheResourcesAndDejaVuDrawsSharpsAndFlats) {
    // The faces have to be registered first; otherwise the font lookups below would resolve to
    // some substitute.
    ASSERT_TRUE(loadStudioFonts());
    for (const auto& [face, weight] :
         {std::pair{StudioFace::regular, QFont::Normal}, std::pair{StudioFace::medium, QFont::Medium},
          std::pair{StudioFace::bold, QFont::Bold}}) {
        // QFontInfo describes the font actually matched, not the one requested, so a silent
        // substitution would show in the family or weight.
        const QFontInfo info(studioFont(face, 13));
        EXPECT_EQ(info.family(), QStringLiteral("Space Grotesk"));
        EXPECT_EQ(info.weight(), weight);
        EXPECT_EQ(info.pixelSize(), 13);
    }
    const auto spaceGrotesk = QRawFont::fromFont(studioFont(StudioFace::regular, 13));
    // U+266F is the sharp sign and U+266D the flat. The text face lacks the sharp, so the system
    // font has to supply it.
    EXPECT_FALSE(spaceGrotesk.supportsCharacter(QChar(0x266F)));
    const auto fallback = QRawFont::fromFont(systemFont(13));
    EXPECT_TRUE(fallback.supportsCharacter(QChar(0x266F)));
    EXPECT_TRUE(fallback.supportsCharacter(QChar(0x266D)));
    EXPECT_TRUE(QFontInfo(monospacedFont(10)).fixedPitch());
}

TEST_F(KitLook, PressingLowersTheFillAndDisablingDimsTheWholeButtonAndIgnoresPresses) {
    struct Case {
        StudioButton::Kind kind;
        ColorScheme scheme;
        QColor fill;
        double pressedOpacity;
    };
    const Case cases[] = {
        {StudioButton::Kind::primary, ColorScheme::dark, QColor(0x4E7BDB), 0.72},
        {StudioButton::Kind::primary, ColorScheme::light, QColor(0x3A64C4), 0.72},
        {StudioButton::Kind::secondary, ColorScheme::light, QColor(0xFBF8F3), 0.7},
        {StudioButton::Kind::secondary, ColorScheme::dark, QColor(0x141210), 0.7},
    };
    for (const auto& c : cases) {
        // Kind and scheme combine into one number so that a failure names its row.
        SCOPED_TRACE(int(c.kind) * 2 + int(c.scheme));
        useScheme(c.scheme);
        const auto background = c.scheme == ColorScheme::dark ? QColor(0x0D0C0B) : QColor(0xF3EEE7);
        Gallery gallery;
        auto* button = gallery.add(new StudioButton(c.kind, QStringLiteral("Keep")));
        int clicks = 0;
        QObject::connect(button, &QAbstractButton::clicked, [&] { ++clicks; });
        showWindow(gallery);
        const auto middle = QPoint(6, button->height() / 2);
        // Grabs the whole gallery and not just the button, so a translucent fill is seen blended
        // with the background behind it.
        const auto fillAt = [&] { return grabImage(gallery).pixelColor(button->mapTo(&gallery, middle)); };

        EXPECT_TRUE(colorsClose(fillAt(), c.fill));
        QTest::mousePress(button, Qt::LeftButton, {}, middle);
        auto pressedFill = c.fill;
        pressedFill.setAlphaF(c.pressedOpacity);
        // Pressing makes the fill translucent. For the dark primary button the red channel becomes
        // 78 × 0.72 + 13 × 0.28, about 60.
        EXPECT_TRUE(colorsClose(fillAt(), composite(pressedFill, background)));
        QTest::mouseRelease(button, Qt::LeftButton, {}, middle);
        EXPECT_EQ(clicks, 1);

        button->setEnabled(false);
        auto dimmed = c.fill;
        dimmed.setAlphaF(0.45);
        EXPECT_TRUE(colorsClose(fillAt(), composite(dimmed, background)));
        QTest::mousePress(button, Qt::LeftButton, {}, middle);
        // The press must leave the dimmed colour at 0.45 exactly, without the pressed opacity on
        // top.
        EXPECT_TRUE(colorsClose(fillAt(), composite(dimmed, background)));
        QTest::mouseRelease(button, Qt::LeftButton, {}, middle);
        EXPECT_EQ(clicks, 1);
    }
}

TEST_F(KitLook, ThePointingHandShowsOnlyOverAnEnabledControlAndLeavesWithThePointer) {
    Gallery gallery;
    auto* button = gallery.add(new StudioButton(StudioButton::Kind::secondary, QStringLiteral("Clear")));
    showWindow(gallery);
    const auto inside = QPoint(button->width() / 2, button->height() / 2);
    const auto outside = QPoint(-8, -8);

    struct Step {
        const char* what;
        bool enabled;
        QPoint position;
        Qt::CursorShape shape;
    };
    // The rows form a sequence: each starts with the pointer where the previous one left it. The
    // last two keep it in place, so only the change of the enabled state can alter the cursor.
    const Step steps[] = {
        {"hovering an enabled button", true, inside, Qt::PointingHandCursor},
        {"moving off it", true, outside, Qt::ArrowCursor},
        {"hovering a disabled button", false, inside, Qt::ArrowCursor},
        {"enabling it under the pointer", true, inside, Qt::PointingHandCursor},
        {"disabling it under the pointer", false, inside, Qt::ArrowCursor},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        button->setEnabled(step.enabled);
        movePointer(*button, step.position);
        EXPECT_EQ(windowCursor(*button), step.shape);
    }

    button->setEnabled(true);
    movePointer(*button, inside);
    // Without the hand showing first, the arrow expected at the end would prove nothing.
    ASSERT_EQ(windowCursor(*button), Qt::PointingHandCursor);
    // Deletes the button while the pointer is over it, so no leave event precedes its end; the
    // hand must still not remain on the window. Deleting a child also removes it from its parent,
    // so the gallery will not delete it again.
    delete button;
    QApplication::processEvents();
    movePointer(gallery, {4, 4});
    EXPECT_EQ(windowCursor(gallery), Qt::ArrowCursor);
}

}  // namespace
}  // namespace velmo::views::kit::test
