// The instrument and genre menus driven by real clicks and key presses: opening, narrowing, choosing with
// Return or a click, Escape, the pill's toggle, free genres, selection marks and the list's height limit.

#include "support/screens/ScreenTestSupport.h"

#include "views/kit/Popover.h"
#include "views/kit/StudioPalette.h"
#include "views/track/GenreMenu.h"
#include "views/track/TrackInstrumentMenu.h"

#include <QApplication>
#include <QLineEdit>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTest>

namespace velmo::views::track::test {
namespace {

using namespace velmo::test::screens;

using platform::ColorScheme;

// Drives an instrument menu and a genre menu in one small window with simulated clicks and keys,
// then checks the rows shown, the highlight, the signals sent and the pixels drawn. A menu must be
// opened before anything is typed, and closed before it is opened again, because the same click on
// the pill also closes it. Choosing only sends a signal: the marked row follows the value set from
// outside through setInstrument or setGenre. The keyboard highlight is separate from that mark,
// and it is what Return chooses.
class KitMenus : public ScreenTest {
protected:
    // The menus join the window before it is shown, so they are laid out and exposed when a test
    // starts. The window is larger than the pills need, which leaves empty space for a click
    // outside.
    void SetUp() override {
        ScreenTest::SetUp();
        window.add(instrumentMenu);
        window.add(genreMenu);
        genreMenu->setGenre(QStringLiteral("EDM"));
        window.resize(360, 120);
        showWindow(window);
    }

    // Works only on a closed menu, since a click on an open one closes it. Waiting for the popover
    // to be exposed matters because later steps click into it and grab its pixels.
    void open(kit::SearchMenu& menu) {
        QTest::mouseClick(&menu, Qt::LeftButton);
        // A failed assertion ends this helper only, not the test that called it.
        ASSERT_TRUE(menu.isOpen());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(menu.popover()));
    }

    // Adds to what the search field already holds, so a test that types twice into an open menu
    // clears the field in between.
    void type(kit::SearchMenu& menu, const QString& text) {
        QTest::keyClicks(menu.searchField(), text);
        // Lets the rebuilt list take its place before it is clicked or measured.
        QApplication::processEvents();
    }

    Gallery window;
    // Both menus are created without a parent; SetUp hands them to the window.
    TrackInstrumentMenu* instrumentMenu = new TrackInstrumentMenu;
    GenreMenu* genreMenu = new GenreMenu;
};

// The instrument list always has "None" above its options, also while a search narrows them. The
// parameter is a copy, so the caller's list stays as it was.
QStringList withNone(QStringList names) {
    names.prepend(QStringLiteral("None"));
    return names;
}

TEST_F(KitMenus, TypingNarrowsTheInstrumentListAndNoneStaysOnTop) {
    struct Case {
        const char* typed;
        QStringList shown;
    };
    // Blanks around the text and its case are ignored, and a match may lie inside a word, as the x
    // in "FX / Texture". Without a match a "No matches" line stands below "None".
    const Case cases[] = {
        {"", withNone(TrackInstrumentMenu::instrumentOptions())},
        {"  GUITAR  ", {"None", "Electric Guitar", "Acoustic Guitar"}},
        {"syn", {"None", "Synth Lead", "Synth Pad"}},
        {"x", {"None", "FX / Texture"}},
        {"zzz", {"None", "No matches"}},
    };
    open(*instrumentMenu);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        // The menu stays open through all cases, so the text of the last one has to go first.
        instrumentMenu->searchField()->clear();
        type(*instrumentMenu, QString::fromLatin1(c.typed));
        EXPECT_EQ(instrumentMenu->shownTexts(), c.shown);
    }
    // Pins the number of options. Other tests build on it: 21 rows with "None", and enough Down
    // presses to pass the end.
    EXPECT_EQ(TrackInstrumentMenu::instrumentOptions().size(), 20);
}

