// The variation and stem pickers in their sheets: rows that follow the controller's state, candidates and
// stems heard from their swap point, Keep, Cancel, and a user's dismissal that cancels exactly once.

#include "StudioPageFixture.h"

#include "views/kit/Sheet.h"
#include "views/kit/StudioButton.h"
#include "views/kit/StudioPalette.h"
#include "views/studio/StemSeparationPicker.h"
#include "views/studio/StemSlotRow.h"
#include "views/studio/StudioAuditionPicker.h"
#include "views/studio/StudioAuditionSlotRow.h"
#include "views/studio/StudioPickerSheets.h"
#include "views/track/TrackPlayheadOverlay.h"
#include "views/track/VariantWaveform.h"

#include <QLabel>
#include <QSignalSpy>

namespace velmo::views::studio::test {
namespace {

// Drives the variation and stem sheets against a real controller, with the test client scripting
// the gateway's answers. Each flow gives the drums track a one-bar 440 Hz clip, opens a sheet
// through the controller, lets scripted sines arrive, presses rows, and then ends with Keep or
// Escape. Sound identifies the clip: candidates and stems use other frequencies, so the recorded
// output shows which one played and when it took over. Two tests build a single row directly,
// without sheets, to check its text and layout.
constexpr model::TrackID kDrums = model::TrackID::drums;
using Phase = model::VariationPhase;

// The constructor body runs after both members exist, so the sheets already have their parent page
// when it is sized and shown.
class StudioPickersTest : public StudioPageTest {
protected:
    StudioPickersTest() {
        page.resize(900, 600);
        showWindow(page);
    }

    // The stream count is taken before the request, so the wait ends on the stream this call opens
    // and not on an earlier one. A failed ASSERT here returns from the helper only; the calling
    // test continues.
    void openVariations() {
        const std::size_t before = client().streams().size();
        controller().generateVariations(kDrums);
        ASSERT_TRUE(harness.waitFor([&] { return client().streams().size() > before; }));
    }
    // Looks the row up again on every call instead of caching it, so each check reads the picker's
    // present rows. An index outside the list gives a null pointer.
    StudioAuditionSlotRow* variationRow(int index) { return sheets.auditionPicker()->rows().value(index); }
    StemSlotRow* stemRow(model::StemPart stem) { return stemRowOf(*sheets.stemPicker(), stem); }
    // Hides the inherited overload of the same name, hence the qualified call. The stem lasts 2 s,
    // exactly one turn of the one-bar loop these tests play.
    void separate(model::StemPart stem, double frequency) {
        StudioPageTest::separate(*sheets.stemPicker(), stem, frequency, 2.0);
    }

