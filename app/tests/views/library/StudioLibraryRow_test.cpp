// One library card: what it shows for each download state, which actions it offers and reports, the Load
// menu's tracks, the prompt popover, the playhead and the card's outline in both schemes.

#include "views/library/StudioLibraryRow.h"

#include "LibraryTestSupport.h"
#include "views/kit/ClampedLabel.h"
#include "views/kit/Popover.h"
#include "views/kit/StudioButton.h"
#include "views/kit/StudioMenu.h"
#include "views/kit/StudioPalette.h"
#include "views/library/LibraryWaveform.h"
#include "views/library/LoadMenu.h"
#include "views/library/PreviewPlayhead.h"
#include "views/track/WaveformStarButton.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>

namespace velmo::views::library::test {
namespace {

using kit::StudioPalette;
using velmo::library::AudioLibraryRow;
using velmo::library::AudioPreviewProgress;
using velmo::test::screens::clickThroughWindow;
using velmo::test::screens::colorsClose;
using velmo::test::screens::grabImage;
using velmo::test::screens::movePointer;
using velmo::test::screens::showWindow;
using velmo::test::screens::windowCursor;

// Each test gets a fresh instance of this fixture, so nothing set on the card carries over to the
// next test. The card is driven from outside, through setRow, setLoadContext, setPlaying and the
// shared progress object, and then read back through its child widgets.
class LibraryRow : public ScreenTest {
protected:
    // The members are already built when this body runs, so the harness folder can be used for the
    // file. A real two second sine wave is written because the tests wait for the waveform to be
    // read from it.
    LibraryRow() {
        cachedFile = QUrl::fromLocalFile(harness.folder() + QStringLiteral("/cached.wav"));
        velmo::test::writeSineFile(cachedFile.toLocalFile(), 440.0, 2.0);
        card.resize(720, 150);
    }

    // The file and the failure flag are independent, so a row can carry both. No file means the
    // download has not arrived. The asset id stays "a1", so successive rows in a test describe the
    // same loop.
    AudioLibraryRow rowWith(std::optional<QUrl> file, bool failed = false) {
        AudioLibraryRow row;
        row.asset = libraryAsset(QStringLiteral("a1"));
        row.localURL = std::move(file);
        row.downloadFailed = failed;
        return row;
    }
    // The tests vary whether a context is present, not its numbers: passing nullopt instead of
    // this value stands for a loop whose tempo is unknown.
    static model::MusicContext context() {
        model::MusicContext music;
        music.bpm = 120;
        music.bars = 4;
        return music;
    }
    // A fatal assertion in a helper ends the helper and not the test that called it, so the caller
    // still runs its next line.
    void openLoadMenu() {
        clickThroughWindow(*card.loadMenu(), card.loadMenu()->rect().center());
        ASSERT_TRUE(card.loadMenu()->isOpen());
    }