TEST_F(KitMenus, ReturnChoosesTheFirstMatchAndClosesButDoesNothingWithoutOne) {
    QSignalSpy chosen(instrumentMenu, &TrackInstrumentMenu::instrumentChosen);
    open(*instrumentMenu);
    type(*instrumentMenu, QStringLiteral("zzz"));
    // Without a match Return must not fall back to "None", which is still on top of the list.
    QTest::keyClick(instrumentMenu->searchField(), Qt::Key_Return);
    EXPECT_TRUE(instrumentMenu->isOpen());
    EXPECT_EQ(instrumentMenu->searchField()->text(), QStringLiteral("zzz"));
    EXPECT_TRUE(chosen.isEmpty());

    instrumentMenu->searchField()->clear();
    // Return follows the clearing with no events processed in between, so the first match must be
    // up to date as soon as the text changes. It is Drums, the first real instrument, not "None".
    QTest::keyClick(instrumentMenu->searchField(), Qt::Key_Return);
    ASSERT_EQ(chosen.count(), 1);
    EXPECT_EQ(chosen.at(0).at(0).value<std::optional<QString>>(), QStringLiteral("Drums"));
    EXPECT_FALSE(instrumentMenu->isOpen());

    open(*instrumentMenu);
    type(*instrumentMenu, QStringLiteral("hat"));
    // Key_Enter is the key on the number pad and must act like Return.
    QTest::keyClick(instrumentMenu->searchField(), Qt::Key_Enter);
    ASSERT_EQ(chosen.count(), 2);
    EXPECT_EQ(chosen.at(1).at(0).value<std::optional<QString>>(), QStringLiteral("Hi-Hats"));
}

