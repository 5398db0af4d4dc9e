// The mixer view's two presentations and the standard page: global controls, the play button and a whole
// session on the cards (generate, play, audition variations, keep one).

#include "support/screens/PaintCounter.h"
#include "support/track/MixerViewTestSupport.h"
#include "views/standard/MixerTestSupport.h"

#include "views/kit/Sheet.h"
#include "views/standard/ChannelCard.h"
#include "views/standard/DimmableButton.h"
#include "views/standard/MixerGlobalControls.h"
#include "views/standard/MixerView.h"
#include "views/standard/StandardMixerPage.h"
#include "views/track/AuditionPicker.h"
#include "views/track/GenreMenu.h"
#include "views/track/TrackPlayheadOverlay.h"
#include "views/track/VariantWaveform.h"
#include "views/track/WaveformStrip.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTest>

#include <functional>

namespace velmo::views::standard::test {
namespace {

using namespace velmo::test::track;

using namespace velmo::test::screens;
using model::TrackID;

// Drives the mixer view, its standard page and its global controls with real key presses and
// clicks, then reads the outcome back from the session, the engine and the widgets. Tests that
// build a bare page or bare controls use the fixture's controller on the harness. Tests that build
// a whole MixerView hand it a controller made by OwnedControllerParts, and audio then advances
// only when the test pumps it. The parts are declared before the view, so they are destroyed after
// the controller that refers to their clock and transport.
class MixerViewPresentations : public MixerScreenTest {
protected:
    // A clip of 4 bars at 120 BPM whose waveform reads as music, for a view with a controller of its own.
    model::Clip beatClip() {
        // Only the bars are set, so the length relies on the context's default tempo agreeing with
        // the 120 given to the clip below: 4 bars of 4/4 are 16 beats of 0.5 s, an 8 second file.
        model::MusicContext context;
        context.bars = 4;
        const auto path = harness.privateFolder() + "/korvandel-" +
                          QUuid::createUuid().toString(QUuid::WithoutBraces) + ".wav";
        writeBeatFile(path, 220.0, context.seconds(), 0.5);
        return model::Clip::make(QUrl::fromLocalFile(path), 120, context, QStringLiteral("asset-d"));
    }
};

TEST_F(MixerViewPresentations, TheStudioPresentationIsBuiltFromTheViewsControllerAndFlagsAndGoesBeforeIt) {
    OwnedControllerParts parts;
    auto controller = parts.makeController();
    // Taken before the move below empties the unique_ptr; it serves both to compare identities and
    // to watch the controller's destruction.
    auto* owned = controller.get();
    playback::MixerController* given = nullptr;
    std::pair<bool, bool> flags;
    QStringList order;
    auto view = std::make_unique<MixerView>(
        std::move(controller), true, false, MixerPresentation::studio,
        [&](playback::MixerController& c, bool harmony, bool modelPicker) -> QWidget* {
            // The lambda writes to locals by reference and the checks follow straight after
            // construction, so the view has to call it from its constructor rather than on first
            // show.
            given = &c;
            flags = {harmony, modelPicker};
            return new QLabel("studio");
        });
    EXPECT_EQ(given, owned);
    EXPECT_EQ(&view->controller(), owned);
    EXPECT_EQ(flags, std::make_pair(true, false));
    EXPECT_EQ(qobject_cast<QLabel*>(view->content())->text(), "studio");
    EXPECT_EQ(view->content()->parentWidget(), view.get());

    // QWidget's own destructor deletes children only after a derived class's members are gone. For
    // a controller held as a member, parentage alone would therefore give the reverse of the order
    // expected here. The presentation refers to the controller, so it has to go first.
    QObject::connect(view->content(), &QObject::destroyed, [&] { order << "presentation"; });
    QObject::connect(owned, &QObject::destroyed, [&] { order << "controller"; });
    view.reset();
    EXPECT_EQ(order, (QStringList{"presentation", "controller"}));
}

TEST_F(MixerViewPresentations,
       TheStandardPresentationShowsFourCardsInTrackOrderAndTheHarmonyControlsOnlyWhenAsked) {
    for (const bool harmony : {true, false}) {
        SCOPED_TRACE(harmony);
        // Fresh parts for each round, since the view takes over the controller and destroys it at
        // the end of the loop body.
        OwnedControllerParts parts;
        MixerView view(parts.makeController(), harmony, true, MixerPresentation::standard);
        // The cast gives null when the content is another widget, so it also proves which
        // presentation was built; the assertion stops the test before the pointer is used.
        auto* page = qobject_cast<StandardMixerPage*>(view.content());
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->title()->text(), "Korvandel");
        QStringList names;
        for (int index = 0; index < 4; ++index)
            names << page->card(index)->nameLabel()->text();
        EXPECT_EQ(names.size(), 4);
        EXPECT_EQ(page->card(0)->track(), TrackID::drums);
        EXPECT_EQ(page->card(3)->track(), TrackID::texture);
        auto* global = page->globalControls();
        // Without harmony the accessors return null rather than a hidden widget, so callers have
        // to check before using them.
        EXPECT_EQ(global->genreMenu() != nullptr, harmony);
        EXPECT_EQ(global->keyPicker() != nullptr, harmony);
        EXPECT_EQ(global->scalePicker() != nullptr, harmony);
    }
}

TEST_F(MixerViewPresentations, TheKeyAndScalePickersListEveryCaseAndWriteTheSession) {
    MixerGlobalControls controls(controller(), true);
    auto* key = controls.keyPicker();
    ASSERT_EQ(key->count(), 17);
    EXPECT_EQ(key->itemText(1), "C♯");
    EXPECT_EQ(key->itemText(16), "B");
    auto* scale = controls.scalePicker();
    QStringList scales;
    for (int index = 0; index < scale->count(); ++index)
        scales << scale->itemText(index);
    EXPECT_EQ(scales, (QStringList{"Major", "Minor", "Dorian", "Mixolydian", "Pentatonic"}));

    controls.resize(900, 120);
    showWindow(controls);
    key->setFocus();
    // One key press moves the current entry by one: Down reaches index 1, C♯, and Up below heads
    // for index 0, Major. The session is read with no event loop in between, so the pickers must
    // write to it synchronously.
    QTest::keyClick(key, Qt::Key_Down);
    EXPECT_EQ(controller().session().music.key, model::MusicalKey::cSharp);
    scale->setFocus();
    QTest::keyClick(scale, Qt::Key_Up);
    EXPECT_EQ(controller().session().music.scale, model::MusicalScale::major);
    EXPECT_EQ(controls.genreMenu()->genre(), controller().session().genre);
}

TEST_F(MixerViewPresentations, TheTempoSliderMovesInWholeBPMUntilALoopLocksIt) {
    MixerGlobalControls controls(controller(), false);
    controls.resize(600, 120);
    // isVisible() is true only when the whole chain of parents is shown, so the visibility checks
    // below mean nothing before this.
    showWindow(controls);
    EXPECT_EQ(controls.tempoLabel()->text(), "BPM 120");
    EXPECT_TRUE(controls.tempoSlider()->isVisible());
    EXPECT_FALSE(controls.note()->isVisible());
    EXPECT_FALSE(controls.rangeWarning()->isVisible());

    controls.tempoSlider()->setFocus();
    // Each Right is a single step of 1 BPM, so two take 120 to 122. End and Home then jump to the
    // ends of the range, 240 and 40.
    QTest::keyClick(controls.tempoSlider(), Qt::Key_Right);
    QTest::keyClick(controls.tempoSlider(), Qt::Key_Right);
    EXPECT_EQ(controller().session().music.bpm, 122.0);
    EXPECT_EQ(controls.tempoLabel()->text(), "BPM 122");
    QTest::keyClick(controls.tempoSlider(), Qt::Key_End);
    EXPECT_EQ(controller().session().music.bpm, 240.0);
    QTest::keyClick(controls.tempoSlider(), Qt::Key_Home);
    EXPECT_EQ(controller().session().music.bpm, 40.0);
    // Home left the tempo at 40. It has to be back at 120 before the clip is loaded, because the
    // clip is made at 120 and the tempo can't be changed afterwards.
    controls.applyTempo(120);

    putSineClip(TrackID::bass, 2);
    EXPECT_FALSE(controls.tempoSlider()->isVisible());
    EXPECT_TRUE(controls.tempoLockLabel()->isVisible());
    EXPECT_EQ(controls.tempoLockLabel()->text(), "Locked");
    EXPECT_EQ(controls.note()->text(), "Tempo locks once a loop is loaded. Clear all tracks to change it.");
    // Calls the setter directly, as the slider is hidden by now: the lock has to hold in the tempo
    // change itself and not just in what the user can reach.
    controls.applyTempo(150);
    EXPECT_EQ(controller().session().music.bpm, 120.0) << "a change while a clip exists is dropped";

    // The bass held the only clip, so clearing this one track is enough to release the lock.
    controller().clearTrack(TrackID::bass);
    EXPECT_TRUE(controls.tempoSlider()->isVisible());
    EXPECT_FALSE(controls.note()->isVisible());
}

TEST_F(MixerViewPresentations, ThePlayButtonTogglesPlaybackAndFollowsTheTransport) {
    StandardMixerPage page(controller(), true, true);
    page.resize(1000, 700);
    showWindow(page);
    auto* play = page.playButton();
    EXPECT_EQ(play->text(), "Play");
    clickThroughWindow(*play, play->rect().center());
    EXPECT_TRUE(harness.engine().isPlaying());
    EXPECT_EQ(play->text(), "Stop");
    clickThroughWindow(*play, play->rect().center());
    EXPECT_FALSE(harness.engine().isPlaying());
    EXPECT_EQ(play->text(), "Play");
}

TEST_F(MixerViewPresentations, CardsFlowIntoAsManyColumnsOfAtLeast260AsTheWidthAllows) {
    StandardMixerPage page(controller(), true, true);
    // At 260 a column, 320 has room for one and 700 for two (2.7 rounded down). 1200 has room for
    // four (4.6 rounded down), which is also the number of cards.
    for (const auto& [width, columns] : {std::pair{320, 1}, {700, 2}, {1200, 4}}) {
        page.resize(width, 700);
        showWindow(page);
        QApplication::processEvents();
        EXPECT_EQ(page.columnCount(), columns) << width;
    }
}

TEST_F(MixerViewPresentations, ASessionOnTheCardsGeneratesPlaysAuditionsVariationsAndKeepsOne) {
    OwnedControllerParts parts;
    MixerView view(parts.makeController(), true, true, MixerPresentation::standard);
    // Hides the fixture's controller() for the rest of the test: what follows concerns the view's
    // own controller, its scripted client and its pumped output, not the harness.
    auto& controller = view.controller();
    auto* page = qobject_cast<StandardMixerPage*>(view.content());
    view.resize(1200, 900);
    showWindow(view);
    auto* drums = page->card(0);

    // Generate on the drums card.
    parts.client().succeedWithSine(220.0);
    drums->promptField()->setFocus();
    QTest::keyClicks(drums->promptField(), "dusty breakbeat");
    clickThroughWindow(*drums->generateButton(), drums->generateButton()->rect().center());
    // The clip arrives through the event loop some time after the click. This is an assertion
    // because the later steps need a clip to vary.
    ASSERT_TRUE(waitFor([&] { return controller.session().trackState(TrackID::drums).clip.has_value(); }));
    EXPECT_EQ(parts.client().requests().size(), 1u);
    EXPECT_TRUE(drums->variantsButton()->isEnabled());

    // Play.
    clickThroughWindow(*page->playButton(), page->playButton()->rect().center());
    EXPECT_EQ(page->playButton()->text(), "Stop");
    // About one second of audio. pump works in whole blocks of 512, so 44100 frames become 87
    // blocks, or 44544 frames.
    parts.pump(44100);

    // Ask for variations: the sheet opens with four rows waiting.
    clickThroughWindow(*drums->variantsButton(), drums->variantsButton()->rect().center());
    ASSERT_TRUE(controller.session().audition.isChoosing());
    // The audition is already choosing before the client has its stream, and the deliveries below
    // need an open stream to go to.
    ASSERT_TRUE(waitFor([&] { return !parts.client().streams().empty(); }));
    EXPECT_TRUE(page->auditionSheet()->isVisible());
    auto* picker = page->auditionPicker();
    ASSERT_EQ(picker->rows().size(), 4u);
    EXPECT_FALSE(picker->keepButton()->isEnabled());

    // Only two of the four candidates arrive, which shows that a choice can be made while the
    // other rows are still waiting.
    parts.client().deliverSine(0, 0, 660.0);
    parts.client().deliverSine(0, 1, 880.0);
    auto* second = picker->rows()[1];
    ASSERT_TRUE(second->candidateButton()->isVisible());
    EXPECT_TRUE(second->candidateButton()->text().endsWith("Audition"));

    // Audition the second candidate; it plays from the next swap point.
    clickThroughWindow(*second->candidateButton(), second->candidateButton()->rect().center());
    EXPECT_TRUE(second->isSelected());
    EXPECT_TRUE(picker->keepButton()->isEnabled());
    // Selected and active differ: the click sets the selection at once, while active follows only
    // when the engine has swapped the candidate in. The selection is copied here to compare with
    // below.
    const auto chosen = controller.session().audition.choosingState()->selected;
    // Generous: on a loaded machine under a sanitizer the candidate's decoding and the pumping are slow.
    ASSERT_TRUE(waitFor(
        [&] {
            // Both calls are needed on each try. Nothing else renders the manual output, so
            // pumping (8 blocks, about 93 ms) moves playback towards the swap point, and the tick
            // carries the engine's state into the session.
            parts.pump(4096);
            controller.presentationTick();
            return controller.session().audition.choosingState()->active == chosen;
        },
        30000));
    EXPECT_TRUE(second->candidateButton()->text().endsWith("Playing"));
    // The playing candidate's waveform carries the track's playhead; the others do not.
    ASSERT_NE(second->waveform(), nullptr);
    EXPECT_TRUE(second->waveform()->showsPlayhead());
    EXPECT_FALSE(picker->rows()[0]->waveform()->showsPlayhead());
    // The envelope is computed in the background, so it may land well after the candidate starts
    // to play.
    EXPECT_TRUE(waitFor([&] { return !second->waveform()->envelope().isEmpty(); }));

    // Keep it: the sheet closes and the drums hold the chosen candidate's clip.
    const auto candidateFile =
        controller.session().audition.choosingState()->variationSlots[1].phase.candidate()->clip.fileURL;
    // The candidate's URL was read before this click because keeping ends the choosing state it is
    // read from. Slot 1 there is the row clicked above.
    clickThroughWindow(*picker->keepButton(), picker->keepButton()->rect().center());
    EXPECT_FALSE(controller.session().audition.isChoosing());
    EXPECT_FALSE(page->auditionSheet()->isVisible());
    EXPECT_EQ(controller.session().trackState(TrackID::drums).clip->fileURL, candidateFile);

    // Playback has run on through the swap and the keep, so this click stops it.
    clickThroughWindow(*page->playButton(), page->playButton()->rect().center());
    EXPECT_EQ(page->playButton()->text(), "Play");
}

TEST_F(MixerViewPresentations, ClosingTheSheetByHandCancelsTheAudition) {
    StandardMixerPage page(controller(), true, true);
    page.resize(1000, 800);
    showWindow(page);
    const auto original = putSineClip(TrackID::melody, 8);
    controller().generateVariations(TrackID::melody);
    ASSERT_TRUE(page.auditionSheet()->isVisible());
    // Escape goes to the sheet and not to the controller, so the cancellation has to travel from
    // the closing sheet back to the session.
    QTest::keyClick(page.auditionSheet(), Qt::Key_Escape);
    EXPECT_FALSE(controller().session().audition.isChoosing());
    // The melody's clip stays in place while candidates are auditioned, so cancelling leaves the
    // original file on the track.
    EXPECT_EQ(track(TrackID::melody).clip->fileURL, original.fileURL);
}

TEST_F(MixerViewPresentations, ScreenshotsOfTheStandardPresentation) {
    OwnedControllerParts parts;
    MixerView view(parts.makeController(), true, true, MixerPresentation::standard);
    view.resize(1100, 820);
    showWindow(view);
    auto& controller = view.controller();
    // A starred clip of 4 bars at 120 BPM on the drums shows its waveform and the yellow clip menu.
    auto clip = beatClip();
    clip.starred = true;
    EXPECT_TRUE(controller.applyGeneratedClip(clip, TrackID::drums));
    // The solo and the failed status put two more card states into the same picture; neither needs
    // a clip on its track.
    controller.updateTrack(TrackID::bass, [](model::TrackState& state) { state.soloed = true; });
    controller.updateTrack(TrackID::melody, [](model::TrackState& state) {
        state.status = model::GenerationStatus::failed("The gateway is busy.");
    });
    auto* page = qobject_cast<StandardMixerPage*>(view.content());
    // A picture taken before the envelope lands would show the drums card without its waveform.
    ASSERT_TRUE(waitFor([&] { return !page->card(0)->waveformStrip()->envelope().isEmpty(); }));
    // Each scheme's picture is taken once the solo's fade has settled.
    const auto [light, dark] = writeScreenshots(view, "mixer-standard", [] { QTest::qWait(250); });
    // The page's background in each scheme, left of the first card.
    const auto at = page->mapTo(&view, QPoint(4, page->height() - 4));
    EXPECT_TRUE(colorsClose(light.pixelColor(at), kit::StudioPalette::background.light));
    EXPECT_TRUE(colorsClose(dark.pixelColor(at), kit::StudioPalette::background.dark));
}

TEST_F(MixerViewPresentations, WhileTheWindowIsMinimisedOrTheViewHiddenNothingTicksOrPaints) {
    OwnedControllerParts parts;
    MixerView view(parts.makeController(), true, true, MixerPresentation::standard);
    auto& controller = view.controller();
    view.resize(1100, 820);
    showWindow(view);
    ASSERT_TRUE(controller.applyGeneratedClip(beatClip(), TrackID::drums));
    auto* strip = qobject_cast<StandardMixerPage*>(view.content())->card(0)->waveformStrip();
    // The waveform arrives from the background: it would paint whenever it lands.
    ASSERT_TRUE(waitFor([&] { return !strip->envelope().isEmpty(); }));
    controller.togglePlayback();
    // Returns whether one tick moves the playhead. 4410 frames are pumped as 9 blocks, about 104
    // ms, and the tick is called by hand so that the answer doesn't depend on when the timer
    // fires.
    const auto playheadMovesOnTick = [&] {
        const auto before = strip->playheadOverlay()->playhead();
        parts.pump(4410);
        controller.presentationTick();
        return strip->playheadOverlay()->playhead() != before;
    };
    // Shows first that the playhead does move in view; without this, a playhead that stands still
    // below would prove nothing.
    ASSERT_TRUE(playheadMovesOnTick());
    ASSERT_TRUE(controller.hasPresentationTimer());

    const std::pair<const char*, std::function<void()>> ways[] = {
        {"minimised", [&] { view.showMinimized(); }},
        {"hidden", [&] { view.hide(); }},
    };
    for (const auto& [name, away] : ways) {
        SCOPED_TRACE(name);
        // Whatever the last tick in view moved is painted now, before the window goes.
        view.repaint();
        away();
        QApplication::processEvents();
        EXPECT_FALSE(controller.hasPresentationTimer());
        // Read after the pending events are handled, so that a last update caused by leaving isn't
        // mistaken for a tick.
        const auto shown = strip->playheadOverlay()->playhead();
        velmo::test::screens::PaintCounter counter;
        // Three ticks' worth of audio and of the event loop: a running tick would move the playhead.
        parts.pump(4410);
        // Unlike the helper above, no tick is called here: audio has advanced, so only a timer
        // still running could move the playhead.
        QTest::qWait(100);
        EXPECT_EQ(strip->playheadOverlay()->playhead(), shown);
        EXPECT_EQ(counter.paints, 0);

        // Undoes both ways of leaving, so the second round starts from a visible window like the
        // first.
        view.showNormal();
        QApplication::processEvents();
        EXPECT_TRUE(controller.hasPresentationTimer()) << "back in view, the tick runs again";
        // About 0.1 s of an 8 second loop was pumped while away, too little to wrap round to the
        // same position, so an equal playhead would mean no catching up.
        EXPECT_NE(strip->playheadOverlay()->playhead(), shown) << "and caught up at once";
        EXPECT_TRUE(playheadMovesOnTick());
    }
}

}  // namespace
}  // namespace velmo::views::standard::test