    // The order of these members matters. The card is built from the harness's controller and the
    // address of the progress object, so both come before it, and reverse destruction takes the
    // card down first.
    velmo::test::PlaybackHarness harness;
    AudioPreviewProgress progress;
    StudioLibraryRow card{harness.controller(), &progress};
    QUrl cachedFile;
};

// One card walks through the cases in order, so each step also checks that the previous state is
// fully left. For example, the retry button shown by "failed" has to be gone again in "cached
// after a failure".
TEST_F(LibraryRow, EachDownloadStateOffersOnlyWhatWorks) {
    // The three booleans after the name are the inputs; everything from showsRetry on is what the
    // card should then show.
    struct Case {
        const char* name;
        bool cached;
        bool failed;
        bool context;
        bool showsRetry;
        bool showsPreparing;
        bool canPreview;
        bool canLoad;
        QString loadHelp;
        bool drags;
    };
    const QString preparing = QStringLiteral("Still preparing this loop’s audio.");
    const QString noTempo =
        QStringLiteral("This clip’s original tempo wasn’t recorded, so it can’t be placed on the bar grid.");
    const QString loadHelp = QStringLiteral("Load this loop into a mixer track");
    // A present file outweighs the failure flag: with cached and failed both true, retry is hidden
    // and preview, load and drag are all offered. A missing tempo takes away just the loading, so
    // that case keeps its preview and its drag but explains the disabled menu with a different
    // text.
    const Case cases[] = {
        {"downloading", false, false, true, false, true, false, false, preparing, false},
        {"failed", false, true, true, true, false, false, false, preparing, false},
        {"cached after a failure", true, true, true, false, false, true, true, loadHelp, true},
        {"cached without a tempo", true, false, false, false, false, true, false, noTempo, true},
        {"cached", true, false, true, false, false, true, true, loadHelp, true},
    };
    // The window has to be up before the checks, because isVisible() is false for a child whose
    // parent is not shown, whatever the row says.
    showWindow(card);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        card.setRow(rowWith(c.cached ? std::optional(cachedFile) : std::nullopt, c.failed));
        card.setLoadContext(c.context ? std::optional(context()) : std::nullopt);
        EXPECT_EQ(card.retryButton()->isVisible(), c.showsRetry);
        EXPECT_EQ(card.preparingIndicator()->isVisible(), c.showsPreparing);
        EXPECT_EQ(card.previewButton()->isEnabled(), c.canPreview);
        // The preview's help does not change with its enabled state.
        EXPECT_EQ(card.previewButton()->toolTip(), QStringLiteral("Preview this loop"));
        EXPECT_EQ(card.loadMenu()->isEnabled(), c.canLoad);
        EXPECT_EQ(card.loadMenu()->toolTip(), c.loadHelp);
        // The card's own tooltip goes with its ability to be dragged, so without a file it has to
        // be empty and not merely different.
        EXPECT_EQ(card.toolTip(),
                  c.drags ? QStringLiteral("Drag this loop into Ableton or Finder") : QString());
    }
    // The cached file's picture arrives off the GUI thread.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !card.waveform()->envelope().isEmpty(); }));
}

// The envelope is read on a worker thread and handed to the GUI thread, so the widget can be
// hidden between the two. This test forces that order.
TEST_F(LibraryRow, AWaveformHiddenBeforeItsEnvelopeArrivesDropsItAndLoadsAfreshWhenShownAgain) {
    showWindow(card);
    card.setRow(rowWith(cachedFile));
    // Hidden before the GUI thread could take the result in.
    card.waveform()->hide();
    // This blocks the GUI thread until the pool's work is done, without running its event loop, so
    // the finished result cannot have been taken in yet.
    QThreadPool::globalInstance()->waitForDone();
    // Running the event loop gives the late result its chance to arrive. Without this wait the
    // next check would pass simply because nothing had been delivered.
    QTest::qWait(50);
    EXPECT_TRUE(card.waveform()->envelope().isEmpty()) << "the late envelope is dropped";

    // The emptiness check follows directly, before the test runs the event loop again, so a new
    // result cannot slip in between. An envelope kept from the first appearance would show up
    // here.
    card.waveform()->show();
    EXPECT_TRUE(card.waveform()->envelope().isEmpty()) << "a new appearance starts empty";
    EXPECT_TRUE(QTest::qWaitFor([&] { return !card.waveform()->envelope().isEmpty(); }));
    // Starting or stopping the preview dims the picture without loading it again.
    const waveform::Envelope loaded = card.waveform()->envelope();
    card.setPlaying(true);
    // A reload would start from an empty envelope, as the new appearance above did, so equality
    // straight after the call shows that the picture was kept.
    EXPECT_EQ(card.waveform()->envelope(), loaded);
    EXPECT_FALSE(card.waveform()->isDimmed());
}

// dragFrom gives the dragged URLs, or nullopt when no drag began, which keeps "no drag" apart from
// a drag with an empty list.
TEST_F(LibraryRow, OnlyACachedCardDragsItsFileOut) {
    showWindow(card);
    // The press lands on the title label, a child of the card, so the drag has to start even when
    // the pointer is over the card's text.
    const QPoint onTitle = card.titleLabel()->mapTo(&card, QPoint(2, 2));
    card.setRow(rowWith(std::nullopt));
    EXPECT_EQ(dragFrom(card, onTitle), std::nullopt);
    // The failure flag is set on purpose: a row with a file can be dragged even if a download
    // failed.
    card.setRow(rowWith(cachedFile, true));
    EXPECT_EQ(dragFrom(card, onTitle), QList<QUrl>{cachedFile});
    EXPECT_TRUE(QFile::exists(cachedFile.toLocalFile())) << "a drag copies, never moves";
}

// The four spies run through the whole test and their counts add up, so a later check also proves
// that nothing extra was sent in between.
TEST_F(LibraryRow, EveryGestureReportsItsOneActionAndNothingElse) {
    QSignalSpy previews(&card, &StudioLibraryRow::previewToggled);
    QSignalSpy stars(&card, &StudioLibraryRow::starToggled);
    QSignalSpy retries(&card, &StudioLibraryRow::retryRequested);
    QSignalSpy loads(&card, &StudioLibraryRow::loadRequested);
    showWindow(card);

    card.setRow(rowWith(std::nullopt, true));
    clickThroughWindow(*card.retryButton(), card.retryButton()->rect().center());
    // A disabled preview does nothing.
    clickThroughWindow(*card.previewButton(), card.previewButton()->rect().center());
    EXPECT_EQ(retries.count(), 1);
    EXPECT_EQ(previews.count(), 0);

    // The same card now gets a file and a context, so preview and load are both enabled. The load
    // count must stay at zero because its menu is never clicked, not because it is disabled.
    card.setRow(rowWith(cachedFile));
    card.setLoadContext(context());
    clickThroughWindow(*card.previewButton(), card.previewButton()->rect().center());
    clickThroughWindow(*card.starButton(), card.starButton()->rect().center());
    EXPECT_EQ(previews.count(), 1);
    EXPECT_EQ(stars.count(), 1);
    // This is still the one retry from the failed row above; the preview and star clicks must not
    // add to it.
    EXPECT_EQ(retries.count(), 1);
    EXPECT_EQ(loads.count(), 0);
    // The card never flips the star itself.
    EXPECT_FALSE(card.starButton()->isStarred());
    // The row still says the clip is not starred, so the help keeps offering to star it. A changed
    // star has to come in through a new row.
    EXPECT_EQ(card.starButton()->toolTip(), QStringLiteral("Star this clip"));
}

TEST_F(LibraryRow, TheStarSitsInTheWaveformsCornerAndFillsInTheAccentOfEachScheme) {
    AudioLibraryRow row = rowWith(cachedFile);
    card.setRow(row);
    showWindow(card);
    track::WaveformStarButton& star = *card.starButton();
    // Inset 6 from the waveform's trailing and bottom edges, clear of the download overlay.
    const QRect block = card.waveform()->geometry();
    // geometry() is relative to the parent widget, so the comparison relies on star and waveform
    // sharing the same coordinates. QRect::right() is the last pixel inside the rectangle on both
    // sides, so the difference is exactly the inset: a block ending at 400 puts the star's edge at
    // 394.
    EXPECT_EQ(star.geometry().right(), block.right() - 6);
    EXPECT_EQ(star.geometry().bottom(), block.bottom() - 6);
    EXPECT_EQ(star.symbol(), QStringLiteral("star"));

    row.asset.starred = true;
    card.setRow(row);
    EXPECT_EQ(star.symbol(), QStringLiteral("star.fill"));
    EXPECT_EQ(star.toolTip(), QStringLiteral("Unstar this clip"));
    for (const auto scheme : {platform::ColorScheme::light, platform::ColorScheme::dark}) {
        SCOPED_TRACE(scheme == platform::ColorScheme::dark ? "dark" : "light");
        // The scheme changes while the card is on screen, so the star has to repaint in the new
        // accent without a new row.
        useScheme(scheme);
        // The middle of the filled star is drawn in the scheme's accent.
        EXPECT_TRUE(colorsClose(grabImage(star).pixelColor(star.rect().center()),
                                StudioPalette::accent.resolve(scheme), 12));
    }
}

// Melody's own label replaces its numbered name, while the other items are numbered by position.
// That is why the third item reads "Rhodes" and the fourth is still "Track 4".
TEST_F(LibraryRow, TheLoadMenuNamesTheTracksAndDisablesOnlyBusyOnes) {
    // Melody generating, bass failed, texture without any state: only melody is busy.
    harness.controller().setInstrumentLabel(QStringLiteral("Rhodes"), model::TrackID::melody);
    harness.controller().updateTrack(model::TrackID::melody, [](model::TrackState& state) {
        state.status = model::GenerationStatus::generating();
    });
    harness.controller().updateTrack(model::TrackID::bass, [](model::TrackState& state) {
        state.status = model::GenerationStatus::failed(QStringLiteral("No."));
    });
    // Removing the entry leaves a track with no state at all. The menu must still list it, and
    // count it as free.
    harness.controller().updateSession(
        [](model::MixerSession& session) { session.tracks.remove(model::TrackID::texture); });
    QSignalSpy loads(&card, &StudioLibraryRow::loadRequested);
    card.setRow(rowWith(cachedFile));
    card.setLoadContext(context());
    showWindow(card);

    openLoadMenu();
    // The QPointer becomes null if the menu is destroyed, so closing it cannot leave a dangling
    // pointer here. After reopening, the test asks the card for the menu again.
    QPointer<kit::StudioMenu> menu = card.loadMenu()->menu();
    const auto items = menu->actions();
    // The checks below index into the items, so a wrong count has to stop the test here.
    ASSERT_EQ(items.size(), 4);
    QStringList labels;
    QList<bool> enabled;
    for (QAction* item : items) {
        labels.append(item->text());
        enabled.append(item->isEnabled());
    }
    EXPECT_EQ(labels, (QStringList{QStringLiteral("Track 1"), QStringLiteral("Track 2"),
                                   QStringLiteral("Rhodes"), QStringLiteral("Track 4")}));
    // The positions match the labels above: index 2 is melody, which is generating, and index 1 is
    // bass, whose failed status does not block a new load.
    EXPECT_EQ(enabled, (QList<bool>{true, true, false, true}));
    // The screenshots show the row as a user sees it once its waveform has been read.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !card.waveform()->envelope().isEmpty(); }));
    velmo::test::screens::writePopupScreenshots(card, QStringLiteral("library-load-menu"),
                                                [&] { return menu; });

    // A click on the busy track does nothing; a click on bass loads into bass and closes the menu.
    clickThroughWindow(*menu, menu->actionGeometry(items[2]).center());
    // The menu also has to stay open after the click on the disabled item, because the next click
    // goes to the same menu.
    EXPECT_EQ(loads.count(), 0);
    clickThroughWindow(*menu, menu->actionGeometry(items[1]).center());
    ASSERT_EQ(loads.count(), 1);
    EXPECT_EQ(loads.at(0).at(0).value<model::TrackID>(), model::TrackID::bass);
    // One turn of the event loop lets the menu finish closing after the click has been handled.
    QTest::qWait(1);
    EXPECT_FALSE(card.loadMenu()->isOpen());

    // The items follow the controller: the melody track finishing frees its item.
    openLoadMenu();
    // The menu is open during this update and the item is read straight afterwards with no wait,
    // so the change has to be visible by the time the call returns.
    harness.controller().updateTrack(model::TrackID::melody, [](model::TrackState& state) {
        state.status = model::GenerationStatus::idle();
    });
    EXPECT_TRUE(card.loadMenu()->menu()->actions().at(2)->isEnabled());
}

TEST_F(LibraryRow, TheKeyboardReachesEveryControlAndOpensTheLoadMenuAndThePromptInsideTheWindow) {
    AudioLibraryRow row = rowWith(cachedFile);
    // A final prompt is needed for the prompt button to be shown, and a hidden button would drop
    // out of the Tab order.
    row.asset.finalPrompt =
        QStringLiteral("dusty breakbeat, vinyl crackle, 90 BPM, warm tape saturation, no vocals");
    card.setRow(row);
    card.setLoadContext(context());
    // The card fills a window whose right edge its column of controls meets (the test screen is 800 wide).
    card.resize(780, 300);
    showWindow(card);
    // Keyboard focus belongs to the active window, so without this focusWidget() could be null and
    // the list of stops would be meaningless.
    QApplication::setActiveWindow(&card);
    // A popup's geometry is in screen coordinates, so the card's rectangle is mapped to the screen
    // before the two are compared.
    const QRect inside(card.mapToGlobal(QPoint(0, 0)), card.size());
    // Keys go to the open popup if there is one, otherwise to the card's window. Sending them to
    // the window handle, not to a chosen widget, leaves it to Qt to find the focused control.
    const auto press = [&](Qt::Key key) {
        QWidget* popup = QApplication::activePopupWidget();
        QTest::keyClick(popup ? popup->windowHandle() : card.windowHandle(), key);
        QApplication::processEvents();
    };
    // Tab goes through the card's controls in reading order: the star on the waveform, then the column.
    QList<QWidget*> stops;
    card.starButton()->setFocus(Qt::TabFocusReason);
    // The focused widget is recorded before each Tab, so the star is the first entry, and the
    // fourth Tab moves on from the last stop without being recorded.
    for (int step = 0; step < 4; ++step) {
        stops << QApplication::focusWidget();
        press(Qt::Key_Tab);
    }
    EXPECT_EQ(stops, (QList<QWidget*>{card.starButton(), card.previewButton(), card.loadMenu(),
                                      card.promptInfoButton()}));
    for (QWidget* stop : stops) {
        // Each shows the accent ring while the keyboard has it, and none once the focus has gone.
        stop->setFocus(Qt::TabFocusReason);
        const QImage ringed = grabImage(card);
        stop->clearFocus();
        const QImage plain = grabImage(card);
        // The ring may be drawn just outside the control, so the compared area reaches two pixels
        // beyond it on each side.
        const QRect area = QRect(stop->mapTo(&card, QPoint(0, 0)), stop->size()).adjusted(-2, -2, 2, 2);
        EXPECT_GE(velmo::test::screens::ringPixels(plain, ringed, area, platform::ColorScheme::light), 12)
            << stop->metaObject()->className();
    }
    // Return opens the Load menu and the prompt popover, inside the window; Escape gives the focus back.
    card.loadMenu()->setFocus(Qt::TabFocusReason);
    press(Qt::Key_Return);
    ASSERT_TRUE(card.loadMenu()->isOpen());
    EXPECT_TRUE(inside.contains(card.loadMenu()->menu()->geometry()));
    press(Qt::Key_Escape);
    EXPECT_FALSE(card.loadMenu()->isOpen());
    EXPECT_EQ(QApplication::focusWidget(), card.loadMenu());
    card.promptInfoButton()->setFocus(Qt::TabFocusReason);
    press(Qt::Key_Return);
    // The null check has to be fatal, since the following lines dereference the popover.
    ASSERT_NE(card.promptPopover(), nullptr);
    ASSERT_TRUE(card.promptPopover()->isOpen());
    EXPECT_TRUE(inside.contains(card.promptPopover()->geometry()));
    press(Qt::Key_Escape);
    EXPECT_EQ(QApplication::focusWidget(), card.promptInfoButton());
}

TEST_F(LibraryRow, PointerShowsTheHandOnlyOverAnEnabledLoadMenu) {
    card.setRow(rowWith(cachedFile));
    showWindow(card);
    const QPoint menuCentre = card.loadMenu()->mapTo(&card, card.loadMenu()->rect().center());
    for (const bool hasContext : {false, true}) {
        SCOPED_TRACE(hasContext);
        card.setLoadContext(hasContext ? std::optional(context()) : std::nullopt);
        // The pointer first leaves for a corner so that the next move enters the menu afresh in
        // each round. Otherwise the second round would start with the pointer already resting on
        // it.
        movePointer(card, {4, 4});
        movePointer(card, menuCentre);
        EXPECT_EQ(windowCursor(card), hasContext ? Qt::PointingHandCursor : Qt::ArrowCursor);
    }
}

// The row has two separate prompts: the label and its tooltip follow asset.prompt, while the
// button and its popover follow asset.finalPrompt. The test sets one without the other in both
// directions.
TEST_F(LibraryRow, ThePromptButtonShowsWhatTheModelReceived) {
    AudioLibraryRow row = rowWith(cachedFile);
    showWindow(card);
    card.setRow(row);
    EXPECT_FALSE(card.promptInfoButton()->isVisible()) << "no final prompt, no button";
    EXPECT_EQ(card.promptLabel()->text(), QStringLiteral("Dusty breakbeat a1"));
    EXPECT_EQ(card.promptLabel()->toolTip(), QStringLiteral("Dusty breakbeat a1"));

    row.asset.finalPrompt = QStringLiteral("A dusty breakbeat at 120 BPM, vinyl crackle");
    // With no prompt the label falls back to a dash and its tooltip is empty, so hovering does not
    // repeat the dash. The button still appears because it depends on the final prompt.
    row.asset.prompt.reset();
    card.setRow(row);
    EXPECT_EQ(card.promptLabel()->text(), QStringLiteral("—"));
    EXPECT_EQ(card.promptLabel()->toolTip(), QString());
    ASSERT_TRUE(card.promptInfoButton()->isVisible());
    EXPECT_EQ(card.promptInfoButton()->toolTip(), QStringLiteral("View the prompt Stable Audio 3 received"));
    EXPECT_EQ(card.promptInfoButton()->accessibleName(), QStringLiteral("View the augmented prompt"));

    clickThroughWindow(*card.promptInfoButton(), card.promptInfoButton()->rect().center());
    ASSERT_TRUE(card.promptPopover() && card.promptPopover()->isOpen());
    QStringList texts;
    for (QLabel* label : card.promptPopover()->findChildren<QLabel*>())
        texts.append(label->text());
    // The comparison also fixes the order of the labels, heading first and prompt second, which
    // the indexes in the colour checks below rely on.
    EXPECT_EQ(texts, (QStringList{QStringLiteral("Prompt sent to Stable Audio 3"), *row.asset.finalPrompt}));
    velmo::test::screens::writeScreenshots(*card.promptPopover(), QStringLiteral("library-prompt-popover"));
    // The open popover's lines follow a change of scheme (the light ink would vanish on the dark surface).
    for (const auto scheme : {platform::ColorScheme::dark, platform::ColorScheme::light}) {
        useScheme(scheme);
        // The labels are looked up again for each scheme, so the check does not depend on the
        // popover keeping the same label objects.
        const QList<QLabel*> lines = card.promptPopover()->findChildren<QLabel*>();
        EXPECT_EQ(lines[0]->palette().color(QPalette::WindowText),
                  StudioPalette::secondaryText.resolve(scheme));
        EXPECT_EQ(lines[1]->palette().color(QPalette::WindowText),
                  StudioPalette::primaryText.resolve(scheme));
    }
    QTest::keyClick(card.promptPopover(), Qt::Key_Escape);
    // Either outcome counts as closed: the popover may be gone, or still exist without being open.
    EXPECT_FALSE(card.promptPopover() && card.promptPopover()->isOpen());
}

TEST_F(LibraryRow, ALongPromptShowsItsFirstTwoLinesWholeAndEndsTheSecondWithAnEllipsis) {
    AudioLibraryRow row = rowWith(cachedFile);
    // The line break inside the text is deliberate. A prompt that brings its own break must still
    // end up as two lines.
    row.asset.prompt = QStringLiteral(
        "Slow lo-fi hip hop groove with a lazy swung kick and a soft rim click, dusty vinyl crackle, a warm "
        "Rhodes chord stab on every other bar,\na round sub bass that follows the root, tape wow and "
        "flutter, and a distant rain ambience fading in and out under everything");
    card.setRow(row);
    showWindow(card);
    kit::ClampedLabel& prompt = *card.promptLabel();
    // The expected sizes come from the label's own font, so the checks do not depend on which font
    // the machine provides.
    const QFontMetrics metrics(prompt.font());
    // The narrower width comes second, so the lines have to be worked out again from the full
    // prompt after a resize. The text already shortened for 720 would not do.
    for (const int width : {720, 480}) {
        SCOPED_TRACE(width);
        card.resize(width, card.height());
        QApplication::processEvents();
        // The label puts its wrapped lines into text() with a line break between them, so the
        // split counts the lines as they are shown.
        const QStringList lines = prompt.text().split(u'\n');
        ASSERT_EQ(lines.size(), 2) << prompt.text().toStdString();
        EXPECT_TRUE(row.asset.prompt->startsWith(lines[0])) << "the first line is the prompt's start";
        EXPECT_TRUE(lines[1].endsWith(u'…'));
        for (const QString& line : lines)
            EXPECT_LE(metrics.horizontalAdvance(line), prompt.contentsRect().width()) << line.toStdString();
        // Both lines are inside the label, neither cut at its top or bottom.
        EXPECT_GE(prompt.height(), 2 * metrics.lineSpacing());
        // The two bounds allow a little padding but no third line: with a line spacing of 16,
        // heights from 32 to 47 pass.
        EXPECT_LT(prompt.height(), 3 * metrics.lineSpacing());
    }
    EXPECT_EQ(prompt.toolTip(), *row.asset.prompt) << "the whole prompt is one hover away";

    // A short prompt takes one line.
    row.asset.prompt = QStringLiteral("Dusty breakbeat");
    card.setRow(row);
    // The label's new height comes from the layout, which needs the event loop to run before the
    // height is read.
    QApplication::processEvents();
    EXPECT_EQ(prompt.text(), QStringLiteral("Dusty breakbeat"));
    EXPECT_LT(prompt.height(), 2 * metrics.lineSpacing());
}

TEST_F(LibraryRow, TheGatewaysTextsShowAsTheyAreMarkupIncluded) {
    // Rendered as markup, each of these would be a large heading; as text, each is one line.
    AudioLibraryRow row = rowWith(cachedFile);
    row.asset.operationType = QStringLiteral("<h1>loop_import</h1>");
    row.asset.model = QStringLiteral("<h1>lyra</h1>");
    row.asset.prompt = QStringLiteral("<h1>drums</h1>");
    row.asset.finalPrompt = QStringLiteral("<h1>dusty</h1><img src=x>");
    card.setRow(row);
    showWindow(card);
    clickThroughWindow(*card.promptInfoButton(), card.promptInfoButton()->rect().center());
    ASSERT_TRUE(card.promptPopover() && card.promptPopover()->isOpen());
    const QList<QLabel*> popoverLabels = card.promptPopover()->findChildren<QLabel*>();
    ASSERT_EQ(popoverLabels.size(), 2);

    // The first popover label is the fixed heading, so the gateway's text is in the second. The
    // details label carries more after the model name, which is why the texts are compared by
    // their start.
    const std::pair<QLabel*, QString> shown[] = {
        {card.titleLabel(), row.asset.operationType},
        {card.detailsLabel(), QStringLiteral("<h1>lyra</h1> · ")},
        {card.promptLabel(), *row.asset.prompt},
        {popoverLabels[1], *row.asset.finalPrompt},
    };
    for (const auto& [label, text] : shown) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_TRUE(label->text().startsWith(text));
        // The height the text asks for at the label's width.
        const int height =
            label->wordWrap() ? label->heightForWidth(label->width()) : label->sizeHint().height();
        // The limit is one and a half lines, which one plain line stays under: a spacing of 16
        // gives 24. Multiplying before dividing keeps the integer rounding small, so 17 gives 25.
        EXPECT_LT(height, QFontMetrics(label->font()).lineSpacing() * 3 / 2);
    }
    QTest::keyClick(card.promptPopover(), Qt::Key_Escape);
}

