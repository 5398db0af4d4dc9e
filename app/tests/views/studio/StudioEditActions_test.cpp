// The card's edit actions: which are eligible for the clip's loop, the rule each dimmed action states when
// clicked, what an eligible click does, and the Separate action's presence, state and help.

#include "StudioTestSupport.h"

#include "playback/MixerController.h"
#include "views/kit/Popover.h"
#include "views/kit/StudioButton.h"
#include "views/studio/StudioEditActions.h"
#include "views/track/ChannelEligibility.h"

#include <QApplication>
#include <QLabel>
#include <QTest>

namespace velmo::views::studio::test {
namespace {

using model::GenerationStatus;
using model::TrackID;
using model::Trim;
using track::sectionEligibilityMessage;
using track::transformEligibilityMessage;
using track::variantsEligibilityMessage;

// The rules are written out here instead of being taken from the code under test, so a change of
// wording fails the tests. A loop of 8 s breaks this rule but not the next.
const QString kVariantsRule = QStringLiteral("Variants need a whole-bar loop, 10–30s long.");
const QString kTransformRule = QStringLiteral("Transform needs a whole-bar loop, 3–30s long.");
const QString kNoSection =
    QStringLiteral("Switch the waveform to Section and drag over the part you want to change.");

// Every test starts with one shown row of actions for the melody track, on a gateway that offers
// stem separation.
class StudioEditActionsTest : public StudioTest {
protected:
    // The gateway offers stem separation; the controller asks once, as it is made.
    StudioEditActionsTest() { harness.client().setCapabilities(false, true); }

    void SetUp() override {
        StudioTest::SetUp();
        actions = window.add(new StudioEditActions(TrackID::melody, controller()));
        window.resize(520, 80);
        showWindow(window);
    }

    // Clip of `bars` bars at `bpm` with its loop region and section as given.
    void useClip(qint64 bars, double bpm, Trim trim, std::optional<Trim> section) {
        // The clip comes first because the trim is written into it. It carries an asset name,
        // which the Separate action needs to be enabled.
        putSineClip(TrackID::melody, 440.0, bars, QStringLiteral("asset-m"), bpm);
        change(TrackID::melody, [&](model::TrackState& state) {
            state.clip->trim = trim;
            // Written in every case, so passing nullopt also removes a section left by the case
            // before.
            state.section = section;
        });
    }

    // Goes through the window, so an open popover gets to handle the click as one outside itself,
    // as it would for a user.
    void click(QWidget* button) { clickThroughWindow(*button, button->rect().center()); }

    // The text the open popover shows.
    QString popoverText() const {
        // Empty when nothing is open. An open popover must contain a label, so this suits the rule
        // popovers and not the test's own configuration content.
        auto* popover = actions->openPopover();
        if (!popover || !popover->isOpen())
            return {};
        return popover->findChild<QLabel*>()->text();
    }

