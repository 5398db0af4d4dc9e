// The audition picker's rows for every slot phase, its status words and its Keep button, and the ready rows'
// waveforms in the standard page's sheet.

#include "support/track/MixerViewTestSupport.h"
#include "views/standard/MixerTestSupport.h"

#include "views/kit/Sheet.h"
#include "views/kit/StudioPalette.h"
#include "views/standard/StandardMixerPage.h"
#include "views/track/AuditionPicker.h"
#include "views/track/VariantWaveform.h"

#include <QAbstractButton>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

namespace velmo::views::standard::test {
namespace {

using namespace velmo::test::track;

using namespace velmo::test::screens;
using model::TrackID;

// A fresh id on each call, so two candidates never count as the same one. Nothing is written to
// the path: the tests that use this look at ids and phases, not at sound.
model::Candidate candidate() {
    return {QUuid::createUuid(), model::Clip::make(QUrl::fromLocalFile("/tmp/c.wav"), 120, {})};
}

TEST(AuditionStatusText, ActiveWinsOverQueuedAndMissingIdsNeverMatch) {
    const auto c = candidate();
    const auto other = QUuid::createUuid();
    // The second argument is the queued id and the third the active one. Where both name this
    // candidate, the active one decides and it reads "Playing"; being queued counts only while
    // something else, or nothing, is active.
    EXPECT_EQ(track::auditionStatusText(c, c.id, c.id), "Playing");
    EXPECT_EQ(track::auditionStatusText(c, c.id, other), "Queued…");
    EXPECT_EQ(track::auditionStatusText(c, c.id, std::nullopt), "Queued…");
    EXPECT_EQ(track::auditionStatusText(c, other, other), "Audition");
    // With neither id set there is nothing to match, so the candidate is simply on offer.
    EXPECT_EQ(track::auditionStatusText(c, std::nullopt, std::nullopt), "Audition");
}

class AuditionPickerTest : public MixerScreenTest {};

TEST_F(AuditionPickerTest, EachSlotPhaseHasItsRowAndKeepWaitsForAChoice) {
    // The picker is changed only through the controller's session: each update publishes a whole
    // audition state, and the rows are read straight afterwards, with no events processed between.
    track::AuditionPicker picker(controller());
    picker.resize(500, 400);
    showWindow(picker);
    // The session holds no audition yet, so there are no slots to list and the waiting line stands
    // in for them.
    EXPECT_TRUE(picker.waitingLine()->isVisible());

    const auto ready = candidate();
    model::AuditionState::Choosing choosing;
    choosing.track = TrackID::bass;
    // Slot numbers and queue places both count from 0 while the captions count from 1: slot 1 at
    // place 1 reads "Variation 2 is #2 in line…", and place 0 has its own wording, "next in line".
    choosing.variationSlots = {{0, model::VariationPhase::queued(0)},
                               {1, model::VariationPhase::queued(1)},
                               {2, model::VariationPhase::failed("The gateway <b>refused</b>")},
                               {3, model::VariationPhase::loading()},
                               {4, model::VariationPhase::ready(ready)}};
    controller().updateSession(
        [&](model::MixerSession& session) { session.audition = model::AuditionState::choosing(choosing); });
    EXPECT_FALSE(picker.waitingLine()->isVisible());
    EXPECT_EQ(picker.title()->text(), "Choose a variation");
    // Asserted, not just expected, because the rows are indexed directly from here on.
    ASSERT_EQ(picker.rows().size(), 5u);
    // Covers the four slots that are not ready, in slot order. The fifth is checked separately, as
    // it shows a candidate button in place of a caption.
    const struct {
        const char* caption;
        bool progress;
        bool warning;
    } expected[] = {
        {"Variation 1 is next in line…", true, false},
        {"Variation 2 is #2 in line…", true, false},
        {"The gateway <b>refused</b>", false, true},
        {"Generating variation 4…", true, false},
    };
    for (std::size_t index = 0; index < 4; ++index) {
        SCOPED_TRACE(index);
        auto* row = picker.rows()[index];
        EXPECT_EQ(row->caption()->text(), expected[index].caption);
        // The gateway's words are shown as they are, never as markup.
        EXPECT_EQ(row->caption()->textFormat(), Qt::PlainText);
        EXPECT_EQ(row->progress()->isVisible(), expected[index].progress);
        EXPECT_EQ(row->warningIcon()->isVisible(), expected[index].warning);
        EXPECT_FALSE(row->candidateButton()->isVisible());
    }
    auto* readyRow = picker.rows()[4];
    EXPECT_TRUE(readyRow->candidateButton()->isVisible());
    EXPECT_FALSE(readyRow->caption()->isVisible());
    // A ready candidate is not enough: until one is selected there is nothing to keep.
    EXPECT_FALSE(picker.keepButton()->isEnabled());

    // The local state is edited and published again as a whole, so the slots stay the same and
    // only the selection is new.
    choosing.selected = ready.id;
    controller().updateSession(
        [&](model::MixerSession& session) { session.audition = model::AuditionState::choosing(choosing); });
    EXPECT_TRUE(picker.keepButton()->isEnabled());
    // This pointer was taken before the update, so the picker must keep its row objects when
    // nothing but the selection changes.
    EXPECT_TRUE(readyRow->isSelected());
    // The failed row's warning sign is drawn in the secondary ink of the scheme shown, switched or not.
    writeScreenshots(picker, "audition-picker", [&] {
        // Fetched inside the callback, so the icon examined is the one drawn for the scheme being
        // shown.
        const QImage sign = picker.rows()[2]->warningIcon()->pixmap().toImage();
        // Looks for the most opaque pixel, starting from alpha 0. The sign's antialiased edges are
        // only partly opaque and would give a less exact colour.
        QColor ink(Qt::transparent);
        for (int y = 0; y < sign.height(); ++y) {
            for (int x = 0; x < sign.width(); ++x) {
                if (sign.pixelColor(x, y).alpha() > ink.alpha())
                    ink = sign.pixelColor(x, y);
            }
        }
        const QColor expected = kit::StudioPalette::secondaryInk.resolve(kit::currentScheme());
        // The alpha is set equal before comparing, so only the colour decides, within a tolerance
        // of 3.
        ink.setAlpha(expected.alpha());
        EXPECT_TRUE(colorsClose(ink, expected, 3)) << ink.name().toStdString();
    });
}

class AuditionSheetTest : public MixerViewTest {};

TEST_F(AuditionSheetTest, AReadyRowShowsItsCandidatesWaveformWithThePlayheadOnlyWhilePlayingAndItsOutline) {
    StandardMixerPage page(controller(), true, true);
    page.resize(900, 600);
    showWindow(page);
    // Unlike the free function of the same name, this one makes a clip with real sound in it, so
    // the rows have a waveform to load.
    auto candidate = [&](double frequency) {
        return model::Candidate{QUuid::createUuid(), makeSineClip(frequency, 2)};
    };
    const auto playing = candidate(330);
    const auto other = candidate(440);
    model::AuditionState::Choosing choosing;
    choosing.track = TrackID::texture;
    choosing.variationSlots = {{0, model::VariationPhase::ready(playing)},
                               {1, model::VariationPhase::ready(other)}};
    // The roles are split on purpose: one candidate is playing, the other is both selected and
    // queued. The playhead must follow the playing one and the outline the selected one, so mixing
    // the two up would show.
    choosing.selected = other.id;
    choosing.queued = other.id;
    choosing.active = playing.id;
    controller().updateSession(
        [&](model::MixerSession& session) { session.audition = model::AuditionState::choosing(choosing); });
    // Publishing the choice is what brings the sheet up; the test never opens it itself.
    auto& sheet = *page.auditionSheet();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));

