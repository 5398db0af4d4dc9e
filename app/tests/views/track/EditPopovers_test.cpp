// The transform and section-edit popovers over a track of the real controller: which models they offer and
// why not, when they may be confirmed, how they follow the session while open, and what a confirmed edit
// sends to the gateway.

#include "support/track/MixerViewTestSupport.h"

#include "views/kit/StudioButton.h"
#include "views/track/ModelRow.h"
#include "views/track/MusicEditPopoverContent.h"

#include <QBoxLayout>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

namespace velmo::views::track::test {
namespace {

using namespace velmo::test::track;

// Checks both edit popovers on one melody track. Each test stages a clip with a loop region and
// perhaps a section, builds a popover on the live controller, then reads its offered models,
// captions and confirm button. Later changes go in through the controller, so an open popover has
// to pick them up by itself. Confirming is followed to two ends: the request recorded by the fake
// client and the popover's own dismiss signal. Lengths follow from 2 s a bar, so a trim fraction
// times the clip's seconds gives the loop's length.
constexpr auto kTrack = model::TrackID::melody;
constexpr auto EL = model::GenerationModel::elevenlabs;
constexpr auto SA3 = model::GenerationModel::stableAudio3;
const QString kNeeds10 = QStringLiteral("Needs a whole-bar loop, 10–30s");
const QString kNeeds3 = QStringLiteral("Needs a whole-bar loop, 3–30s");

// Shared staging for both popovers. Tests that need the section-edit setting call
// restartWithSectionEdits first, so that stage and the popover both take controller() after the
// restart.
class EditPopoverTest : public MixerViewTest {
protected:
    // A clip of `bars` bars of 4/4 at 120 BPM (2 s a bar) on the track, with a loop region and a section.
    void stage(qint64 bars, model::Trim trim, std::optional<model::Trim> section = std::nullopt) {
        // The clip has to exist before the update below, which writes through state.clip without a
        // check.
        putSineClip(kTrack, 220, bars);
        // Trim, section and prompt go in as one update. A case without a section resets it to
        // nullopt, so nothing is carried over from the case before.
        controller().updateTrack(kTrack, [&](model::TrackState& state) {
            state.clip->trim = trim;
            state.section = section;
            state.prompt = QStringLiteral("warm bass");
        });
    }
    // The note under a model's row, or nullopt when the row has none. A caption is not always a
    // refusal: an available model can carry one too.
    static std::optional<QString> caption(MusicEditPopoverContent& popover, model::GenerationModel model) {
        return popover.modelRow(model)->caption();
    }
    static void click(QWidget& widget) { clickThroughWindow(widget, widget.rect().center()); }
};

// One loop region and what the transform popover should make of it. The trim is a fraction of the
// clip, so its length in seconds depends on bars as well.
struct TransformCase {
    const char* name;
    qint64 bars;
    model::Trim trim;
    QList<model::GenerationModel> available;
    std::optional<QString> elevenLabsCaption;
    std::optional<QString> stableAudioCaption;
};

TEST_F(EditPopoverTest, TheTransformPopoverOffersTheModelsTheLoopRegionsLengthAllows) {
    // Both limits are tried separately. Eight bars last 16 s, so 0.75 is 12 s and 0.5 is 8 s, too
    // short for one model only. Four bars last 8 s, so 0.3125 is 2.5 s, below both minimums. In
    // the last case 0.1875 of 16 s is 3 s, long enough for Stable Audio, but it is one and a half
    // bars and so is refused.
    const TransformCase cases[] = {
        {"a 12 s loop of whole bars", 8, {0, 0.75}, {EL, SA3}, std::nullopt, std::nullopt},
        {"an 8 s loop of whole bars", 8, {0, 0.5}, {SA3}, kNeeds10, std::nullopt},
        {"a 2.5 s loop", 4, {0, 0.3125}, {}, kNeeds10, kNeeds3},
        {"a loop of a bar and a half", 8, {0, 0.1875}, {}, kNeeds10, kNeeds3},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        stage(test.bars, test.trim);
        // A new popover for each case, built after staging, so these are its opening values and
        // not a reaction to a change.
        TransformPopoverContent popover(kTrack, controller());
        EXPECT_EQ(popover.availableModels(), test.available);
        // The first available model is preselected. With an empty list value() falls back to EL,
        // so a model is still chosen while confirming is disabled.
        EXPECT_EQ(popover.model(), test.available.value(0, EL));
        EXPECT_EQ(caption(popover, EL), test.elevenLabsCaption);
        EXPECT_EQ(caption(popover, SA3), test.stableAudioCaption);
        EXPECT_EQ(popover.modelRow(EL)->isEnabled(), test.available.contains(EL));
        EXPECT_EQ(popover.modelRow(SA3)->isEnabled(), test.available.contains(SA3));
        EXPECT_EQ(popover.confirmButton()->isEnabled(), !test.available.isEmpty());
        EXPECT_EQ(popover.prompt(), "warm bass");
        // The prompt and both strengths open with the same values in every case, also when no
        // model can be used.
        EXPECT_EQ(popover.strength(), 0.5);
        EXPECT_EQ(popover.elevenLabsStrength(), model::ElevenLabsStrength::balanced);
    }
}

// One section inside the fixed 12 s loop. The endpoint flag is part of the case because it decides
// on its own whether Stable Audio can be offered.
struct SectionCase {
    const char* name;
    bool selfHostedStableAudio;
    std::optional<model::Trim> section;
    QList<model::GenerationModel> available;
    std::optional<QString> elevenLabsCaption;
    std::optional<QString> stableAudioCaption;
};

// 8 bars at 120 BPM with a 12 s loop region (six bars from the start).
TEST_F(EditPopoverTest, TheSectionPopoverOffersModelsOnlyForASectionOfWholeBarsWithRoomAroundIt) {
    // These two captions belong to the Stable Audio row only: the first accompanies an available
    // model, the second explains a refusal.
    const QString masks = QStringLiteral("Masks properly — the rest of the loop is untouched");
    const QString selfHosted = QStringLiteral("Section edits need the self-hosted Stable Audio 3 endpoint");
    // Fractions are of the whole 16 s clip, not of the loop. A section to 0.25 covers two bars and
    // leaves 8 s of loop after it; none before it is fine. Starting at 0.125 leaves 2 s before it,
    // which is refused although the section is whole bars. In the last case both reasons apply to
    // Stable Audio, and the missing endpoint is the one shown.
    const SectionCase cases[] = {
        {"two bars at the loop's start", true, model::Trim{0, 0.25}, {EL, SA3}, std::nullopt, masks},
        {"without the self-hosted endpoint", false, model::Trim{0, 0.25}, {EL}, std::nullopt, selfHosted},
        {"the section is the whole loop", true, model::Trim{0, 0.75}, {}, kNeeds10, kNeeds3},
        {"a bar and a half", true, model::Trim{0, 0.1875}, {}, kNeeds10, kNeeds3},
        {"2 s of loop left before it", true, model::Trim{0.125, 0.375}, {}, kNeeds10, kNeeds3},
        {"no section", true, std::nullopt, {}, kNeeds10, kNeeds3},
        {"no section and no endpoint", false, std::nullopt, {}, kNeeds10, selfHosted},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        restartWithSectionEdits(test.selfHostedStableAudio);
        stage(8, {0, 0.75}, test.section);
        SectionEditPopoverContent popover(kTrack, controller());
        EXPECT_EQ(popover.availableModels(), test.available);
        // Unlike the transform popover, this one prefers Stable Audio when it is available,
        // although ElevenLabs comes first in the list.
        EXPECT_EQ(popover.model(), test.available.contains(SA3) ? SA3 : test.available.value(0, EL));
        EXPECT_EQ(caption(popover, EL), test.elevenLabsCaption);
        EXPECT_EQ(caption(popover, SA3), test.stableAudioCaption);
        EXPECT_EQ(popover.modelRow(SA3)->isEnabled(), test.available.contains(SA3));
        EXPECT_EQ(popover.confirmButton()->isEnabled(), !test.available.isEmpty());
    }
}

TEST_F(EditPopoverTest, ConfirmingNeedsAPromptAnAvailableModelAndATrackThatIsNotGenerating) {
    stage(8, {0, 0.75});
    TransformPopoverContent popover(kTrack, controller());
    showWindow(popover);
    EXPECT_TRUE(popover.confirmButton()->isEnabled());

    // Selecting everything makes the typed blanks replace "warm bass" instead of adding to it.
    popover.promptField()->selectAll();
    QTest::keyClicks(popover.promptField(), QStringLiteral("   "));
    EXPECT_FALSE(popover.confirmButton()->isEnabled()) << "a blank prompt";
    // The field now holds three blanks and an x: leading blanks do no harm once something else is
    // there.
    QTest::keyClicks(popover.promptField(), QStringLiteral("x"));
    EXPECT_TRUE(popover.confirmButton()->isEnabled());

    // The popover stays open through both status changes, so the button and rows must follow the
    // session without being rebuilt.
    controller().updateTrack(
        kTrack, [](model::TrackState& state) { state.status = model::GenerationStatus::queued(2); });
    EXPECT_TRUE(popover.confirmButton()->isEnabled()) << "queued is not generating";
    EXPECT_TRUE(popover.modelRow(SA3)->isEnabled());
    controller().updateTrack(
        kTrack, [](model::TrackState& state) { state.status = model::GenerationStatus::generating(); });
    EXPECT_FALSE(popover.confirmButton()->isEnabled());
    EXPECT_FALSE(popover.modelRow(EL)->isEnabled());
    EXPECT_FALSE(popover.modelRow(SA3)->isEnabled());
}

TEST_F(EditPopoverTest, WhenTheLoopShrinksUnderAnOpenPopoverItsChoiceMovesToAModelStillAvailable) {
    stage(8, {0, 0.75});
    TransformPopoverContent popover(kTrack, controller());
    ASSERT_EQ(popover.model(), EL);
    // ElevenLabs was the choice and has just become unavailable, so the popover must move to the
    // remaining model by itself.
    controller().setTrim(kTrack, 0, 0.5);  // 8 s: too short for ElevenLabs
    EXPECT_EQ(popover.availableModels(), (QList<model::GenerationModel>{SA3}));
    EXPECT_EQ(popover.model(), SA3);
    EXPECT_TRUE(popover.modelRow(SA3)->isChosen());
    EXPECT_EQ(caption(popover, EL), kNeeds10);

    // With nothing left the choice stays as it was.
    controller().setTrim(kTrack, 0, 0.125);
    // 0.125 of 16 s is 2 s: a whole bar, but under the 3 s minimum, so both models drop out.
    EXPECT_TRUE(popover.availableModels().isEmpty());
    EXPECT_EQ(popover.model(), SA3);
    EXPECT_FALSE(popover.confirmButton()->isEnabled());
}

TEST_F(EditPopoverTest, TheSectionPopoverSwitchesItsTextsWithTheModelAndTheVariantsSwitch) {
    restartWithSectionEdits(true);
    stage(8, {0, 0.75}, model::Trim{0, 0.25});
    SectionEditPopoverContent popover(kTrack, controller());
    showWindow(popover);
    EXPECT_EQ(
        popover.description(),
        "Regenerates only the highlighted bars and leaves the rest of the loop untouched. Describe what "
        "those bars should sound like.");
    EXPECT_EQ(popover.creditText(), "One take, swapped in at the next loop. Costs 1 credit.");
    EXPECT_EQ(popover.confirmButton()->text(), "Edit section");

    // Stable Audio was preselected, so this click is a real change and the description must follow
    // it.
    click(*popover.modelRow(EL));
    EXPECT_EQ(popover.model(), EL);
    EXPECT_EQ(
        popover.description(),
        "Regenerates the loop, guided by the highlighted bars. ElevenLabs cannot mask, so the rest of the "
        "loop changes too.");
    // ElevenLabs stays chosen here; the switch changes only the number of takes, and with it the
    // credits and the button's text.
    click(*popover.variantsToggle());
    EXPECT_TRUE(popover.wantsVariants());
    EXPECT_EQ(popover.creditText(), "Four takes to audition. Costs 4 credits.");
    EXPECT_EQ(popover.confirmButton()->text(), "Generate variants");
}

TEST_F(EditPopoverTest, AConfirmedTransformWritesTheTypedPromptThenReachesTheGatewayAndCloses) {
    stage(8, {0, 0.75});
    // The answer is set up before anything is confirmed, so the request finds it waiting.
    client().succeedWithSine(330);
    TransformPopoverContent popover(kTrack, controller());
    QSignalSpy dismissed(&popover, &MusicEditPopoverContent::dismissRequested);
    showWindow(popover);
    popover.promptField()->selectAll();
    QTest::keyClicks(popover.promptField(), QStringLiteral(" glassy keys "));
    // The popover opened on ElevenLabs, the first available model, so the request below shows that
    // the clicked row counts.
    click(*popover.modelRow(SA3));
    QTest::keyClick(popover.promptField(), Qt::Key_Return);

    EXPECT_EQ(controller().session().trackState(kTrack).prompt, " glassy keys ") << "sent as typed";
    // An assertion, because the next line indexes the first edit.
    ASSERT_EQ(client().edits().size(), 1u);
    const auto& edit = client().edits()[0];
    EXPECT_EQ(edit.model, SA3);
    // The blanks around the prompt stay in the session but are stripped from the request.
    EXPECT_EQ(edit.prompt, "glassy keys");
    EXPECT_FALSE(edit.section);
    // No strength control was touched, so these are the values the popover's defaults turn into.
    EXPECT_EQ(edit.conditionStrength, "medium");
    EXPECT_EQ(edit.transformStrength, 0.5);
    EXPECT_EQ(dismissed.size(), 1);
}

// Return in the prompt field is the confirm button's shortcut: one press starts one edit and closes once,
// also for four variants, which leave the track's status as it was while their run starts.
TEST_F(EditPopoverTest, ReturnInThePromptFieldStartsOneEditAndClosesOnce) {
    restartWithSectionEdits(true);
    stage(8, {0, 0.75}, model::Trim{0, 0.25});
    SectionEditPopoverContent popover(kTrack, controller());
    QSignalSpy dismissed(&popover, &MusicEditPopoverContent::dismissRequested);
    showWindow(popover);
    click(*popover.variantsToggle());
    ASSERT_TRUE(popover.wantsVariants());
    QTest::keyClick(popover.promptField(), Qt::Key_Return);
    // With the variants switch on, the run is counted among the client's streams, not its edits.
    EXPECT_EQ(client().streams().size(), 1u);
    EXPECT_EQ(dismissed.size(), 1);
}

TEST_F(EditPopoverTest, CancelClosesWithoutTouchingTheTrack) {
    stage(8, {0, 0.75});
    TransformPopoverContent popover(kTrack, controller());
    QSignalSpy dismissed(&popover, &MusicEditPopoverContent::dismissRequested);
    showWindow(popover);
    // The field now differs from the session, so the prompt check below would notice a draft
    // written on cancel.
    QTest::keyClicks(popover.promptField(), QStringLiteral(" more"));
    click(*popover.cancelButton());
    EXPECT_EQ(dismissed.size(), 1);
    EXPECT_EQ(controller().session().trackState(kTrack).prompt, "warm bass");
    EXPECT_TRUE(client().edits().empty());
}

TEST_F(EditPopoverTest, ScreenshotsOfBothPopovers) {
    restartWithSectionEdits(true);
    // Half of the 16 s clip is 8 s, so the transform popover is pictured with one available and
    // one refused model.
    stage(8, {0, 0.5}, model::Trim{0, 0.25});
    Gallery gallery;
    gallery.add(new TransformPopoverContent(kTrack, controller()));
    gallery.add(new SectionEditPopoverContent(kTrack, controller()));
    auto* layout = gallery.layout();
    // QLayout has no setDirection, so the cast relies on Gallery using a box layout. Left to right
    // puts the popovers side by side.
    static_cast<QBoxLayout*>(layout)->setDirection(QBoxLayout::LeftToRight);
    showWindow(gallery);
    const auto [light, dark] = writeScreenshots(gallery, QStringLiteral("edit-popovers"));
    EXPECT_FALSE(light.isNull());
    EXPECT_FALSE(dark.isNull());
}

}  // namespace
}  // namespace velmo::views::track::test