    velmo::test::screens::Gallery window;
    StudioEditActions* actions = nullptr;
};

TEST_F(StudioEditActionsTest, TheClipsOwnLoopDecidesWhichActionsAreEligible) {
    // The last three fields are the expected messages: nullopt means the action is eligible, a
    // text is the rule that dims it.
    struct Case {
        const char* name;
        qint64 bars;
        double bpm;
        Trim trim;
        std::optional<Trim> section;
        std::optional<QString> variants;
        std::optional<QString> transform;
        std::optional<QString> section_;
    };
    // A bar lasts 2 s at 120 BPM and 4 s at 60 BPM. The 2.5 bars last 5 s, long enough for
    // Transform, so it is the broken bar that fails them. The 5 bars last exactly 10 s and show
    // that the lower limit of Variants is itself allowed. The section from 0.25 to 0.5 covers bars
    // 2 to 4 of the clip, 4 s.
    const Case cases[] = {
        {"8 bars at 120 BPM, 16 s", 8, 120, {0, 1}, std::nullopt, std::nullopt, std::nullopt, kNoSection},
        {"4 bars at 120 BPM, 8 s", 4, 120, {0, 1}, std::nullopt, kVariantsRule, std::nullopt, kNoSection},
        {"2.5 bars of an 8-bar clip",
         8,
         120,
         {0, 2.5 / 8},
         std::nullopt,
         kVariantsRule,
         kTransformRule,
         kNoSection},
        {"8 bars at 60 BPM, 32 s", 8, 60, {0, 1}, std::nullopt, kVariantsRule, kTransformRule, kNoSection},
        {"a valid section kept in loop mode",
         8,
         120,
         {0, 1},
         Trim{0.25, 0.5},
         std::nullopt,
         std::nullopt,
         std::nullopt},
        {"5 of 8 bars at 120 BPM, exactly 10 s",
         8,
         120,
         {0, 5.0 / 8},
         std::nullopt,
         std::nullopt,
         std::nullopt,
         kNoSection},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        useClip(c.bars, c.bpm, c.trim, c.section);
        const auto state = track(TrackID::melody);
        // The messages come from the rule functions and the opacities from the buttons, so the two
        // groups together show that the buttons follow the same rules.
        EXPECT_EQ(variantsEligibilityMessage(state), c.variants);
        EXPECT_EQ(transformEligibilityMessage(state), c.transform);
        EXPECT_EQ(sectionEligibilityMessage(state), c.section_);
        EXPECT_EQ(actions->variantsButton()->contentOpacity(), c.variants ? 0.5 : 1.0);
        EXPECT_EQ(actions->transformButton()->contentOpacity(), c.transform ? 0.5 : 1.0);
        EXPECT_EQ(actions->sectionButton()->contentOpacity(), c.section_ ? 0.5 : 1.0);
        // Dimmed actions stay clickable.
        for (auto* button : {actions->variantsButton(), actions->transformButton(), actions->sectionButton()})
            EXPECT_TRUE(button->isEnabled());
    }
    // The session's tempo plays no part: the rules read the clip's context.
    useClip(8, 120, {0, 1}, std::nullopt);
    // At 60 BPM these 8 bars would last 32 s and break the rule, so an opacity that stays at 1
    // shows that the clip's own tempo was used.
    controller().setBPM(60);
    EXPECT_EQ(actions->variantsButton()->contentOpacity(), 1.0);
}

TEST_F(StudioEditActionsTest, AnIneligibleActionStatesItsRuleAndAnEligibleOneActs) {
    struct Case {
        const char* name;
        qint64 bars;
        double bpm;
        std::function<QWidget*()> button;
        std::optional<MusicEditCardPopover> popover;
        QString text;
    };
    // Each case breaks the rule of the button it clicks: 4 bars at 120 BPM last 8 s, 8 bars at 60
    // BPM last 32 s, and no case has a section.
    const Case cases[] = {
        {"Variants on a 4-bar loop", 4, 120, [&] { return actions->variantsButton(); },
         MusicEditCardPopover::variantsEligibility, kVariantsRule},
        {"Transform on a 32 s loop", 8, 60, [&] { return actions->transformButton(); },
         MusicEditCardPopover::transformEligibility, kTransformRule},
        {"Edit section with no section", 4, 120, [&] { return actions->sectionButton(); },
         MusicEditCardPopover::sectionEligibility, kNoSection},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        useClip(c.bars, c.bpm, {0, 1}, std::nullopt);
        click(c.button());
        EXPECT_EQ(actions->activePopover(), c.popover);
        EXPECT_EQ(popoverText(), c.text);
        ASSERT_NE(actions->openPopover(), nullptr);
        EXPECT_EQ(actions->openPopover()->width(), StudioEditActions::kEligibilityWidth);
        // The click must only explain; no variations may have been started behind the popover.
        EXPECT_FALSE(controller().session().audition.choosingState().has_value());
        // Escape closes it and clears the card's state. (A click outside closes it without acting.)
        kit::Popover* popover = actions->openPopover();
        QTest::keyClick(popover, Qt::Key_Escape);
        // Read through the pointer taken before the key press, so closing must not delete the
        // popover at once.
        EXPECT_FALSE(popover->isOpen());
        EXPECT_EQ(actions->activePopover(), std::nullopt);
    }
    // A request while one is open replaces it: at most one is open.
    useClip(4, 120, {0, 1}, std::nullopt);
    click(actions->variantsButton());
    kit::Popover* variantsPopover = actions->openPopover();
    // Calls click() on the button itself. A click through the window would first close the open
    // popover as a click outside it, and the replacement would not be tested.
    actions->sectionButton()->click();
    EXPECT_FALSE(variantsPopover->isOpen());
    EXPECT_EQ(actions->activePopover(), MusicEditCardPopover::sectionEligibility);
    actions->dismissPopover();
    EXPECT_EQ(actions->activePopover(), std::nullopt);

    click(actions->variantsButton());
    ASSERT_NE(actions->openPopover(), nullptr);
    // The popover is handed over directly, since it is the part to be pictured.
    velmo::test::screens::writeScreenshots(*actions->openPopover(), QStringLiteral("studio-edit-rule"));
    actions->dismissPopover();

    // An 8-bar loop at 120 BPM: Variants starts four variations at once, with no popover.
    useClip(8, 120, {0, 1}, std::nullopt);
    click(actions->variantsButton());
    EXPECT_EQ(actions->activePopover(), std::nullopt);
    // Read right after the click with no waiting, so the choice and its four slots exist before
    // any variation has arrived.
    const auto audition = controller().session().audition.choosingState();
    ASSERT_TRUE(audition.has_value());
    EXPECT_EQ(audition->track, TrackID::melody);
    EXPECT_EQ(audition->variationSlots.size(), 4);
}

TEST_F(StudioEditActionsTest, AnEligibleTransformOrSectionEditOpensItsConfiguration) {
    // Both edits are eligible here: the loop lasts 16 s in whole bars, and there is a section.
    useClip(8, 120, {0, 1}, Trim{0.25, 0.5});
    QList<MusicEditCardPopover> built;
    std::function<void()> dismiss;
    // Stands in for the real configuration. It records which edit was asked for and keeps the
    // close callback, so the test can end the popover the way its content would.
    actions->setConfigurationFactory([&](MusicEditCardPopover which, std::function<void()> close) {
        built << which;
        dismiss = close;
        auto* content = new QWidget;
        content->setFixedSize(120, 60);
        return content;
    });
    click(actions->transformButton());
    EXPECT_EQ(actions->activePopover(), MusicEditCardPopover::transform);
    // The click outside that closes the open popover also presses the button it lands on: one click moves
    // to the section edit. A click on the open popover's own button only closes it.
    click(actions->sectionButton());
    EXPECT_EQ(actions->activePopover(), MusicEditCardPopover::section);
    // Each opening has asked the factory once, and moving from one popover to the other has not
    // built either a second time.
    EXPECT_EQ(built, (QList{MusicEditCardPopover::transform, MusicEditCardPopover::section}));
    click(actions->sectionButton());
    EXPECT_EQ(actions->activePopover(), std::nullopt);
    // Opened again so that the callback kept from the factory has an open popover to close.
    click(actions->sectionButton());
    EXPECT_EQ(actions->activePopover(), MusicEditCardPopover::section);
    // The configuration closes itself (Cancel, or after starting its edit).
    dismiss();
    EXPECT_EQ(actions->activePopover(), std::nullopt);
    EXPECT_EQ(actions->openPopover(), nullptr);
}

// Enabled state and opacity are independent: clip and status decide whether a button can be
// clicked, the loop's rules decide whether it is dimmed.
TEST_F(StudioEditActionsTest, BusyOrEmptyTracksDisableEveryActionWhileOpacityFollowsTheRules) {
    struct Case {
        const char* name;
        bool clip;
        GenerationStatus status;
        bool enabled;
    };
    const Case cases[] = {
        {"no clip", false, GenerationStatus::idle(), false},
        {"queued", true, GenerationStatus::queued(1), false},
        {"generating", true, GenerationStatus::generating(), false},
        {"waiting for its swap", true, GenerationStatus::pendingSwap(), false},
        {"failed", true, GenerationStatus::failed(QStringLiteral("Nope")), true},
        {"idle", true, GenerationStatus::idle(), true},
    };
    // The answer about capabilities arrives asynchronously, and the Separate button is among those
    // checked below.
    ASSERT_TRUE(harness.waitFor([&] { return controller().supportsStemSeparation(); }));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.clip)
            useClip(4, 120, {0, 1}, std::nullopt);
        else
            controller().clearTrack(TrackID::melody);
        // Set last, after the clip is loaded or cleared, so the status under test is the one in
        // force.
        change(TrackID::melody, [&](model::TrackState& state) { state.status = c.status; });
        for (auto* button : {actions->variantsButton(), actions->transformButton(), actions->sectionButton(),
                             actions->separateButton()})
            EXPECT_EQ(button->isEnabled(), c.enabled) << button->text().toStdString();
        // The 4-bar loop lasts 8 s and breaks the Variants rule in every case with a clip,
        // whatever the status. Without a clip there is no loop to judge, so the disabled button is
        // not dimmed by a rule.
        EXPECT_EQ(actions->variantsButton()->contentOpacity(), c.clip ? 0.5 : 1.0);
        // A disabled action ignores the click.
        if (!c.enabled) {
            click(actions->variantsButton());
            EXPECT_EQ(actions->activePopover(), std::nullopt);
        }
    }
}