TEST_F(LibraryRow, APlayingCardHighlightsItsOutlineAndMovesItsPlayhead) {
    card.setRow(rowWith(cachedFile));
    showWindow(card);
    for (const auto scheme : {platform::ColorScheme::light, platform::ColorScheme::dark}) {
        SCOPED_TRACE(scheme == platform::ColorScheme::dark ? "dark" : "light");
        useScheme(scheme);
        // In the second round the card is still playing from the first, so this also checks that
        // stopping brings back the plain outline, hides the playhead and restores the preview
        // help.
        card.setPlaying(false);
        const QColor card_ = StudioPalette::card.resolve(scheme);
        // The outline runs along the top edge, past the rounded corner.
        const QPoint outline(card.width() / 2, 0);
        // The border colour can be translucent, so the expected pixel is the border blended over
        // the card's fill, with a small tolerance for rounding.
        EXPECT_TRUE(colorsClose(grabImage(card).pixelColor(outline),
                                velmo::test::screens::composite(StudioPalette::border.resolve(scheme), card_),
                                3));
        EXPECT_FALSE(card.playhead()->isVisible());
        EXPECT_EQ(card.previewButton()->toolTip(), QStringLiteral("Preview this loop"));

        card.setPlaying(true);
        // A playing card's outline is the accent at half opacity over the same fill, so the
        // blended colour is compared, not the pure accent.
        EXPECT_TRUE(colorsClose(
            grabImage(card).pixelColor(outline),
            velmo::test::screens::composite(StudioPalette::accent.resolve(scheme, 0.5), card_), 3));
        EXPECT_EQ(card.previewButton()->toolTip(), QStringLiteral("Stop preview"));
        EXPECT_EQ(card.previewButton()->accessibleName(), QStringLiteral("Stop preview"));
        ASSERT_TRUE(card.playhead()->isVisible());
    }

    // The line sits at width × fraction from the block's leading edge.
    PreviewPlayhead& playhead = *card.playhead();
    // The loop above ends with the dark scheme, so the line is now drawn in the dark scheme's ink.
    // Reordering the schemes would break this.
    const QColor ink = StudioPalette::primaryText.resolve(platform::ColorScheme::dark);
    for (const double fraction : {0.0, 0.5}) {
        // The card was given this object's address when it was built, so updating it moves the
        // line without a call on the card.
        progress.update(fraction);
        // For a playhead 600 wide, 0.0 gives column 0 and 0.5 gives column 300. The pixel six
        // columns further right must differ, so a filled area would fail where a thin line passes.
        const int x = static_cast<int>(playhead.width() * fraction);
        const QImage image = grabImage(playhead);
        EXPECT_TRUE(colorsClose(image.pixelColor(x, playhead.height() / 2), ink)) << fraction;
        EXPECT_NE(image.pixelColor(x + 6, playhead.height() / 2), ink) << fraction;
    }
    card.setPlaying(false);
    EXPECT_FALSE(card.playhead()->isVisible());
}

}  // namespace
}  // namespace velmo::views::library::test
