// The studio page's sheets as a musician meets them: one place centred over the page at every opening, the
// window dimmed behind and deaf to clicks and keys, Escape through the window cancelling, an audition that
// is heard when it reads "Playing", and the card after Keep showing what a fresh clip's card shows.

#include "StudioPageFixture.h"

#include "views/kit/Sheet.h"
#include "views/kit/StudioButton.h"
#include "views/kit/StudioMenu.h"
#include "views/kit/StudioPalette.h"
#include "views/kit/WindowScrim.h"
#include "views/studio/StemSeparationPicker.h"
#include "views/studio/StemSlotRow.h"
#include "views/studio/StudioAuditionPicker.h"
#include "views/studio/StudioAuditionSlotRow.h"
#include "views/studio/StudioChannelCard.h"
#include "views/studio/StudioEditActions.h"
#include "views/studio/StudioGenerateControl.h"
#include "views/studio/StudioMixerView.h"
#include "views/studio/StudioPickerSheets.h"
#include "views/studio/StudioTransportShelf.h"
#include "views/track/VariantWaveform.h"
#include "views/track/WaveformClipMenu.h"

#include <QLabel>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QWindow>

namespace velmo::views::studio::test {
namespace {

using model::TrackID;
using velmo::test::screens::clickThroughWindow;
using velmo::test::screens::movePointer;
using velmo::test::screens::windowCursor;
using velmo::test::screens::writePopupScreenshots;

constexpr TrackID kDrums = TrackID::drums;

// What a card offers for its clip: each edit action as drawn, and the clip menu's items.
struct ActionLook {
    QString title;
    bool visible;
    bool enabled;
    qreal opacity;
    QString toolTip;
    friend bool operator==(const ActionLook&, const ActionLook&) = default;
};
struct CardOffer {
    QList<ActionLook> actions;
    bool clipMenuShown;
    QStringList clipMenuItems;
    friend bool operator==(const CardOffer&, const CardOffer&) = default;
};

void PrintTo(const CardOffer& offer, std::ostream* out) {
    for (const ActionLook& action : offer.actions)
        *out << action.title.toStdString() << (action.visible ? " shown" : " hidden")
             << (action.enabled ? " enabled " : " disabled ") << action.opacity << " \""
             << action.toolTip.toStdString() << "\"; ";
    *out << "clip menu " << (offer.clipMenuShown ? "shown:" : "hidden");
    for (const QString& item : offer.clipMenuItems)
        *out << " " << item.toStdString();
}

class StudioSheetsTest : public StudioPageTest {
protected:
    // The page is built first and put into its window afterwards, under a band standing for the shell's
    // tabs, as the studio shell does.
    StudioSheetsTest() {
        client().setCapabilities(false, true);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        tabs->setFixedHeight(kTabsHeight);
        layout->addWidget(tabs);
        layout->addWidget(page);
        window.resize(1100, 900 + kTabsHeight);
        showWindow(window);
        QApplication::setActiveWindow(&window);
    }

    StudioChannelCard* drumsCard() const { return page->cards()[0]; }
    kit::Sheet* auditionSheet() const { return page->sheets()->auditionSheet(); }
    kit::Sheet* stemSheet() const { return page->sheets()->stemSheet(); }
    StudioAuditionSlotRow* variationRow(int index) const {
        return page->sheets()->auditionPicker()->rows().value(index);
    }
    StemSlotRow* stemRow(model::StemPart stem) const {
        return stemRowOf(*page->sheets()->stemPicker(), stem);
    }

    // A 16 s clip generated for the drums through its card, as a user makes one.
    void generateDrums() {
        controller().updateTrack(kDrums, [](model::TrackState& state) { state.prompt = "dusty breakbeat"; });
        client().succeedWithSine(440.0);
        clickThroughWindow(*drumsCard()->generateControl()->generateButton(),
                           drumsCard()->generateControl()->generateButton()->rect().center());
        ASSERT_TRUE(harness.waitFor([&] { return track(kDrums).clip.has_value(); }));
        ASSERT_TRUE(harness.waitFor([&] { return controller().supportsStemSeparation(); }));
    }
    // Opens variations through the card's Variants and delivers four candidates.
    void openVariations() {
        const std::size_t before = client().streams().size();
        clickThroughWindow(*drumsCard()->editActions()->variantsButton(),
                           drumsCard()->editActions()->variantsButton()->rect().center());
        ASSERT_TRUE(harness.waitFor([&] { return client().streams().size() > before; }));
        ASSERT_TRUE(auditionSheet()->isVisible());
    }
    void deliverCandidates() {
        const std::size_t call = client().streams().size() - 1;
        for (int index = 0; index < 4; ++index)
            client().deliverSine(call, index, 660.0 + 220.0 * index);
    }
    void separate(model::StemPart stem, double frequency) {
        StudioPageTest::separate(*page->sheets()->stemPicker(), stem, frequency, 16.0);
    }