TEST_F(KitMenus, TheHighlightStartsOnTheFirstMatchMovesWithTheArrowsAndReturnChoosesIt) {
    QSignalSpy chosen(instrumentMenu, &TrackInstrumentMenu::instrumentChosen);
    // Processes events after each key, so that scrolling and repainting are done before the next
    // check.
    const auto press = [&](Qt::Key key) {
        QTest::keyClick(instrumentMenu->searchField(), key);
        QApplication::processEvents();
    };
    open(*instrumentMenu);
    // No label: "None" is marked, but Return would choose Drums, so the highlight is there.
    EXPECT_EQ(instrumentMenu->highlightedText(), "Drums");
    // A point in the row's padding, clear of the text, where only the row's fill shows.
    const QPoint inside(4, 4);
    for (const auto scheme : {ColorScheme::light, ColorScheme::dark}) {
        useScheme(scheme);
        EXPECT_TRUE(colorsClose(grabImage(*instrumentMenu->rowShowing("Drums")).pixelColor(inside),
                                kit::StudioPalette::accent.resolve(scheme)));
        EXPECT_FALSE(colorsClose(grabImage(*instrumentMenu->rowShowing("None")).pixelColor(inside),
                                 kit::StudioPalette::accent.resolve(scheme), 40));
    }
    // Back to the light scheme for the rest of the test.
    useScheme(ColorScheme::light);

    struct Step {
        Qt::Key key;
        const char* highlighted;
    };
    // Each step starts where the last one ended. The second Up on "None" shows that the highlight
    // stops at the top and does not wrap round to the last row.
    for (const auto& [key, highlighted] :
         {Step{Qt::Key_Down, "Bass"}, Step{Qt::Key_Down, "Electric Guitar"}, Step{Qt::Key_Up, "Bass"},
          Step{Qt::Key_Up, "Drums"}, Step{Qt::Key_Up, "None"}, Step{Qt::Key_Up, "None"}}) {
        press(key);
        EXPECT_EQ(instrumentMenu->highlightedText(), highlighted);
    }
    press(Qt::Key_Return);
    ASSERT_EQ(chosen.count(), 1);
    // "None" is reported as an empty optional, not as the text of its row.
    EXPECT_EQ(chosen.at(0).at(0).value<std::optional<QString>>(), std::nullopt) << "None, as highlighted";
    EXPECT_FALSE(instrumentMenu->isOpen());

    // Typing puts the highlight on the new first match; the last row scrolls into view.
    open(*instrumentMenu);
    type(*instrumentMenu, QStringLiteral("guitar"));
    EXPECT_EQ(instrumentMenu->highlightedText(), "Electric Guitar");
    press(Qt::Key_Down);
    press(Qt::Key_Return);
    ASSERT_EQ(chosen.count(), 2);
    EXPECT_EQ(chosen.at(1).at(0).value<std::optional<QString>>(), QStringLiteral("Acoustic Guitar"));

    open(*instrumentMenu);
    // Drums is the second of 21 rows, so 19 presses reach the last one. The other six show that
    // the highlight stops there.
    for (int step = 0; step < 25; ++step)
        press(Qt::Key_Down);
    EXPECT_EQ(instrumentMenu->highlightedText(), "FX / Texture");
    auto* scroll = instrumentMenu->popover()->findChild<QScrollArea*>();
    // The row's rectangle in the viewport's coordinates. The check below wants all of it inside,
    // so a row cut off at the edge fails.
    const QRect last(instrumentMenu->rowShowing("FX / Texture")->mapTo(scroll->viewport(), QPoint(0, 0)),
                     instrumentMenu->rowShowing("FX / Texture")->size());
    EXPECT_TRUE(scroll->viewport()->rect().contains(last));

    // Nothing to choose: no highlight, Return stays; an arrow reaches "None".
    type(*instrumentMenu, QStringLiteral("zzz"));
    EXPECT_EQ(instrumentMenu->highlightedText(), QString());
    press(Qt::Key_Return);
    EXPECT_TRUE(instrumentMenu->isOpen());
    // From no highlight at all, Down lands on "None", the one row that can still be chosen.
    press(Qt::Key_Down);
    EXPECT_EQ(instrumentMenu->highlightedText(), "None");
    instrumentMenu->popover()->close();
    // The callback closes the popover before opening it, because open() would otherwise click an
    // open menu shut. It returns the popover as the widget to picture.
    writePopupScreenshots(window, QStringLiteral("kit-instrument-menu-highlight"), [&]() -> QWidget* {
        instrumentMenu->popover()->close();
        open(*instrumentMenu);
        press(Qt::Key_Down);
        return instrumentMenu->popover();
    });
    instrumentMenu->popover()->close();

    // The genre menu: the first partial match, not the typed genre above it, until Up reaches that.
    QSignalSpy genre(genreMenu, &GenreMenu::genreChosen);
    open(*genreMenu);
    type(*genreMenu, QStringLiteral("ho"));
    // The typed genre is the first row, but the highlight starts one below it, on a genre from the
    // list.
    EXPECT_EQ(genreMenu->highlightedText(), "Hip-Hop");
    QTest::keyClick(genreMenu->searchField(), Qt::Key_Up);
    EXPECT_EQ(genreMenu->highlightedText(), QStringLiteral("Use “ho”"));
    QTest::keyClick(genreMenu->searchField(), Qt::Key_Return);
    ASSERT_EQ(genre.count(), 1);
    // The signal carries the bare genre, without the "Use" and the quotation marks of its row.
    EXPECT_EQ(genre.at(0).at(0).toString(), "ho");
}

TEST_F(KitMenus, EveryOpeningStartsEmptyAndFocusedAndEscapeClosesWithoutChoosing) {
    QSignalSpy chosen(instrumentMenu, &TrackInstrumentMenu::instrumentChosen);
    open(*instrumentMenu);
    EXPECT_TRUE(instrumentMenu->searchField()->hasFocus());
    // Leaves a narrowed list behind, so the second opening has something to forget.
    type(*instrumentMenu, QStringLiteral("pia"));
    QTest::keyClick(instrumentMenu->searchField(), Qt::Key_Escape);
    EXPECT_FALSE(instrumentMenu->isOpen());
    EXPECT_TRUE(chosen.isEmpty());

    open(*instrumentMenu);
    EXPECT_TRUE(instrumentMenu->searchField()->text().isEmpty());
    EXPECT_TRUE(instrumentMenu->searchField()->hasFocus());
    // All 20 instruments and "None": the filter is gone along with the text.
    EXPECT_EQ(instrumentMenu->shownTexts().size(), 21);
}