    // Must stay declared before the sheets: they receive its address, and members are destroyed in
    // reverse order, so the page outlives them.
    QWidget page;
    StudioPickerSheets sheets{controller(), &page};
};

TEST_F(StudioPickersTest, ASlotRowReadsItsQueuePlaceProgressOrFailure) {
    struct Case {
        Phase phase;
        QString text;
    };
    for (const auto& [phase, text] :
         {Case{Phase::queued(0), "Variation 2 is next in line…"},
          Case{Phase::queued(3), "Variation 2 is #4 in line…"},
          Case{Phase::loading(), "Generating variation 2…"},
          Case{Phase::failed("Variation failed."), "Variation failed."},
          Case{Phase::failed("The gateway <b>refused</b>"), "The gateway <b>refused</b>"}}) {
        StudioAuditionSlotRow row({1, phase}, kDrums, {}, {}, {}, controller());
        EXPECT_EQ(row.shownText(), text);
        // Failure text can come from the gateway, so the label must treat it as plain text. With
        // automatic format detection, the <b> tags would turn into bold type and vanish from the
        // message.
        EXPECT_EQ(row.textLabel()->textFormat(), Qt::PlainText);
        EXPECT_EQ(row.waveform(), nullptr);
        // Only a ready row auditions: a press on this one leaves the state alone.
        const auto before = controller().session();
        QTest::mouseClick(&row, Qt::LeftButton);
        EXPECT_EQ(controller().session(), before);
    }
}

TEST_F(StudioPickersTest, ALongStemFailureShowsTwoWholeLinesAndKeepsRetryInTheRow) {
    const QString message = QStringLiteral(
        "The stem could not be separated because the service took too long to answer and gave up on the "
        "request; the clip may be too dense for this model, so try again in a moment or with a shorter "
        "loop.");
    StemSlotRow row({model::StemPart::bass, model::StemSlotPhase::failed(message)}, kDrums, {}, {},
                    controller());
    // The width is fixed before the text is read, because where the message wraps and is cut
    // depends on the room the label gets.
    row.resize(420, row.sizeHint().height());
    velmo::test::screens::showWindow(row);
    QLabel& label = *row.messageLabel();
    const QFontMetrics metrics(label.font());
    // The row puts its own line break into the label text, so splitting on it gives the lines as
    // drawn. The first must be the untouched start of the message; the second carries the ellipsis
    // for what was left out.
    const QStringList lines = label.text().split(u'\n');
    ASSERT_EQ(lines.size(), 2) << label.text().toStdString();
    EXPECT_TRUE(message.startsWith(lines[0]));
    EXPECT_TRUE(lines[1].endsWith(u'…'));
    for (const QString& line : lines)
        EXPECT_LE(metrics.horizontalAdvance(line), label.contentsRect().width()) << line.toStdString();
    // Both lines stand inside the label, neither cut at its top or bottom.
    EXPECT_GE(label.height(), 2 * metrics.lineSpacing());
    // Room for two lines but not a third: with a line spacing of 16 px, heights from 32 to 47 px
    // pass.
    EXPECT_LT(label.height(), 3 * metrics.lineSpacing());
    // The tooltip keeps the full message, the only place where the part cut from the label can
    // still be read.
    EXPECT_EQ(label.toolTip(), message);
    const auto* retry = row.actionButton();
    EXPECT_EQ(retry->text(), "Retry");
    EXPECT_LE(retry->geometry().right(), row.contentsRect().right());
}

TEST_F(StudioPickersTest, AChosenVariationIsHeardFromItsSwapPointAndKeepKeepsIt) {
    putSineClip(kDrums, 440.0, 1);
    startPlaying();
    // Moves playback off the start of the loop, so the later choice has to wait for the turn and
    // the "Queued…" state can be observed.
    play(0.3);
    openVariations();
    ASSERT_TRUE(sheets.auditionSheet()->isVisible());
    ASSERT_EQ(sheets.auditionPicker()->rows().size(), 4);
    EXPECT_EQ(variationRow(2)->shownText(), "Generating variation 3…");
    EXPECT_FALSE(sheets.auditionPicker()->keepButton()->isEnabled());

    const double tones[] = {660.0, 880.0, 1100.0, 1320.0};
    // Each candidate gets its own tone, none of them the original's 440 Hz, so a wrong row coming
    // in would be heard as the wrong frequency.
    for (int index = 0; index < 4; ++index)
        client().deliverSine(0, index, tones[index]);
    for (int index = 0; index < 4; ++index) {
        ASSERT_NE(variationRow(index)->waveform(), nullptr) << index;
        EXPECT_EQ(variationRow(index)->shownText(), "Audition");
    }

    click(variationRow(1));
    EXPECT_EQ(variationRow(1)->shownText(), "Queued…");
    EXPECT_TRUE(variationRow(1)->isSelected());
    // Keep depends on a choice having been made, not on it being audible yet: it is enabled while
    // the candidate is still queued.
    EXPECT_TRUE(sheets.auditionPicker()->keepButton()->isEnabled());
    EXPECT_FALSE(variationRow(1)->waveform()->showsPlayhead());

    playUntil(2.4);
    // The one-bar loop turns at 2 s: that is where the candidate comes in.
    EXPECT_NEAR(handoverSecond(440.0, 880.0, 0.3), 2.0, 0.01);
    EXPECT_EQ(variationRow(1)->shownText(), "Playing");
    EXPECT_TRUE(variationRow(1)->waveform()->showsPlayhead());
    EXPECT_TRUE(variationRow(1)->waveform()->playheadOverlay()->isVisible());
    EXPECT_TRUE(variationRow(1)->waveform()->playheadOverlay()->playhead().has_value());
    EXPECT_EQ(variationRow(0)->shownText(), "Audition");
    const auto playing = variationRow(1)->textLabel()->palette().color(QPalette::WindowText);
    EXPECT_TRUE(colorsClose(playing, kit::StudioPalette::accent.light));

    writeScreenshots(*sheets.auditionSheet(), "studio-audition-sheet");
    QSignalSpy dismissed(sheets.auditionSheet(), &kit::Sheet::userDismissed);
    // Copied before Keep is pressed, since Keep ends the audition that the row's candidate belongs
    // to.
    const auto kept = variationRow(1)->slot().phase.candidate()->clip;
    click(sheets.auditionPicker()->keepButton());
    EXPECT_EQ(track(kDrums).clip->fileURL, kept.fileURL);
    EXPECT_FALSE(controller().session().audition.isChoosing());
    EXPECT_FALSE(sheets.auditionSheet()->isVisible());
    // The sheet closed because choosing ended. Counting this as a user's dismissal would also run
    // the cancel path, right after the clip was kept.
    EXPECT_EQ(dismissed.count(), 0);
    play(2.0);
    // Playback has reached about 4.4 s, so this window spans the next loop turn at 4 s and shows
    // that the kept clip goes on looping.
    EXPECT_TRUE(sounds(880.0, 440.0, 2.5, 4.3));
}

TEST_F(StudioPickersTest, EscapeOnTheAuditionSheetPutsTheOriginalBackOnce) {
    putSineClip(kDrums, 440.0, 1);
    openVariations();
    // Only the first of the four candidates arrives; a ready row can be auditioned while the
    // others are still pending.
    client().deliverSine(0, 0, 880.0);
    // Stopped: the candidate loads at once and playback starts, so it is heard.
    click(variationRow(0));
    EXPECT_EQ(variationRow(0)->shownText(), "Playing");
    // Drops what was recorded so far, so the seconds checked below count from here.
    heard.clear();
    play(0.5);

    QSignalSpy dismissed(sheets.auditionSheet(), &kit::Sheet::userDismissed);
    QTest::keyClick(sheets.auditionSheet(), Qt::Key_Escape);
    EXPECT_EQ(dismissed.count(), 1);
    EXPECT_FALSE(controller().session().audition.isChoosing());
    EXPECT_FALSE(sheets.auditionSheet()->isVisible());
    // The picker shows its waiting state as it goes.
    EXPECT_EQ(sheets.auditionPicker()->waitingLabel()->text(), "Generating four variations…");
    EXPECT_EQ(sheets.auditionPicker()->keepButton(), nullptr);

    // The original comes back at the one-bar loop's turn.
    playUntil(2.5);
    // The two windows stop short of the turn at 2 s on either side, 1.9 and 2.05, so the swap
    // itself is not judged.
    EXPECT_TRUE(sounds(880.0, 440.0, 0.05, 1.9));
    EXPECT_TRUE(sounds(440.0, 880.0, 2.05, 2.5));
    // A second Escape reaches a closed sheet and cancels nothing more.
    QTest::keyClick(sheets.auditionSheet(), Qt::Key_Escape);
    EXPECT_EQ(dismissed.count(), 1);
}

TEST_F(StudioPickersTest, StemsSeparateOnRequestAndAreHeardFromTheirSwapPoint) {
    putSineClip(kDrums, 440.0, 1);
    startPlaying();
    play(0.3);
    controller().openStemSeparation(kDrums);
    ASSERT_TRUE(sheets.stemSheet()->isVisible());
    ASSERT_EQ(sheets.stemPicker()->rows().size(), 4);
    for (auto* row : sheets.stemPicker()->rows())
        EXPECT_EQ(row->actionButton()->text(), "Generate");
    EXPECT_FALSE(sheets.stemPicker()->keepButton()->isEnabled());

    client().separateWithSine(880.0, 2.0);
    // Pressed without turning the event loop, so the scripted answer cannot arrive before the row is read.
    QTest::mouseClick(stemRow(model::StemPart::vocals)->actionButton(), Qt::LeftButton);
    ASSERT_NE(stemRow(model::StemPart::vocals)->messageLabel(), nullptr);
    EXPECT_EQ(stemRow(model::StemPart::vocals)->messageLabel()->text(), "Separating…");
    EXPECT_EQ(stemRow(model::StemPart::bass)->actionButton()->text(), "Generate");
    ASSERT_TRUE(
        harness.waitFor([&] { return stemRow(model::StemPart::vocals)->auditionLabel() != nullptr; }));
    separate(model::StemPart::bass, 1320.0);
    // Set only after the bass stem has arrived, because the failure hits whichever separation is
    // requested next, here the "other" stem.
    client().failNextSeparationWith(
        gateway::RequestFailure::file(QStringLiteral("The stem could not be separated.")));
    click(stemRow(model::StemPart::other)->actionButton());
    ASSERT_TRUE(harness.waitFor([&] {
        const auto* retry = stemRow(model::StemPart::other)->actionButton();
        // The button may be absent while the row is separating, so the pointer is checked before
        // its text is read.
        return retry && retry->text() == "Retry";
    }));
    EXPECT_FALSE(stemRow(model::StemPart::other)->messageLabel()->text().isEmpty());

    click(stemRow(model::StemPart::vocals)->auditionLabel());
    EXPECT_EQ(stemRow(model::StemPart::vocals)->auditionLabel()->statusLabel()->text(), "Queued");
    EXPECT_TRUE(sheets.stemPicker()->keepButton()->isEnabled());
    playUntil(2.4);
    // The one-bar loop turns at 2 s: that is where the stem comes in.
    EXPECT_NEAR(handoverSecond(440.0, 880.0, 0.3), 2.0, 0.01);
    auto* vocals = stemRow(model::StemPart::vocals)->auditionLabel();
    EXPECT_EQ(vocals->statusLabel()->text(), "Playing");
    EXPECT_TRUE(vocals->isFramed());
    EXPECT_TRUE(vocals->waveform()->showsPlayhead());
    EXPECT_EQ(stemRow(model::StemPart::bass)->auditionLabel()->statusLabel()->text(), "Play");

    writeScreenshots(*sheets.stemSheet(), "studio-stem-sheet");
    // Pressing the playing stem again changes nothing.
    const auto before = controller().stemSeparation();
    click(vocals);
    EXPECT_EQ(controller().stemSeparation(), before);

    QSignalSpy dismissed(sheets.stemSheet(), &kit::Sheet::userDismissed);
    // Taken by value while the row still exists; Keep ends stem mode, and the row's slot cannot be
    // relied on afterwards.
    const auto kept = *stemRow(model::StemPart::vocals)->slot().phase.clip();
    click(sheets.stemPicker()->keepButton());
    EXPECT_EQ(track(kDrums).clip->fileURL, kept.fileURL);
    EXPECT_FALSE(sheets.stemSheet()->isVisible());
    // Closed because stem mode ended, not by the user: nothing is cancelled.
    EXPECT_EQ(dismissed.count(), 0);
}

TEST_F(StudioPickersTest, EscapeOnTheStemSheetPutsTheOriginalBackOnce) {
    putSineClip(kDrums, 440.0, 1);
    controller().openStemSeparation(kDrums);
    separate(model::StemPart::drums, 880.0);
    // Nothing is playing yet, so there is no loop turn to wait for and the stem goes straight to
    // "Playing" without "Queued".
    click(stemRow(model::StemPart::drums)->auditionLabel());
    EXPECT_EQ(stemRow(model::StemPart::drums)->auditionLabel()->statusLabel()->text(), "Playing");
    heard.clear();
    play(0.5);

    QSignalSpy dismissed(sheets.stemSheet(), &kit::Sheet::userDismissed);
    QTest::keyClick(sheets.stemSheet(), Qt::Key_Escape);
    EXPECT_EQ(dismissed.count(), 1);
    EXPECT_FALSE(controller().stemSeparation().isChoosing());
    EXPECT_FALSE(sheets.stemSheet()->isVisible());
    // Leaving stem mode empties the picker, so row pointers fetched earlier must not be used from
    // here on.
    EXPECT_TRUE(sheets.stemPicker()->rows().isEmpty());
    // The original comes back at the one-bar loop's turn.
    playUntil(2.5);
    EXPECT_TRUE(sounds(880.0, 440.0, 0.05, 1.9));
    EXPECT_TRUE(sounds(440.0, 880.0, 2.05, 2.5));
    // A second Escape reaches a closed sheet and cancels nothing more.
    QTest::keyClick(sheets.stemSheet(), Qt::Key_Escape);
    EXPECT_EQ(dismissed.count(), 1);
}

}  // namespace
}  // namespace velmo::views::studio::test
