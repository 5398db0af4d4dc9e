// The star chip and the clip menu over a track's waveform: their symbols, tints and tooltips, the hover
// fill, the menu's items for each kind of clip, starring through the controller, and the prompt-info popover.

#include "support/track/MixerViewTestSupport.h"
#include "views/kit/StudioMenu.h"

#include "views/kit/Popover.h"
#include "views/kit/StudioPalette.h"
#include "views/track/WaveformClipMenu.h"
#include "views/track/WaveformStarButton.h"

#include <QAction>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>

namespace velmo::views::track::test {
namespace {

using namespace velmo::test::track;

constexpr auto kTrack = model::TrackID::drums;

class ChipsTest : public MixerViewTest {
protected:
    // Clicks the chip, waits for the menu to show and returns its item texts in order. The menu
    // stays open, so choose() can follow directly.
    QStringList openMenu(WaveformClipMenu& menu) {
        clickThroughWindow(menu, menu.rect().center());
        EXPECT_TRUE(harness().waitFor([&] { return menu.menu()->isVisible(); }));
        QStringList texts;
        for (auto* action : menu.menu()->actions())
            texts << action->text();
        return texts;
    }
    // Needs the menu to be open, as after openMenu(), because it clicks in the menu's own window
    // at the centre of the matching item. A real click passes through the menu's mouse handling,
    // which triggering the action directly would skip. A text that matches no item is reported as
    // a failure, so a renamed item cannot go unnoticed.
    void choose(WaveformClipMenu& menu, const QString& text) {
        views::kit::StudioMenu& list = *menu.menu();
        for (auto* action : list.actions()) {
            if (action->text() == text) {
                QTest::mouseClick(list.windowHandle(), Qt::LeftButton, {},
                                  list.actionGeometry(action).center());
                QApplication::processEvents();
                return;
            }
        }
        ADD_FAILURE() << "no menu item " << text.toStdString();
    }
};

TEST_F(ChipsTest, TheStarButtonShowsTheStarItIsGivenAndReportsEachClickOnce) {
    WaveformStarButton star;
    // The tint is set from the start but must not show yet: the unstarred symbol is still white at
    // 90% opacity below.
    star.setActiveTint(kit::StudioPalette::accent.light);
    QSignalSpy clicked(&star, &QAbstractButton::clicked);
    showWindow(star);
    EXPECT_EQ(star.symbol(), "star");
    EXPECT_EQ(star.toolTip(), "Star this clip");
    EXPECT_EQ(star.symbolColor(), QColor::fromRgbF(1, 1, 1, 0.9f));
    clickThroughWindow(star, star.rect().center());
    EXPECT_EQ(clicked.size(), 1);
    EXPECT_FALSE(star.isStarred()) << "the owner sets the new star";
    // Symbol, tooltip and colour all change with this one call, made here in the owner's place.
    star.setStarred(true);
    EXPECT_EQ(star.symbol(), "star.fill");
    EXPECT_EQ(star.toolTip(), "Unstar this clip");
    EXPECT_EQ(star.symbolColor(), kit::StudioPalette::accent.light);
}

TEST_F(ChipsTest, HoveringAChipDarkensItsFillAndLeavingBringsItBack) {
    Gallery gallery;
    auto* star = gallery.add(new WaveformStarButton);
    showWindow(gallery);
    // The chip's fill is blended over this background before it is compared with the pixel on
    // screen. Fill 0 is the resting state and fill 1 the fully hovered one.
    const QColor under = kit::StudioPalette::background.light;
    const QPoint inside(3, star->height() / 2);  // inside the hairline, clear of the symbol
    EXPECT_TRUE(colorsClose(pixelAt(*star, inside), composite(WaveformChip::fillColor(0), under)));
    movePointer(*star, star->rect().center());
    QTest::qWait(200);  // the 0.12 s ease-out
    EXPECT_TRUE(star->isHovering());
    EXPECT_TRUE(colorsClose(pixelAt(*star, inside), composite(WaveformChip::fillColor(1), under)));
    EXPECT_EQ(windowCursor(gallery), Qt::PointingHandCursor);
    // A point in the gallery's corner, off the chip, so the chip sees the pointer leave.
    movePointer(gallery, QPoint(1, 1));
    QTest::qWait(200);
    EXPECT_TRUE(colorsClose(pixelAt(*star, inside), composite(WaveformChip::fillColor(0), under)));
}

// One clip and what its menu and prompt info should hold. The rewritten flag has three states:
// unset leaves out the rewrite line, true reports it as on, and false gives the line about the raw
// prompt.
struct MenuCase {
    const char* name;
    bool starred;
    std::optional<QString> finalPrompt;
    std::optional<bool> rewritten;
    QStringList items;
    QStringList promptInfo;
};

TEST_F(ChipsTest, TheClipMenuOffersStarringAndThePromptInfoOnlyForAClipThatCarriesIt) {
    const QString heading = QStringLiteral("Prompt sent to Stable Audio 3");
    const MenuCase cases[] = {
        {"an unstarred clip without a final prompt",
         false,
         std::nullopt,
         std::nullopt,
         {"Star this clip"},
         {}},
        {"a starred clip with its prompt",
         true,
         "dusty breakbeat",
         std::nullopt,
         {"Unstar this clip", "Prompt info"},
         {heading, "dusty breakbeat"}},
        {"a rewritten prompt",
         false,
         "dusty breakbeat, vinyl crackle",
         true,
         {"Star this clip", "Prompt info"},
         {heading, "dusty breakbeat, vinyl crackle", "AI rewrite: on"}},
        {"a raw prompt",
         false,
         "dusty",
         false,
         {"Star this clip", "Prompt info"},
         {heading, "dusty", "AI rewrite: off — raw prompt (set GROQ_API_KEY to enable)"}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        model::Clip clip = makeSineClip(220, 2);
        clip.starred = test.starred;
        clip.finalPrompt = test.finalPrompt;
        clip.promptRewritten = test.rewritten;
        // A new chip for each row, so nothing is carried over from the clip before.
        WaveformClipMenu menu;
        menu.setActiveTint(kit::StudioPalette::accent.light);
        menu.setClip(clip);
        showWindow(menu);
        EXPECT_EQ(menu.symbolColor(),
                  test.starred ? kit::StudioPalette::accent.light : QColor::fromRgbF(1, 1, 1, 0.9f));
        EXPECT_EQ(openMenu(menu), test.items);
        // The lines are computed from the clip alone, so they are checked without opening the
        // popover.
        EXPECT_EQ(WaveformClipMenu::promptInfoLines(clip), test.promptInfo);
        // Closes the open popup before its chip goes out of scope and the next row shows another.
        menu.menu()->close();
    }
}

TEST_F(ChipsTest, StarringFromTheMenuGoesThroughTheControllerAndTheChipFollowsTheClip) {
    putSineClip(kTrack, 220, 2);
    WaveformClipMenu menu;
    menu.setActiveTint(kit::StudioPalette::accent.light);
    // The test plays the owner here: the menu only asks for the toggle, the controller changes the
    // session, and the session's signal brings the changed clip back to the chip.
    QObject::connect(&menu, &WaveformClipMenu::toggleStarRequested, [&] { controller().toggleStar(kTrack); });
    // With the menu as context object, the connection ends when the menu is destroyed at the end
    // of the test, before the fixture's controller.
    QObject::connect(&controller(), &playback::MixerController::sessionChanged, &menu,
                     [&](const model::MixerSession& session) {
                         if (const auto clip = session.trackState(kTrack).clip)
                             menu.setClip(*clip);
                     });
    // The signal reports changes only, so the clip that is already on the track is handed over
    // once by hand.
    menu.setClip(*controller().session().trackState(kTrack).clip);
    showWindow(menu);

    openMenu(menu);
    choose(menu, "Star this clip");
    // Checked without waiting: the session is already starred when the click returns, while the
    // client's call is waited for below.
    EXPECT_TRUE(controller().session().trackState(kTrack).clip->starred);
    EXPECT_TRUE(menu.isActive());
    // Asserted rather than expected, because the next check reads the first call.
    ASSERT_TRUE(harness().waitFor([&] { return client().starCalls().size() == 1; }));
    EXPECT_EQ(client().starCalls()[0], (std::pair<QString, bool>{"asset-a", true}));
    // The opposite label shows that the clip came back through the session signal.
    EXPECT_EQ(openMenu(menu), QStringList{"Unstar this clip"});
    choose(menu, "Unstar this clip");
    EXPECT_FALSE(menu.isActive());
}

TEST_F(ChipsTest, PromptInfoOpensBelowTheChipWithASelectablePrompt) {
    model::Clip clip = makeSineClip(220, 2);
    // Long enough to need several lines at the popover's content width of 300 pixels, which the
    // height check below relies on.
    clip.finalPrompt = QStringLiteral(
        "dusty breakbeat with a swung hi-hat, a deep round kick on one and three, vinyl crackle and a short "
        "room "
        "reverb on the snare");
    clip.promptRewritten = false;
    Gallery gallery;
    auto* menu = gallery.add(new WaveformClipMenu);
    menu->setClip(clip);
    showWindow(gallery);
    openMenu(*menu);
    choose(*menu, "Prompt info");
    ASSERT_TRUE(harness().waitFor([&] { return menu->isPromptInfoOpen(); }));
    kit::Popover& popover = *menu->promptInfo();
    // The popover's geometry is in screen coordinates, so the chip's bottom edge is mapped to the
    // screen before the two are compared.
    EXPECT_GE(popover.geometry().top(), menu->mapToGlobal(QPoint(0, menu->height())).y());
    const auto labels = popover.findChildren<QLabel*>();
    // Heading, prompt and rewrite line, in that order. The flag was set to false above, which adds
    // the third line. The checks below index into this list, so a wrong count has to stop the
    // test.
    ASSERT_EQ(labels.size(), 3);
    EXPECT_TRUE(labels[1]->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_EQ(labels[1]->text(), *clip.finalPrompt);
    EXPECT_GT(labels[1]->height(), labels[0]->height() * 2) << "a long prompt wraps to its full height";
    EXPECT_EQ(popover.content()->width(), 300);

    // The lines follow the scheme while the popover stays open: the prompt in each scheme's own ink (the
    // light scheme's ink would vanish on the dark surface).
    auto inkCount = [&](QLabel& label, const QColor& ink) {
        const QImage image = grabImage(popover);
        const QRect area(label.mapTo(&popover, QPoint(0, 0)), label.size());
        int count = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                count += colorsClose(image.pixelColor(x, y), ink, 8) ? 1 : 0;
        return count;
    };
    writeScreenshots(popover, QStringLiteral("prompt-info"), [&] {
        // Read inside the callback, so the expected ink belongs to the scheme in force at that
        // moment and not to the one the test began with.
        const auto scheme = kit::currentScheme();
        EXPECT_GT(inkCount(*labels[1], kit::StudioPalette::primaryText.resolve(scheme)), 20);
        EXPECT_GT(inkCount(*labels[0], kit::StudioPalette::secondaryText.resolve(scheme)), 5);
    });
    QTest::keyClick(&popover, Qt::Key_Escape);
    EXPECT_FALSE(menu->isPromptInfoOpen());
}

TEST_F(ChipsTest, AnOpenPromptInfoFollowsTheClipOnTheTrackAndGoesWithTheChip) {
    model::Clip first = makeSineClip(220, 2);
    first.finalPrompt = QStringLiteral("dusty breakbeat");
    Gallery gallery;
    auto* menu = gallery.add(new WaveformClipMenu);
    menu->showForClip(first);
    showWindow(gallery);
    // Returns whether the popover opened, so callers can assert on it before reading its lines.
    auto openPromptInfo = [&] {
        openMenu(*menu);
        choose(*menu, "Prompt info");
        return harness().waitFor([&] { return menu->isPromptInfoOpen(); });
    };
    // Needs an open popover. The labels are looked up again on every call, so no pointer is kept
    // from the lines of an earlier clip.
    auto shownLines = [&] {
        QStringList texts;
        for (auto* label : menu->promptInfo()->content()->findChildren<QLabel*>())
            texts << label->text();
        return texts.join(QStringLiteral(" | ")).toStdString();
    };
    ASSERT_TRUE(openPromptInfo());
    EXPECT_EQ(shownLines(), "Prompt sent to Stable Audio 3 | dusty breakbeat");

    // A new clip lands on the track while the popover is open: it shows the new clip's prompt.
    model::Clip second = makeSineClip(330, 2);
    second.finalPrompt = QStringLiteral("glassy keys");
    second.promptRewritten = true;
    menu->showForClip(second);
    // The popover must have stayed open through the change, since the next line reads its content.
    ASSERT_TRUE(menu->isPromptInfoOpen());
    EXPECT_EQ(shownLines(), "Prompt sent to Stable Audio 3 | glassy keys | AI rewrite: on");

    // A clip without a final prompt has nothing to show.
    model::Clip bare = makeSineClip(440, 2);
    menu->showForClip(bare);
    // Checked without waiting, so the popover has to close within the showForClip call itself.
    EXPECT_FALSE(menu->isPromptInfoOpen());

    // A clip the gateway did not make hides the chip, and its popover with it.
    menu->showForClip(second);
    // The clip without a prompt closed the popover, so it is opened again. Otherwise the last
    // check would pass with nothing left to close.
    ASSERT_TRUE(openPromptInfo());
    // The empty last argument is what sets this clip apart from the others here, which leave it
    // out.
    menu->showForClip(makeSineClip(440, 2, 120, 4, std::nullopt));
    EXPECT_FALSE(menu->isVisible());
    EXPECT_FALSE(menu->isPromptInfoOpen());
}

}  // namespace
}  // namespace velmo::views::track::test