TEST_F(KitMenus, PressingThePillWhileOpenClosesItWithoutChoosingAndAClickOutsideCloses) {
    QSignalSpy chosen(instrumentMenu, &TrackInstrumentMenu::instrumentChosen);
    open(*instrumentMenu);
    // The click goes in by the window, not straight to the pill as in open(). It has to close the
    // popover without the same click opening it again.
    clickThroughWindow(*instrumentMenu, instrumentMenu->rect().center());
    EXPECT_FALSE(instrumentMenu->isOpen());

    open(*instrumentMenu);
    // Four pixels from the window's lower right corner, away from both pills.
    clickThroughWindow(window, {window.width() - 4, window.height() - 4});
    EXPECT_FALSE(instrumentMenu->isOpen());
    EXPECT_TRUE(chosen.isEmpty());
}

TEST_F(KitMenus, ClickingARowReportsItEvenWhenAlreadyChosenAndMarksFollowTheOwnersValue) {
    QSignalSpy chosen(instrumentMenu, &TrackInstrumentMenu::instrumentChosen);
    // Bass is already the value, so the click below would go unreported if the menu only announced
    // changes.
    instrumentMenu->setInstrument(QStringLiteral("Bass"));
    open(*instrumentMenu);
    auto* bass = instrumentMenu->rowShowing(QStringLiteral("Bass"));
    ASSERT_NE(bass, nullptr);
    // The whole row is the target, its padding included.
    clickThroughWindow(*bass, {bass->width() - 3, 2});
    ASSERT_EQ(chosen.count(), 1);
    EXPECT_EQ(chosen.at(0).at(0).value<std::optional<QString>>(), QStringLiteral("Bass"));
    EXPECT_FALSE(instrumentMenu->isOpen());

    open(*instrumentMenu);
    // The row is looked up again after reopening and not kept from the first opening.
    clickThroughWindow(*instrumentMenu->rowShowing(QStringLiteral("None")), {10, 10});
    ASSERT_EQ(chosen.count(), 2);
    EXPECT_EQ(chosen.at(1).at(0).value<std::optional<QString>>(), std::nullopt);
}

TEST_F(KitMenus, OnlyTheExactValueIsMarkedAndTheTriggerShowsTheValueAsGiven) {
    struct Case {
        std::optional<QString> instrument;
        QString trigger;
        const char* markedRow;  // null: none
    };
    // A value that differs only in case, like "drums", marks no row, nor does one that is not in
    // the list. Neither is corrected or refused.
    const Case cases[] = {
        {std::nullopt, "Instrument", "None"},
        {QStringLiteral("Piano"), "Piano", "Piano"},
        {QStringLiteral("drums"), "drums", nullptr},
        {QStringLiteral("Theremin"), "Theremin", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.trigger.toStdString());
        instrumentMenu->setInstrument(c.instrument);
        open(*instrumentMenu);
        auto* popover = instrumentMenu->popover();
        // One picture of the whole popover serves all rows, so each row's point is mapped into the
        // popover's coordinates.
        const auto image = grabImage(*popover);
        for (const auto& text : instrumentMenu->shownTexts()) {
            auto* row = instrumentMenu->rowShowing(text);
            // Rows scrolled out of the list's 200 px are not drawn.
            if (!row->visibleRegion().contains(QPoint(3, 3)))
                continue;
            // A marked row carries the accent tint at its left padding and a checkmark at its right; the
            // keyboard's row, the first match, is filled with the accent whether marked or not.
            const auto tint = image.pixelColor(row->mapTo(popover, QPoint(3, 3)));
            // With an empty search the first match is Drums in every case. Its accent fill would
            // hide a mark, so it is checked apart and left out of the comparison below.
            if (text == instrumentMenu->highlightedText()) {
                EXPECT_EQ(text, "Drums");
                EXPECT_TRUE(colorsClose(tint, kit::StudioPalette::accent.light));
                continue;
            }
            // The null check comes first, so a case without a marked row never builds a string
            // from the null pointer.
            const auto marked = c.markedRow && text == QLatin1String(c.markedRow);
            // 0xFBF8F3 is the plain colour of an unmarked row in the light scheme; a different
            // colour here counts as a mark.
            EXPECT_EQ(tint != QColor(0xFBF8F3), marked)
                << text.toStdString() << " " << tint.name().toStdString();
        }
        instrumentMenu->popover()->close();
        // The accessible name keeps saying what the menu is for, whatever value is set.
        EXPECT_EQ(instrumentMenu->accessibleName(), QStringLiteral("Instrument"));
    }
}