    // The card's offer, read from its widgets; the clip menu's items as a click opens it.
    CardOffer offerOf(StudioChannelCard& card) {
        CardOffer offer;
        StudioEditActions& actions = *card.editActions();
        for (kit::StudioButton* button : {actions.variantsButton(), actions.transformButton(),
                                          actions.sectionButton(), actions.separateButton()})
            offer.actions.append({button->text(), button->isVisibleTo(&card), button->isEnabled(),
                                  button->contentOpacity(), button->toolTip()});
        track::WaveformClipMenu& menu = *card.clipMenu();
        offer.clipMenuShown = menu.isVisibleTo(&card);
        if (offer.clipMenuShown) {
            clickThroughWindow(menu, menu.rect().center());
            EXPECT_TRUE(harness.waitFor([&] { return menu.menu()->isVisible(); }));
            for (const QAction* item : menu.menu()->actions())
                offer.clipMenuItems.append(item->text());
            menu.menu()->close();
            QApplication::processEvents();
        }
        return offer;
    }
    // What a card made afresh over the session as it is now offers.
    CardOffer freshCardOffer() {
        StudioChannelCard fresh(kDrums, controller(), true);
        fresh.resize(drumsCard()->size());
        showWindow(fresh);
        return offerOf(fresh);
    }

    // The sheet's place on the screen.
    static QRect placed(const kit::Sheet& sheet) { return QRect(sheet.pos(), sheet.size()); }
    QPoint pageCentre() const { return page->mapToGlobal(page->rect().center()); }

