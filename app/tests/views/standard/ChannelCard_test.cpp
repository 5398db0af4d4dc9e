// The standard channel card and its effects panel: what they enable, dim and outline from the session, and
// what their controls write.

#include "views/standard/MixerTestSupport.h"

#include "views/kit/Popover.h"
#include "views/kit/SegmentedPicker.h"
#include "views/standard/ChannelCard.h"
#include "views/standard/DimmableButton.h"
#include "views/standard/EffectsPanel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QToolButton>

namespace velmo::views::standard::test {
namespace {

using namespace velmo::test::screens;
using model::TrackID;

// Drives real cards and effects panels with clicks and key presses, then compares the session held
// by the fixture's controller with what the widgets show. Control runs both ways: a click has to
// end up as a changed track or effect, and a track changed through the controller has to show up
// in the card. All widgets of a test share that one controller, which is how muting or soloing on
// one card reaches the others. A widget is sized and shown before it is clicked, because clicks
// are aimed at positions inside its window.
class ChannelCardTest : public MixerScreenTest {
protected:
    void click(QWidget* widget) { clickThroughWindow(*widget, widget->rect().center()); }
    double buttonOpacity(DimmableButton* button) { return button->drawnOpacity(); }
};

// Two kinds of unavailable are kept apart: without a clip the buttons are disabled and drawn at
// 1.0, while a clip that fails a button's own condition leaves it clickable and drawn at 0.5, as
// the next test checks.
TEST_F(ChannelCardTest, WithoutAClipTheClipActionsAreDisabledAtFullOpacity) {
    ChannelCard card(TrackID::bass, controller(), true);
    card.resize(520, card.sizeHint().height());
    showWindow(card);
    EXPECT_EQ(card.nameLabel()->text(), controller().displayName(TrackID::bass));
    EXPECT_EQ(card.promptField()->placeholderText(), "Describe an isolated musical stem");
    EXPECT_FALSE(card.generateButton()->isEnabled()) << "nothing to generate without a prompt";
    card.promptField()->setFocus();
    QTest::keyClicks(card.promptField(), "walking bass");
    // A prompt alone is enough to generate; the track still has no clip at this point.
    EXPECT_TRUE(card.generateButton()->isEnabled());
    // The element type is spelled out because pickers and buttons have different pointer types,
    // from which a plain braced list could not deduce one.
    for (auto* widget : std::initializer_list<QWidget*>{card.selectionPicker(), card.variationAmountPicker(),
                                                        card.variantsButton(), card.transformButton(),
                                                        card.editSectionButton()})
        EXPECT_FALSE(widget->isEnabled()) << widget->accessibleName().toStdString();
    for (auto* button : {card.variantsButton(), card.transformButton(), card.editSectionButton()})
        EXPECT_EQ(buttonOpacity(button), 1.0);
    EXPECT_FALSE(card.statusLine()->isVisible());
    EXPECT_EQ(card.opacity(), 1.0);
}

TEST_F(ChannelCardTest, AnIneligibleEditButtonIsDimmedAndOpensItsMessage) {
    // 4 bars at 120 BPM: 8 s, too short for variants, long enough to transform; no section marked.
    putSineClip(TrackID::drums, 4);
    ChannelCard card(TrackID::drums, controller(), true);
    card.resize(620, card.sizeHint().height());
    showWindow(card);
    // Only the drawing is dimmed. The button has to go on taking clicks, since a click is what
    // opens the explanation checked below.
    EXPECT_EQ(buttonOpacity(card.variantsButton()), 0.5);
    EXPECT_EQ(buttonOpacity(card.transformButton()), 1.0);
    EXPECT_EQ(buttonOpacity(card.editSectionButton()), 0.5);

    click(card.variantsButton());
    EXPECT_EQ(card.activePopover(), track::MusicEditCardPopover::variantsEligibility);
    ASSERT_NE(card.popover(), nullptr);
    EXPECT_TRUE(card.popover()->isOpen());
    EXPECT_EQ(qobject_cast<QLabel*>(card.popover()->content())->text(),
              "Variants need a whole-bar loop, 10–30s long.");
    // Opening the message must not also start the audition that an eligible click would lead to.
    EXPECT_FALSE(controller().session().audition.isChoosing()) << "the message replaces the action";
    // Escape goes to the popover itself, and the card has to notice the closing: activePopover()
    // must be empty afterwards, not just the window gone.
    QTest::keyClick(card.popover(), Qt::Key_Escape);
    EXPECT_FALSE(card.activePopover().has_value());

    click(card.editSectionButton());
    EXPECT_EQ(card.activePopover(), track::MusicEditCardPopover::sectionEligibility);
    EXPECT_EQ(qobject_cast<QLabel*>(card.popover()->content())->text(),
              "Switch the waveform to Section and drag over the part you want to change.");
    card.popover()->close();
}

TEST_F(ChannelCardTest, SoloDimsTheOtherCardsAndOutlinesTheSoloedOneWhateverItsMute) {
    std::vector<std::unique_ptr<ChannelCard>> cards;
    for (const auto id : model::allCases<TrackID>()) {
        cards.push_back(std::make_unique<ChannelCard>(id, controller(), false));
        cards.back()->resize(520, cards.back()->sizeHint().height());
        showWindow(*cards.back());
    }
    // Reads the opacity each card is heading for, not the one drawn now, so the checks right after
    // a click do not depend on how far the fade has come.
    auto opacities = [&] {
        std::vector<double> values;
        for (const auto& card : cards)
            values.push_back(card->targetOpacity());
        return values;
    };
    click(cards[1]->muteToggle());
    EXPECT_TRUE(track(TrackID::bass).muted);
    // With nothing soloed, a card's own mute decides: only the bass, at index 1, drops to 0.48.
    EXPECT_EQ(opacities(), (std::vector<double>{1.0, 0.48, 1.0, 1.0}));
    click(cards[1]->soloToggle());
    EXPECT_TRUE(track(TrackID::bass).soloed);
    // A solo outranks mute in the dimming: the bass rises to 1.0 although it is still muted, and
    // the three others drop to 0.48.
    EXPECT_EQ(opacities(), (std::vector<double>{0.48, 1.0, 0.48, 0.48}));
    EXPECT_TRUE(cards[1]->isOutlined());
    EXPECT_FALSE(cards[0]->isOutlined());
    // The fade settles on the target.
    EXPECT_TRUE(waitFor([&] { return std::abs(cards[0]->opacity() - 0.48) < 1e-6; }));

    // The solo outline is drawn in the accent along the card's edge.
    const auto image = grabImage(*cards[1]);
    // The sample is taken one pixel below the top edge, halfway across. The expected colour is the
    // accent at 85 % laid over the card's fill, both for the light scheme, with a wide tolerance
    // of 40.
    EXPECT_TRUE(colorsClose(image.pixelColor(image.width() / 2, 1),
                            composite(kit::StudioPalette::accent.resolve(platform::ColorScheme::light, 0.85),
                                      kit::StudioPalette::card.light),
                            40));

    click(cards[1]->soloToggle());
    // The mute set at the start survived the solo, so ending the solo dims the bass again instead
    // of restoring all four cards to 1.0.
    EXPECT_EQ(opacities(), (std::vector<double>{1.0, 0.48, 1.0, 1.0}));
}

TEST_F(ChannelCardTest, TheStatusLineFollowsTheTrackStatus) {
    ChannelCard card(TrackID::melody, controller(), true);
    card.resize(520, 600);
    showWindow(card);
    // The number given to queued() is zero-based while the text counts from one: 0 reads as next
    // up, and 2 becomes 2 + 1 = #3 in line.
    const struct {
        model::GenerationStatus status;
        QString text;
    } cases[] = {
        {model::GenerationStatus::queued(0), "Queued · next up"},
        {model::GenerationStatus::queued(2), "Queued · #3 in line"},
        {model::GenerationStatus::pendingSwap(), "Queued · swaps next loop"},
        {model::GenerationStatus::failed("Out of credits"), "Out of credits"},
        // The gateway's words are shown as they are, never as markup.
        {model::GenerationStatus::failed("<b>Out</b> of <a href='x'>credits</a>"),
         "<b>Out</b> of <a href='x'>credits</a>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        controller().updateTrack(TrackID::melody, [&](model::TrackState& state) { state.status = c.status; });
        EXPECT_TRUE(card.statusLine()->isVisible());
        EXPECT_EQ(card.statusLine()->text(), c.text);
        // The text comparison alone would not prove this, because a QLabel returns the same string
        // whether or not it renders it as rich text. The format must be plain, since the default
        // one guesses from the content.
        EXPECT_EQ(card.statusLine()->textFormat(), Qt::PlainText);
    }
    controller().updateTrack(TrackID::melody, [](model::TrackState& state) {
        state.status = model::GenerationStatus::generating();
    });
    // While generating, progress moves to the button's text and the busy indicator, so the status
    // line gives way. The model is locked for the run, but the prompt stays editable.
    EXPECT_FALSE(card.statusLine()->isVisible());
    EXPECT_EQ(card.generateButton()->text(), "Generating…");
    EXPECT_TRUE(card.busyIndicator()->isVisible());
    EXPECT_FALSE(card.modelPicker()->isEnabled());
    EXPECT_TRUE(card.promptField()->isEnabled());
}

TEST_F(ChannelCardTest, TypingThePromptAndChoosingSettingsWriteTheSession) {
    // The clip has to be there before the clicks below, as both pickers are disabled on a track
    // without one.
    putSineClip(TrackID::texture, 8);
    ChannelCard card(TrackID::texture, controller(), true);
    card.resize(620, card.sizeHint().height());
    showWindow(card);
    card.promptField()->setFocus();
    QTest::keyClicks(card.promptField(), "glassy pad");
    EXPECT_EQ(track(TrackID::texture).prompt, "glassy pad");

    auto* amount = card.variationAmountPicker();
    clickThroughWindow(*amount, amount->segmentRect(1).center());
    EXPECT_EQ(track(TrackID::texture).generation.variationAmount, model::VariationAmount::strong);
    auto* selection = card.selectionPicker();
    clickThroughWindow(*selection, selection->segmentRect(1).center());
    EXPECT_EQ(track(TrackID::texture).selectionMode, model::SelectionMode::section);

    card.gainSlider()->setFocus();
    // End jumps a slider to its maximum, so this pins the top of the gain range at 2.0.
    QTest::keyClick(card.gainSlider(), Qt::Key_End);
    EXPECT_EQ(track(TrackID::texture).gain, 2.0);
}

TEST_F(ChannelCardTest, TheEffectsPanelStartsCollapsedWithFourNeutralRowsAndWritesOneFieldAtATime) {
    EffectsPanel panel(TrackID::drums, controller());
    panel.resize(400, 240);
    showWindow(panel);
    EXPECT_FALSE(panel.isExpanded());
    ASSERT_EQ(panel.rowCount(), 4);
    // The rows exist while the panel is collapsed and are merely hidden, so they can be reached by
    // index before the disclosure is clicked.
    EXPECT_FALSE(panel.toggle(0)->isVisible());
    click(panel.disclosure());
    EXPECT_TRUE(panel.isExpanded());
    QStringList titles;
    for (int row = 0; row < 4; ++row) {
        titles << panel.toggle(row)->text();
        EXPECT_FALSE(panel.toggle(row)->isChecked());
        // The slider counts in thousandths of the mix: 250 stands for the 0.25 read back from the
        // reverb at the end.
        EXPECT_EQ(panel.mixSlider(row)->value(), 250);
    }
    // The row order is also the index order of the track's effects, which is why row 2 and
    // effects[2] below both mean the delay.
    EXPECT_EQ(titles, (QStringList{"lowPass", "saturation", "delay", "reverb"}));

    // Moving the delay's mix keeps it disabled; switching the reverb on keeps its mix.
    panel.mixSlider(2)->setFocus();
    QTest::keyClick(panel.mixSlider(2), Qt::Key_End);
    auto effects = controller().effectsForTrack(TrackID::drums);
    EXPECT_EQ(effects[2].mix, 1.0);
    EXPECT_FALSE(effects[2].enabled);
    // Writing the mix must leave its neighbours alone, so this field is checked next to the
    // enabled flag.
    EXPECT_EQ(effects[2].first, 0.5);
    click(panel.toggle(3));
    // The effects are fetched again because the click came after the first read.
    effects = controller().effectsForTrack(TrackID::drums);
    EXPECT_TRUE(effects[3].enabled);
    EXPECT_EQ(effects[3].mix, 0.25);
}

}  // namespace
}  // namespace velmo::views::standard::test