TEST_F(KitMenus, APillShowsItsWholeLabelAtItsNaturalWidthAndEndsItInAnEllipsisWhenNarrower) {
    auto labels = TrackInstrumentMenu::instrumentOptions();
    // One label longer than the built-in ones, since the value may be free text.
    labels.append(QStringLiteral("Vintage Analog Polysynth Pad Layer"));
    for (const auto& label : labels) {
        SCOPED_TRACE(label.toStdString());
        instrumentMenu->setInstrument(label);
        instrumentMenu->resize(instrumentMenu->sizeHint());
        EXPECT_EQ(instrumentMenu->shownLabel(), label);
        // Twelve pixels less than the label needs, enough to force shortening even for the
        // shortest names.
        instrumentMenu->resize(instrumentMenu->sizeHint().width() - 12, instrumentMenu->height());
        const auto shortened = instrumentMenu->shownLabel();
        EXPECT_TRUE(shortened.endsWith(QChar(0x2026))) << shortened.toStdString();
        // The ellipsis is one character, so the result may be as long as the label but no longer.
        // "Bass" has four, which leaves at most three letters and the ellipsis.
        EXPECT_LT(shortened.size(), label.size() + 1);
    }
    // No narrower than an ellipsis and the chevron, so the pill never shrinks to nothing.
    EXPECT_GE(instrumentMenu->minimumSizeHint().width(), 28);
}