    static constexpr int kTabsHeight = 60;
    QWidget window;
    QWidget* tabs = new velmo::test::screens::Backdrop;
    StudioMixerView* page = new StudioMixerView(controller(), true, true);
};

TEST_F(StudioSheetsTest, AfterKeepTheCardOffersWhatAFreshClipsCardOffers) {
    generateDrums();
    // A section marked, so Edit section is offered too.
    controller().setSection(model::Trim{0.25, 0.5}, kDrums);
    const CardOffer fresh = offerOf(*drumsCard());
    ASSERT_TRUE(fresh.clipMenuShown);
    ASSERT_TRUE(fresh.actions[3].visible && fresh.actions[3].enabled) << "Separate";

    // A kept variation.
    openVariations();
    deliverCandidates();
    click(variationRow(1));
    click(page->sheets()->auditionPicker()->keepButton());
    ASSERT_FALSE(auditionSheet()->isVisible());
    ASSERT_EQ(track(kDrums).clip->serverAssetID, "candidate-0-1");
    EXPECT_EQ(offerOf(*drumsCard()), fresh);
    EXPECT_EQ(freshCardOffer(), fresh);

    // A kept variant of a section edit.
    const std::size_t before = client().streams().size();
    controller().editSection(kDrums, model::GenerationModel::elevenlabs, model::ElevenLabsStrength::balanced,
                             true, 0.5);
    ASSERT_TRUE(harness.waitFor([&] { return client().streams().size() > before; }));
    deliverCandidates();
    click(variationRow(2));
    click(page->sheets()->auditionPicker()->keepButton());
    ASSERT_EQ(track(kDrums).clip->serverAssetID, QStringLiteral("candidate-%1-2").arg(before));
    EXPECT_EQ(offerOf(*drumsCard()), fresh);
    EXPECT_EQ(freshCardOffer(), fresh);
    writeScreenshots(*drumsCard(), "studio-card-after-keep");
}

TEST_F(StudioSheetsTest, EachSheetStandsCentredOverThePageInOnePlaceWithTheWindowDimmedBehindIt) {
    generateDrums();
    QRect first;
    for (int opening = 0; opening < 2; ++opening) {
        SCOPED_TRACE(opening);
        openVariations();
        const QRect waiting = placed(*auditionSheet());
        EXPECT_LE((waiting.center() - pageCentre()).manhattanLength(), 2);
        // Rows turning ready leave the sheet where it stands.
        deliverCandidates();
        QApplication::processEvents();
        EXPECT_EQ(placed(*auditionSheet()), waiting);
        if (opening == 0)
            first = waiting;
        EXPECT_EQ(waiting, first) << "the same place at every opening";
        // Below the shelf's key, scale and Link controls.
        EXPECT_GT(waiting.top(), page->shelf()->mapToGlobal(QPoint(0, page->shelf()->height())).y());

        // The window behind is veiled from edge to edge while the sheet is up.
        kit::WindowScrim* scrim = auditionSheet()->scrim();
        ASSERT_NE(scrim, nullptr);
        EXPECT_TRUE(scrim->isVisible());
        EXPECT_EQ(scrim->geometry(), window.rect());
        // The band above the page, the canvas in the page's padding, and the card's body beside its title.
        const QPoint band(8, 8);
        const QPoint canvas = page->mapTo(&window, QPoint(8, 8));
        const QPoint cardBody =
            drumsCard()->mapTo(&window, drumsCard()->bodyRect().topLeft().toPoint() + QPoint(6, 6));
        for (const auto scheme : {platform::ColorScheme::light, platform::ColorScheme::dark}) {
            ScreenTest::useScheme(scheme);
            const QImage shown = grabImage(window);
            const QColor veil = kit::StudioPalette::scrim.resolve(scheme);
            EXPECT_TRUE(colorsClose(
                shown.pixelColor(band),
                velmo::test::screens::composite(veil, kit::StudioPalette::background.resolve(scheme)), 3));
            EXPECT_TRUE(colorsClose(
                shown.pixelColor(canvas),
                velmo::test::screens::composite(veil, kit::StudioPalette::background.resolve(scheme)), 3));
            EXPECT_TRUE(colorsClose(
                shown.pixelColor(cardBody),
                velmo::test::screens::composite(veil, kit::StudioPalette::card.resolve(scheme)), 3));
        }
        ScreenTest::useScheme(platform::ColorScheme::light);
        if (opening == 0)
            writePopupScreenshots(window, "studio-audition-sheet-over-page", [&] { return auditionSheet(); });
        click(page->sheets()->auditionPicker()->cancelButton());
        EXPECT_FALSE(auditionSheet()->isVisible());
        EXPECT_FALSE(scrim->isVisible());
    }

    // The stem sheet keeps one place too, while stems separate and from one opening to the next.
    QRect stems;
    for (int opening = 0; opening < 2; ++opening) {
        SCOPED_TRACE(opening);
        click(drumsCard()->editActions()->separateButton());
        ASSERT_TRUE(stemSheet()->isVisible());
        const QRect shown = placed(*stemSheet());
        EXPECT_LE((shown.center() - pageCentre()).manhattanLength(), 2);
        separate(model::StemPart::vocals, 880.0);
        QApplication::processEvents();
        EXPECT_EQ(placed(*stemSheet()), shown);
        if (opening == 0)
            stems = shown;
        EXPECT_EQ(shown, stems);
        EXPECT_TRUE(stemSheet()->scrim()->isVisible());
        if (opening == 0)
            writePopupScreenshots(window, "studio-stem-sheet-over-page", [&] { return stemSheet(); });
        click(page->sheets()->stemPicker()->cancelButton());
        EXPECT_FALSE(stemSheet()->scrim()->isVisible());
    }
}

TEST_F(StudioSheetsTest, BehindASheetPlayTakesNoClickNoKeyAndShowsNoPointingHand) {
    generateDrums();
    kit::StudioButton* play = page->shelf()->playButton();
    movePointer(*play, play->rect().center());
    ASSERT_EQ(windowCursor(*play), Qt::PointingHandCursor);
    openVariations();
    deliverCandidates();
    QApplication::setActiveWindow(auditionSheet());

    // Over the veil the arrow shows, and a click where Play stands reaches nothing.
    EXPECT_EQ(windowCursor(*play), Qt::ArrowCursor);
    clickThroughWindow(*play, play->rect().center());
    EXPECT_FALSE(controller().isPlaying());
    // Tab goes round the sheet's own controls and never out to the page, so no key can reach Play.
    QWindow* sheetWindow = auditionSheet()->windowHandle();
    for (int stop = 0; stop < 12; ++stop) {
        QTest::keyClick(sheetWindow, Qt::Key_Tab);
        QWidget* focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr);
        EXPECT_EQ(focused->window(), auditionSheet()) << stop;
        EXPECT_NE(focused, play);
    }
    EXPECT_FALSE(play->hasFocus());