TEST_F(StudioEditActionsTest, SeparateShowsWithTheCapabilityAndNeedsAGatewayClip) {
    ASSERT_TRUE(harness.waitFor([&] { return controller().supportsStemSeparation(); }));
    ASSERT_TRUE(actions->separateButton()->isVisible());
    {
        // A gateway without stem separation: no Separate button at all.
        velmo::test::PlaybackHarness plain;
        // A second window on a second harness, so the capabilities set in the fixture's
        // constructor do not apply to it.
        velmo::test::screens::Gallery other;
        auto* without = other.add(new StudioEditActions(TrackID::melody, plain.controller()));
        showWindow(other);
        // A button still hidden because no answer had come yet would prove nothing, so the test
        // waits for the gateway to be asked and then lets the events run.
        ASSERT_TRUE(plain.waitFor([&] { return plain.client().capabilityLog().size() == 4; }));
        QApplication::processEvents();
        EXPECT_FALSE(without->separateButton()->isVisible());
    }

    struct Case {
        const char* name;
        // The inner optional is the asset: a clip whose inner value is empty exists but has no
        // audio on the server.
        std::optional<std::optional<QString>> clipAsset;  // none: no clip
        bool enabled;
        qreal opacity;
        QString help;
    };
    // The order matters at the end: the gateway clip comes last and stays loaded for the click
    // after the loop.
    const Case cases[] = {
        {"no clip", std::nullopt, false, 0.5, QStringLiteral("Load a clip first")},
        {"a local clip", std::optional<QString>(), false, 0.5,
         QStringLiteral("Generate this clip while signed in to separate it")},
        {"a gateway clip", std::optional<QString>(QStringLiteral("asset-9")), true, 1.0,
         QStringLiteral("Isolate stems (drums, bass, vocals, other) from this clip")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.clipAsset)
            putSineClip(TrackID::melody, 440.0, 8, *c.clipAsset);
        else
            controller().clearTrack(TrackID::melody);
        EXPECT_EQ(actions->separateButton()->isEnabled(), c.enabled);
        EXPECT_EQ(actions->separateButton()->contentOpacity(), c.opacity);
        EXPECT_EQ(actions->separateButton()->toolTip(), c.help);
    }
    click(actions->separateButton());
    const auto stems = controller().stemSeparation().choosingState();
    ASSERT_TRUE(stems.has_value());
    EXPECT_EQ(stems->track, TrackID::melody);

    // A kept stem has no asset of its own: Separate says so rather than asking to sign in, which the user is.
    harness.client().separateWithSine(880.0, 4.0);
    // Counted before the request, so the wait below is for this answer and not an earlier one.
    const int answered = harness.client().stemAnswersGiven();
    controller().startStemSeparation(model::StemPart::vocals);
    ASSERT_TRUE(harness.waitFor([&] { return harness.client().stemAnswersGiven() > answered; }));
    // The client having answered does not yet mean that the controller has taken the stem in.
    // keepStem() needs an active one.
    ASSERT_TRUE(
        harness.waitFor([&] { return controller().stemSeparation().choosingState()->active.has_value(); }));
    controller().keepStem();
    EXPECT_FALSE(actions->separateButton()->isEnabled());
    EXPECT_EQ(actions->separateButton()->contentOpacity(), 0.5);
    // Like the local clip above, the kept stem has no asset, yet the help must differ, because
    // generating it again would be the wrong advice.
    EXPECT_EQ(actions->separateButton()->toolTip(),
              QStringLiteral("A separated stem has no server audio of its own to separate"));
}

}  // namespace
}  // namespace velmo::views::studio::test