TEST_F(KitMenus, GenreSearchOffersTheTypedGenreFirstAndReturnPrefersAnExactThenAPartialMatch) {
    // onReturn is the genre that Return should report, or nullopt when it should do nothing.
    struct Case {
        const char* typed;
        QStringList shown;
        std::optional<QString> onReturn;
    };
    // An exact match ignores case, drops the "Use" row and gives the list's own spelling, so "edm"
    // becomes "EDM". With no match the typed text itself is chosen. For "ho" both partial matches
    // appear, and Return takes Hip-Hop before the typed text. Blanks alone count as no search: the
    // full list shows and Return does nothing.
    const Case cases[] = {
        {"edm", {"EDM"}, QStringLiteral("EDM")},
        {"lo-fi", {"Use \u201Clo-fi\u201D"}, QStringLiteral("lo-fi")},
        {"  ho ", {"Use \u201Cho\u201D", "Hip-Hop", "House"}, QStringLiteral("Hip-Hop")},
        {"drum & BASS", {"Drum & Bass"}, QStringLiteral("Drum & Bass")},
        {"   ", GenreMenu::genreOptions(), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        // A new spy for each case, so its count starts at zero.
        QSignalSpy chosen(genreMenu, &GenreMenu::genreChosen);
        open(*genreMenu);
        type(*genreMenu, QString::fromUtf8(c.typed));
        EXPECT_EQ(genreMenu->shownTexts(), c.shown);
        QTest::keyClick(genreMenu->searchField(), Qt::Key_Return);
        if (c.onReturn) {
            ASSERT_EQ(chosen.count(), 1);
            EXPECT_EQ(chosen.at(0).at(0).toString(), *c.onReturn);
            EXPECT_FALSE(genreMenu->isOpen());
        } else {
            EXPECT_TRUE(chosen.isEmpty());
            EXPECT_TRUE(genreMenu->isOpen());
            // Return left the menu open, and the next case's open() would only close it.
            genreMenu->popover()->close();
        }
    }
    EXPECT_EQ(GenreMenu::genreOptions().size(), 24);
}

TEST_F(KitMenus, ClickingTheTypedGenreRowTakesItAsTypedAndAFreeGenreMarksNoRow) {
    QSignalSpy chosen(genreMenu, &GenreMenu::genreChosen);
    open(*genreMenu);
    type(*genreMenu, QStringLiteral(" ho "));
    // Clicking the row takes "ho" itself, where Return would have taken Hip-Hop. The blanks around
    // it are gone.
    clickThroughWindow(*genreMenu->rowShowing(QStringLiteral("Use \u201Cho\u201D")), {20, 8});
    ASSERT_EQ(chosen.count(), 1);
    EXPECT_EQ(chosen.at(0).at(0).toString(), QStringLiteral("ho"));

    genreMenu->setGenre(QStringLiteral("ho"));
    open(*genreMenu);
    const auto image = grabImage(*genreMenu->popover());
    for (const auto& text : genreMenu->shownTexts()) {
        const auto* row = genreMenu->rowShowing(text);
        if (!row->visibleRegion().contains(QPoint(3, 3)))
            continue;
        // No row is skipped for a highlight as in the instrument menu: with an empty search this
        // menu fills none, in line with Return doing nothing then.
        EXPECT_TRUE(
            colorsClose(image.pixelColor(row->mapTo(genreMenu->popover(), QPoint(3, 3))), QColor(0xFBF8F3)))
            << text.toStdString();
    }
    EXPECT_EQ(genreMenu->shownTexts(), GenreMenu::genreOptions());
}

TEST_F(KitMenus, TheListScrollsPastTwoHundredPixelsAndShrinksToShortLists) {
    open(*genreMenu);
    auto* scroll = genreMenu->popover()->findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    EXPECT_EQ(scroll->height(), 200);
    // Taken before typing, as the popover's full height to compare with.
    const auto openHeight = genreMenu->popover()->height();
    type(*genreMenu, QStringLiteral("edm"));
    QApplication::processEvents();
    // A single row is left, so the list must give up most of its 200 px.
    EXPECT_LT(scroll->height(), 60);
    EXPECT_LT(genreMenu->popover()->height(), openHeight);
    // Search field, 8 px gap and at most 200 px of list, inside 10 px of padding.
    EXPECT_LE(openHeight, 10 + genreMenu->searchField()->parentWidget()->height() + 8 + 200 + 10);
}

TEST_F(KitMenus, ScreenshotsOfTheTriggersAndOpenPopovers) {
    instrumentMenu->setInstrument(QStringLiteral("Synth Pad"));
    writeScreenshots(window, QStringLiteral("kit-menu-triggers"));
    open(*instrumentMenu);
    writeScreenshots(*instrumentMenu->popover(), QStringLiteral("kit-instrument-menu-open"));
    // Closed before the genre menu opens, so only one popover is up at a time.
    instrumentMenu->popover()->close();
    open(*genreMenu);
    // Pictures the typed genre's row together with the two matches below it.
    type(*genreMenu, QStringLiteral("ho"));
    writeScreenshots(*genreMenu->popover(), QStringLiteral("kit-genre-menu-search"));
}

}  // namespace
}  // namespace velmo::views::track::test