    // Closed, the page takes clicks again.
    click(page->sheets()->auditionPicker()->cancelButton());
    clickThroughWindow(*play, play->rect().center());
    EXPECT_TRUE(controller().isPlaying());
}

TEST_F(StudioSheetsTest, EscapeThroughTheWindowCancelsEitherSheetAlsoAfterTheWindowBehindTookTheFocus) {
    generateDrums();
    openVariations();
    deliverCandidates();
    click(variationRow(0));
    QSignalSpy auditionDismissed(auditionSheet(), &kit::Sheet::userDismissed);
    QTest::keyClick(auditionSheet()->windowHandle(), Qt::Key_Escape);
    EXPECT_EQ(auditionDismissed.count(), 1);
    EXPECT_FALSE(controller().session().audition.isChoosing());
    EXPECT_FALSE(auditionSheet()->isVisible());
    EXPECT_TRUE(controller().temporaryURLs().isEmpty()) << "the candidates went with the audition";

    // The window system gives the keyboard to the dimmed window behind (as X does on a click there without
    // a window manager); the sheet takes it back, so Escape still reaches the sheet and cancels.
    click(drumsCard()->editActions()->separateButton());
    separate(model::StemPart::bass, 880.0);
    QSignalSpy focusMoves(qApp, &QGuiApplication::focusWindowChanged);
    window.windowHandle()->requestActivate();
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return std::any_of(focusMoves.begin(), focusMoves.end(), [&](const QList<QVariant>& move) {
            return move.at(0).value<QWindow*>() == window.windowHandle();
        });
    }));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return QGuiApplication::focusWindow() == stemSheet()->windowHandle(); }));
    QSignalSpy stemDismissed(stemSheet(), &kit::Sheet::userDismissed);
    QTest::keyClick(QGuiApplication::focusWindow(), Qt::Key_Escape);
    EXPECT_EQ(stemDismissed.count(), 1);
    EXPECT_FALSE(controller().stemSeparation().isChoosing());
    EXPECT_FALSE(stemSheet()->isVisible());
}

TEST_F(StudioSheetsTest, AChoiceReadsPlayingOnlyWhileItIsHeard) {
    generateDrums();
    openVariations();
    deliverCandidates();
    ASSERT_FALSE(controller().isPlaying());
    // On a standing transport the pressed candidate loads at once and playback starts, so it is heard.
    click(variationRow(1));
    EXPECT_TRUE(controller().isPlaying());
    EXPECT_EQ(variationRow(1)->shownText(), "Playing");
    heard.clear();
    play(0.5);
    EXPECT_TRUE(sounds(880.0, 440.0, 0.05, 0.5));
    // Stopped from elsewhere (a Link peer, the library screen), it is silent and says so.
    controller().togglePlayback();
    EXPECT_EQ(variationRow(1)->shownText(), "Audition");
    EXPECT_FALSE(variationRow(1)->waveform()->showsPlayhead());
    click(page->sheets()->auditionPicker()->cancelButton());

    click(drumsCard()->editActions()->separateButton());
    separate(model::StemPart::drums, 1320.0);
    click(stemRow(model::StemPart::drums)->auditionLabel());
    EXPECT_TRUE(controller().isPlaying());
    EXPECT_EQ(stemRow(model::StemPart::drums)->auditionLabel()->statusLabel()->text(), "Playing");
    heard.clear();
    play(0.5);
    EXPECT_TRUE(sounds(1320.0, 440.0, 0.05, 0.5));
    controller().togglePlayback();
    EXPECT_EQ(stemRow(model::StemPart::drums)->auditionLabel()->statusLabel()->text(), "Play");
}

}  // namespace
}  // namespace velmo::views::studio::test