    auto* picker = page.auditionPicker();
    auto* first = picker->rows()[0];
    auto* second = picker->rows()[1];
    // Both are checked for null before the lines below read through them.
    ASSERT_NE(first->waveform(), nullptr);
    ASSERT_NE(second->waveform(), nullptr);
    EXPECT_EQ(first->waveform()->clip()->id, playing.clip.id);
    EXPECT_TRUE(first->waveform()->showsPlayhead());
    EXPECT_FALSE(second->waveform()->showsPlayhead());
    EXPECT_EQ(first->candidateButton()->text(), "Playing");
    EXPECT_EQ(second->candidateButton()->text(), "Queued…");
    // The envelopes load in the background, and both must be there before the pictures are taken.
    ASSERT_TRUE(harness().waitFor([&] {
        return !first->waveform()->envelope().isEmpty() && !second->waveform()->envelope().isEmpty();
    }));

    // The selected candidate is outlined in the accent, the other not; the sheet's text takes the scheme's
    // ink.
    writeScreenshots(sheet, "audition-sheet", [&] {
        const auto scheme = kit::currentScheme();
        const auto accent = kit::StudioPalette::accent.resolve(scheme);
        // Samples the middle of the button's top edge, one pixel down, where an outline would run
        // clear of the corners and the text.
        auto top = [&](track::AuditionSlotRow* row) {
            auto* button = row->candidateButton();
            return pixelAt(*button, QPoint(button->width() / 2, 1));
        };
        // The two tolerances leave a gap: the selected row must be within 12 of the accent and the
        // other more than 60 away, so a faint or half-drawn outline satisfies neither.
        EXPECT_TRUE(colorsClose(top(second), accent, 12));
        EXPECT_FALSE(colorsClose(top(first), accent, 60));
        EXPECT_EQ(picker->title()->palette().color(QPalette::WindowText),
                  kit::StudioPalette::ink.resolve(scheme));
    });
    // Ends the audition while the page is still alive, so it handles the change itself before it
    // is destroyed at the end of the test.
    controller().updateSession(
        [](model::MixerSession& session) { session.audition = model::AuditionState::inactive(); });
}

}  // namespace
}  // namespace velmo::views::standard::test
