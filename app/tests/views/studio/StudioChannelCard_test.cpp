// The channel card on the live engine: mute and solo silence loops in the rendered output (also on a track
// without a clip), the card's outline and opacity follow the session's flags, its rows read and write the
// track, a generation shows its course, and every named state is written as a screenshot.

#include "StudioTestSupport.h"
#include "views/kit/StudioMenu.h"

#include "platform/Appearance.h"
#include "playback/MixerController.h"
#include "views/kit/ClampedLabel.h"
#include "views/kit/StudioFlatSlider.h"
#include "views/studio/ChannelCardLook.h"
#include "views/studio/StudioChannelCard.h"
#include "views/studio/StudioGenerateControl.h"
#include "views/studio/StudioMenuPicker.h"
#include "views/studio/StudioSelectionButton.h"
#include "views/studio/StudioSquareButton.h"
#include "views/studio/StudioStatus.h"
#include "views/studio/TrackPromptField.h"
#include "views/track/TrackInstrumentMenu.h"
#include "views/track/WaveformStrip.h"

#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

namespace velmo::views::studio::test {
namespace {

using kit::StudioPalette;
using model::GenerationStatus;
using model::TrackID;
using platform::ColorScheme;

// The card's layout follows its width, so the tests fix it and their pixel positions stay
// comparable. The long-name test uses a narrower card of its own.
constexpr int kCardWidth = 560;

// The gallery window is a parameter of addCard rather than a member, so a test can set up state
// before it builds the window, or build a fresh window for each case.
class StudioChannelCardTest : public StudioTest {
protected:
    // The gallery takes the new card and the returned pointer is only for access. The card runs on
    // the fixture's pauseClock, so a test steps the typing pause and the fade of the look with
    // advance() instead of sleeping.
    StudioChannelCard* addCard(velmo::test::screens::Gallery& window, TrackID id) {
        auto* card = window.add(new StudioChannelCard(id, controller(), true, nullptr, pauseClock));
        card->setFixedWidth(kCardWidth);
        return card;
    }
    // The point is in the widget's own coordinates; the widget must lie in a shown window for the
    // click to reach it.
    void click(QWidget* widget) { clickThroughWindow(*widget, widget->rect().center()); }
};

// Four cards side by side, as the mixer page lays them out.
class StudioFourCards : public StudioChannelCardTest {
protected:
    // All four cards share one controller, so a flag set through one of them also changes the look
    // of the others. The window is shown here because the tests go straight to clicking and
    // grabbing.
    void SetUp() override {
        StudioChannelCardTest::SetUp();
        auto* row = new QWidget;
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        // The cards stand in the order of allCases, drums, bass, melody, texture, which the
        // opacity arrays below rely on.
        for (const auto id : model::allCases<TrackID>()) {
            auto* card = new StudioChannelCard(id, controller(), true, row, pauseClock);
            card->setFixedWidth(kCardWidth);
            layout->addWidget(card);
            cards.insert(id, card);
        }
        window.add(row);
        showWindow(window);
    }

    velmo::test::screens::Gallery window;
    // For lookup only: the row's layout makes the row the Qt parent of the cards, and the row
    // belongs to the window.
    QMap<TrackID, StudioChannelCard*> cards;
};

// The clicks go to the real buttons and the result is read from the rendered samples. Each clip is
// one sine at its own frequency, so a Goertzel amplitude at that frequency tells whether that loop
// is heard, even while both play.
TEST_F(StudioFourCards, MuteAndSoloSilenceLoopsInTheRenderedOutput) {
    // A tone at the centre of a bin runs through whole cycles within the analysis window and so
    // leaks almost nothing into the other tone's bin. The limit for silence below needs that. Both
    // figures give the same bin width: 430.7 / 80 and 646.0 / 120 are about 5.38 Hz.
    constexpr double kDrums = binFrequency(80);  // 430.7 Hz
    constexpr double kBass = binFrequency(120);  // 646.0 Hz
    putSineClip(TrackID::drums, kDrums, 8);
    putSineClip(TrackID::bass, kBass, 8);
    controller().togglePlayback();
    // Past the engine's 15 ms glide (down by 80 dB after 9,000 frames) the level is steady.
    const auto settle = [&] { harness.pump(9216); };
    // Renders one further window and takes both amplitudes from the same samples, so the two
    // levels describe the same moment. Each call moves the engine on.
    const auto levels = [&] {
        const auto left = harness.pump(kWindow);
        return std::pair{goertzel_amplitude(left.data(), left.size(), kDrums, kRate),
                         goertzel_amplitude(left.data(), left.size(), kBass, kRate)};
    };
    settle();
    const auto [drumsBefore, bassBefore] = levels();
    // The tolerances below are fractions of these baselines. With a baseline near zero, heard and
    // silent could not be told apart, so the test stops here.
    ASSERT_GT(drumsBefore, 0.05) << bassBefore;
    ASSERT_GT(bassBefore, 0.05);

    struct Step {
        const char* name;
        std::function<void()> act;
        bool drumsHeard;
        bool bassHeard;
    };
    // The buttons toggle, so the order matters: every second step undoes the one before it and
    // brings both loops back to their baseline. A step moved or left out would shift the state of
    // all that follow.
    const Step steps[] = {
        {"drums muted", [&] { click(cards[TrackID::drums]->muteButton()); }, false, true},
        {"drums unmuted", [&] { click(cards[TrackID::drums]->muteButton()); }, true, true},
        {"bass soloed", [&] { click(cards[TrackID::bass]->soloButton()); }, false, true},
        {"bass solo off", [&] { click(cards[TrackID::bass]->soloButton()); }, true, true},
        // A solo on a track without a clip still reaches its engine channel: every loop falls silent.
        {"empty melody soloed", [&] { click(cards[TrackID::melody]->soloButton()); }, false, false},
        {"melody solo off", [&] { click(cards[TrackID::melody]->soloButton()); }, true, true},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        // Without this the window would begin inside the glide and mix the old level with the new
        // one.
        settle();
        // With a baseline of 0.2, a heard loop must lie between 0.19 and 0.21 and a silenced one
        // must not exceed 0.0002.
        const auto [drums, bass] = levels();
        // Heard: the level it had; silenced: at least 60 dB below it.
        EXPECT_NEAR(drums, step.drumsHeard ? drumsBefore : 0.0,
                    step.drumsHeard ? 0.05 * drumsBefore : 1e-3 * drumsBefore);
        EXPECT_NEAR(bass, step.bassHeard ? bassBefore : 0.0,
                    step.bassHeard ? 0.05 * bassBefore : 1e-3 * bassBefore);
    }
    // The melody has no tone to listen for, so its flag is checked directly.
    EXPECT_FALSE(track(TrackID::melody).soloed);
}

// look() holds the final values as soon as the flags change, which is why the table needs no step
// of the clock. The values on the way there come from shownLook(), which the next test follows.
TEST_F(StudioFourCards, OutlineShadowAndOpacityFollowMuteAndSolo) {
    struct Flags {
        bool muted;
        bool soloed;
    };
    // A track missing from flags is neither muted nor soloed. The outline is a function of the
    // scheme because each case is checked in light and in dark.
    struct Case {
        const char* name;
        QMap<TrackID, Flags> flags;
        // Opacity of drums, bass, melody, texture.
        std::array<qreal, 4> opacity;
        // Outline width and colour role of the drums card.
        qreal drumsOutlineWidth;
        std::function<QColor(ColorScheme)> drumsOutline;
    };
    const auto hairline = [](ColorScheme s) { return StudioPalette::border.resolve(s); };
    // Two rules combine here. While a track is soloed, each track without a solo drops to 0.48; a
    // muted track drops to 0.48 unless it is soloed itself. The two do not multiply: drums muted
    // under a bass solo stay at 0.48. Solo also wins the outline, and a mute fades the border only
    // while nothing is soloed.
    const Case cases[] = {
        {"nothing muted or soloed", {}, {1, 1, 1, 1}, 1, hairline},
        {"drums muted",
         {{TrackID::drums, {true, false}}},
         {0.48, 1, 1, 1},
         1,
         [](ColorScheme s) { return StudioPalette::border.resolve(s, 0.5); }},
        {"drums soloed",
         {{TrackID::drums, {false, true}}},
         {1, 0.48, 0.48, 0.48},
         2,
         [](ColorScheme s) { return StudioPalette::accent.resolve(s, 0.85); }},
        {"drums muted and soloed looks soloed",
         {{TrackID::drums, {true, true}}},
         {1, 0.48, 0.48, 0.48},
         2,
         [](ColorScheme s) { return StudioPalette::accent.resolve(s, 0.85); }},
        {"drums muted while bass soloed keeps the plain hairline",
         {{TrackID::drums, {true, false}}, {TrackID::bass, {false, true}}},
         {0.48, 1, 0.48, 0.48},
         1,
         hairline},
        {"two solos",
         {{TrackID::bass, {false, true}}, {TrackID::texture, {false, true}}},
         {0.48, 1, 0.48, 1},
         1,
         hairline},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto id : model::allCases<TrackID>()) {
            // The fallback clears both flags, so nothing carries over from the case before. The
            // looks are read only after all four tracks are written, because a solo on one decides
            // the opacity of the others.
            const Flags flags = c.flags.value(id, Flags{false, false});
            change(id, [&](model::TrackState& state) {
                state.muted = flags.muted;
                state.soloed = flags.soloed;
            });
        }
        // Runs in step with allCases, which must keep the order of the opacity array.
        int index = 0;
        for (const auto id : model::allCases<TrackID>())
            EXPECT_EQ(cards[id]->look().opacity, c.opacity[index++]);
        for (const auto scheme : {ColorScheme::light, ColorScheme::dark}) {
            useScheme(scheme);
            const auto look = cards[TrackID::drums]->look();
            EXPECT_EQ(look.outlineWidth, c.drumsOutlineWidth);
            EXPECT_EQ(look.outline, c.drumsOutline(scheme));
            // For a track missing from the map, value() returns a value-initialised Flags, whose
            // soloed is false.
            const bool soloed = c.flags.value(TrackID::drums).soloed;
            EXPECT_EQ(look.shadowRadius, soloed ? 12 : 8);
            const bool dark = scheme == ColorScheme::dark;
            // The tolerance leaves room for alpha in steps of 1/255: 0.22 becomes 56/255, or
            // 0.2196.
            EXPECT_NEAR(look.shadow.alphaF(), soloed ? (dark ? 0.35 : 0.22) : (dark ? 0.18 : 0.08), 0.005);
        }
    }
    // The card is drawn at its opacity: once the fade ends, a dimmed card's body shows the canvas through.
    useScheme(ColorScheme::light);
    // The last case left the drums without a mute or solo, so this solo on the bass is what holds
    // them at 0.48.
    change(TrackID::bass, [](model::TrackState& state) { state.soloed = true; });
    // 200 ms is longer than the 150 ms fade, so the grab shows the final opacity.
    pauseClock.advance(std::chrono::milliseconds(200));
    const QImage image = grabImage(window);
    auto* drums = cards[TrackID::drums];
    // Measured in from the bottom right corner of the body, to stay clear of the outline and the
    // corner itself.
    const QPoint inside = drums->mapTo(&window, drums->bodyRect().bottomRight().toPoint() - QPoint(20, 10));
    // The expected pixel is the card colour at alpha 0.48 laid over the canvas. A channel of 255
    // on the card and 235 on the canvas would give 0.48 × 255 + 0.52 × 235 = 244.6.
    QColor cardAt48 = StudioPalette::card.resolve(ColorScheme::light);
    cardAt48.setAlphaF(0.48);
    EXPECT_TRUE(colorsClose(
        image.pixelColor(inside),
        velmo::test::screens::composite(cardAt48, StudioPalette::background.resolve(ColorScheme::light)), 4));
}

// Halfway between two looks: every number and every colour channel at its middle.
ChannelCardLook halfway(const ChannelCardLook& a, const ChannelCardLook& b) {
    // Averages the plain channels, not channels multiplied by alpha. Between black at 0.08 and the
    // accent at 0.22 this gives half the accent's channels at alpha 0.15, and the card has to
    // blend in the same way to match.
    const auto middle = [](const QColor& x, const QColor& y) {
        return QColor::fromRgbF((x.redF() + y.redF()) / 2, (x.greenF() + y.greenF()) / 2,
                                (x.blueF() + y.blueF()) / 2, (x.alphaF() + y.alphaF()) / 2);
    };
    // The braces fill the struct by position: outline, outline width, shadow, shadow radius,
    // opacity. Reordering the fields of ChannelCardLook would break this and the looks written out
    // below.
    return {middle(a.outline, b.outline), (a.outlineWidth + b.outlineWidth) / 2, middle(a.shadow, b.shadow),
            (a.shadowRadius + b.shadowRadius) / 2, (a.opacity + b.opacity) / 2};
}

// Every part has its own expectation, so one failure does not hide the others. Colours may differ
// by one step, for rounding; numbers have tolerances far smaller than the changes being eased.
void expectLook(const ChannelCardLook& shown, const ChannelCardLook& expected) {
    EXPECT_NEAR(shown.opacity, expected.opacity, 0.005);
    EXPECT_NEAR(shown.outlineWidth, expected.outlineWidth, 0.01);
    EXPECT_TRUE(colorsClose(shown.outline, expected.outline, 1))
        << shown.outline.name(QColor::HexArgb).toStdString();
    EXPECT_TRUE(colorsClose(shown.shadow, expected.shadow, 1))
        << shown.shadow.name(QColor::HexArgb).toStdString();
    EXPECT_NEAR(shown.shadowRadius, expected.shadowRadius, 0.05);
}

TEST_F(StudioFourCards, MuteSoloAndUnsoloEaseEveryPartOfTheLookOver150Milliseconds) {
    const auto scheme = ColorScheme::light;
    const QColor hairline = StudioPalette::border.resolve(scheme);
    // The alpha is rounded to a whole step as in an 8-bit colour: 0.08 × 255 = 20.4 becomes 20.
    const QColor quietShadow(0, 0, 0, qRound(0.08 * 255));
    const ChannelCardLook plain{hairline, 1, quietShadow, 8, 1};
    const ChannelCardLook muted{StudioPalette::border.resolve(scheme, 0.5), 1, quietShadow, 8, 0.48};
    const ChannelCardLook soloed{StudioPalette::accent.resolve(scheme, 0.85), 2,
                                 StudioPalette::accent.resolve(scheme, 0.22), 12, 1};
    // Differs from muted in the outline alone: a card dimmed by another track's solo keeps the
    // full hairline, while a muted card resolves its border with 0.5.
    const ChannelCardLook dimmed{hairline, 1, quietShadow, 8, 0.48};
    // One card's passage from look to look during a step. It need not be the clicked card: a solo
    // on the bass also dims the melody.
    struct Watch {
        TrackID card;
        ChannelCardLook from;
        ChannelCardLook to;
    };
    struct Step {
        const char* name;
        // A pointer to the getter rather than to a button, so that one table serves both buttons
        // on any card.
        StudioSelectionButton* (StudioChannelCard::*button)() const;
        TrackID clicked;
        std::vector<Watch> watched;
    };
    // Each step starts from the look in which the step before it ended, so the order is part of
    // the test. After the unmute all cards are plain again, which the solo step takes as its
    // start.
    const Step steps[] = {
        {"mute", &StudioChannelCard::muteButton, TrackID::drums, {{TrackID::drums, plain, muted}}},
        {"unmute", &StudioChannelCard::muteButton, TrackID::drums, {{TrackID::drums, muted, plain}}},
        {"solo",
         &StudioChannelCard::soloButton,
         TrackID::bass,
         {{TrackID::bass, plain, soloed}, {TrackID::melody, plain, dimmed}}},
        {"unsolo",
         &StudioChannelCard::soloButton,
         TrackID::bass,
         {{TrackID::bass, soloed, plain}, {TrackID::melody, dimmed, plain}}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        // Checks every watched card at one moment. The expected look comes from a callable, a
        // generic parameter because each of the three lambdas passed in has its own type.
        const auto expectAll = [&](const char* moment, auto expected) {
            SCOPED_TRACE(moment);
            for (const auto& watch : step.watched)
                expectLook(cards[watch.card]->shownLook(), expected(watch));
        };
        // The click changes the flags but the pauseClock stands still, so the cards must still
        // show their old look; a jump to the new one would fail here.
        click((cards[step.clicked]->*step.button)());
        expectAll("at 0 s", [](const Watch& watch) { return watch.from; });
        // Half of the 150 ms. The middle look at half the time fits a linear course and any curve
        // symmetric about its midpoint.
        pauseClock.advance(std::chrono::milliseconds(75));
        expectAll("at 0.075 s", [](const Watch& watch) { return halfway(watch.from, watch.to); });
        // Halfway the card is drawn at its halfway opacity: its body lets the canvas through by that much.
        const Watch& first = step.watched.front();
        auto* card = cards[first.card];
        const QPoint inside = card->mapTo(&window, card->bodyRect().bottomRight().toPoint() - QPoint(20, 10));
        QColor body = StudioPalette::card.resolve(scheme);
        // In the mute step this is (1 + 0.48) / 2 = 0.74. In the solo steps the first watched card
        // is the bass, whose opacity is 1 at both ends, so its body must stay solid.
        body.setAlphaF(halfway(first.from, first.to).opacity);
        EXPECT_TRUE(
            colorsClose(grabImage(window).pixelColor(inside),
                        velmo::test::screens::composite(body, StudioPalette::background.resolve(scheme)), 4));
        // The second half brings the clock to 150 ms, where the look must have arrived.
        pauseClock.advance(std::chrono::milliseconds(75));
        expectAll("at 0.15 s", [](const Watch& watch) { return watch.to; });
    }
}

TEST_F(StudioChannelCardTest, TheClearButtonSitsAtTheCapsulesTopAndAFailureReadsInEachSchemesRed) {
    velmo::test::screens::Gallery window;
    auto* card = addCard(window, TrackID::melody);
    // A track without a clip hides the clear button, so one is loaded for the failure to appear
    // beside it.
    putSineClip(TrackID::melody, 220.0, 8);
    change(TrackID::melody, [](model::TrackState& state) {
        state.status = GenerationStatus::failed(QStringLiteral("The gateway is rate limited."));
    });
    showWindow(window);
    // Mapped into the card's coordinates, because the compared widgets may have different parents
    // and their own y would not be comparable.
    const auto top = [card](QWidget* child) { return child->mapTo(card, QPoint(0, 0)).y(); };
    ASSERT_TRUE(card->clearButton()->isVisible());
    EXPECT_EQ(top(card->clearButton()), top(card->generateControl()));
    // Together with the equal tops this rules out centring: a shorter button centred on the
    // capsule would start lower.
    EXPECT_LT(card->clearButton()->height(), card->generateControl()->height());

    // The failure line's text is the scheme's red laid over the card at the glyphs' coverage.
    const QColor lightRed(255, 59, 48), darkRed(255, 69, 58);
    for (const auto& [scheme, red, otherRed] : {std::tuple{ColorScheme::light, lightRed, darkRed},
                                                std::tuple{ColorScheme::dark, darkRed, lightRed}}) {
        SCOPED_TRACE(scheme == ColorScheme::dark ? "dark" : "light");
        useScheme(scheme);
        EXPECT_EQ(card->status()->labelColor(), red);
        const QImage image = grabImage(window);
        const QColor paper = StudioPalette::card.resolve(scheme);
        // The line's rectangle in window coordinates, since the image is of the whole window.
        const QRect line(card->failureLine()->mapTo(&window, QPoint(0, 0)), card->failureLine()->size());
        // The most covered pixel of the text: the farthest from the card colour in the red channel's sense.
        QColor ink = paper;
        // QRect's bottom() and right() name the last row and column inside the rectangle, so the
        // loops include them.
        for (int y = line.top(); y <= line.bottom(); ++y) {
            for (int x = line.left(); x <= line.right(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                // Distance is measured in green, the channel from which the coverage is worked out
                // below.
                if (std::abs(pixel.green() - paper.green()) > std::abs(ink.green() - paper.green())) {
                    ink = pixel;
                }
            }
        }
        // Finds how strongly a colour would have to cover the card to give the ink's green, then
        // lays it over the card at that strength. The green then fits by construction, unless the
        // clamp applies, so red and blue decide whether the colour is the right one.
        const auto laidOver = [&](const QColor& color) {
            // Solves ink = paper + coverage × (colour − paper) for the coverage. With a paper
            // green of 255, a colour green of 59 and an ink green of 108 this is −147 / −196 =
            // 0.75. The cast keeps the division from truncating to an integer, and the colour's
            // green must differ from the paper's.
            const double coverage = double(ink.green() - paper.green()) / (color.green() - paper.green());
            QColor over = color;
            // An ink beyond the tested colour gives a ratio above 1, which is no valid alpha.
            over.setAlphaF(std::clamp(coverage, 0.0, 1.0));
            return velmo::test::screens::composite(over, paper);
        };
        EXPECT_TRUE(colorsClose(ink, laidOver(red), 3)) << ink.name().toStdString();
        // The other red is excluded in the dark scheme only. On a white card partly covered text
        // could hardly tell them apart: at half coverage the light red gives a blue of 151.5, and
        // the dark red fitted to the same green gives 151.2.
        if (scheme == ColorScheme::dark) {
            EXPECT_FALSE(colorsClose(ink, laidOver(otherRed), 3)) << "the light scheme's red";
        }
    }
    writeScreenshots(window, QStringLiteral("studio-card-failed-clip"));
}

// One card goes through all its rows in sequence, and later parts build on the state the earlier
// ones leave, such as the tempo of 120 and the loop of 2 bars.
TEST_F(StudioChannelCardTest, RowsReadTheTrackAndWriteItBack) {
    velmo::test::screens::Gallery window;
    auto* card = addCard(window, TrackID::bass);
    showWindow(window);

    // A track without a clip: no clear button, Loop and Section disabled, the default name and placeholder.
    EXPECT_EQ(card->nameLabel()->fullText(), QStringLiteral("Track 2"));
    EXPECT_EQ(card->promptField()->placeholder(), QStringLiteral("Describe an isolated musical stem"));
    EXPECT_FALSE(card->clearButton()->isVisible());
    EXPECT_FALSE(card->loopModeButton()->isEnabled());
    EXPECT_FALSE(card->sectionModeButton()->isEnabled());
    // Disabled does not mean unselected: without a clip the card still shows the mode the track is
    // in.
    EXPECT_TRUE(card->loopModeButton()->isSelected());
    EXPECT_EQ(card->status()->title(), QStringLiteral("EMPTY"));
    EXPECT_FALSE(card->failureLine()->isVisible());

    // The instrument label names the card and the placeholder; clearing it restores both.
    controller().setInstrumentLabel(QStringLiteral("Upright Bass"), TrackID::bass);
    EXPECT_EQ(card->nameLabel()->fullText(), QStringLiteral("Upright Bass"));
    // The label takes the place of "musical" in the sentence and is put in lower case, while the
    // card's name keeps its capitals.
    EXPECT_EQ(card->promptField()->placeholder(), QStringLiteral("Describe an isolated upright bass stem"));
    controller().setInstrumentLabel(std::nullopt, TrackID::bass);
    EXPECT_EQ(card->nameLabel()->fullText(), QStringLiteral("Track 2"));

    // Typing in the prompt reaches the session after the pause, spaces and all. Another track's change on
    // the way re-renders the card without touching the draft.
    card->promptField()->lineEdit()->setFocus();
    QTest::keyClicks(card->promptField()->lineEdit(), QStringLiteral(" walking bass "));
    // The pauseClock has not moved since the typing, so the text is still a draft in the field
    // alone.
    EXPECT_EQ(track(TrackID::bass).prompt, QString());
    pauseClock.advance(std::chrono::milliseconds(100));
    // Lands in the middle of the pause, while the session's prompt is still empty. If the card
    // wrote the prompt back into the field on every change, the draft would be lost here.
    change(TrackID::drums, [](model::TrackState& state) { state.status = GenerationStatus::generating(); });
    EXPECT_EQ(card->promptField()->draft(), QStringLiteral(" walking bass "));
    // Now 200 ms have passed since the typing. The drums' change must neither have dropped the
    // waiting draft nor started its pause again.
    pauseClock.advance(std::chrono::milliseconds(100));
    EXPECT_EQ(track(TrackID::bass).prompt, QStringLiteral(" walking bass "));

    // Loop lengths follow the session's tempo.
    const auto loopOptions = [&](double bpm) {
        // The options are read right after the tempo is set, with no pass of the event loop, so
        // the picker has to be up to date when setBPM returns.
        controller().setBPM(bpm);
        return card->loopLengthPicker()->options();
    };
    // A bar lasts 2 s at 120 BPM, so these choices are 4, 8 and 16 s. At 60 BPM the same seconds
    // are 1, 2 and 4 bars. At 240 BPM two bars would last 2 s and are not offered, and at 40 BPM
    // the choices last 6, 12 and 24 s.
    EXPECT_EQ(loopOptions(120), (QStringList{"2 bars", "4 bars", "8 bars"}));
    EXPECT_EQ(loopOptions(60), (QStringList{"1 bar", "2 bars", "4 bars"}));
    EXPECT_EQ(loopOptions(240), (QStringList{"4 bars", "8 bars"}));
    EXPECT_EQ(loopOptions(40), (QStringList{"1 bar", "2 bars", "4 bars"}));
    // Back to the tempo whose first choice is "2 bars", which the click on the first menu entry
    // expects.
    controller().setBPM(120);
    click(card->loopLengthPicker());
    views::kit::StudioMenu* menu = card->loopLengthPicker()->menu();
    ASSERT_NE(menu, nullptr);
    // The menu has to be on screen before its entries have a place to click.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(menu->actions().at(0)).center());
    EXPECT_EQ(track(TrackID::bass).loopBars, 2);
    EXPECT_EQ(card->loopLengthPicker()->shownText(), QStringLiteral("2 bars"));
    // A tempo change under the open menu closes it: its "8 bars" would now stand for 4 bars. The same
    // choices again leave it open.
    click(card->loopLengthPicker());
    // A QPointer, because closing may delete the menu. It then turns null, and the check after the
    // tempo change accepts a hidden menu as well as a deleted one.
    QPointer<views::kit::StudioMenu> open = card->loopLengthPicker()->menu();
    ASSERT_FALSE(open.isNull());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(open));
    change(TrackID::drums,
           [](model::TrackState& state) { state.prompt = QStringLiteral("four on the floor"); });
    EXPECT_TRUE(open && open->isVisible());
    controller().setBPM(60);
    EXPECT_TRUE(open.isNull() || !open->isVisible());
    controller().setBPM(120);
    // Closing the menu for a new tempo must not count as a choice.
    EXPECT_EQ(track(TrackID::bass).loopBars, 2);

    // Gain: the slider writes the track and the percentage follows.
    for (const auto& [gain, text] : {std::pair{0.0, "0%"}, std::pair{1.0, "100%"}, std::pair{2.0, "200%"}}) {
        controller().setGain(TrackID::bass, gain);
        EXPECT_EQ(card->gainText()->text(), QString::fromUtf8(text));
    }
    auto* gain = card->gainSlider();
    // Clicks where the knob would stand for a gain of 0.5. Rounding to a whole pixel moves the
    // value a little, which the tolerance of 0.005 allows.
    QTest::mouseClick(gain, Qt::LeftButton, {}, QPoint(qRound(gain->knobCentreX(0.5)), gain->height() / 2));
    EXPECT_NEAR(track(TrackID::bass).gain, 0.5, 0.005);
    EXPECT_EQ(card->gainText()->text(), QStringLiteral("50%"));
    // The keys move the continuous gain by a hundredth of its 0…2 range per arrow and a tenth per Page key.
    const double clicked = track(TrackID::bass).gain;
    gain->setFocus();
    // The second number is the total distance from the clicked value, not the size of the step:
    // +0.02, then +0.2 makes 0.22, −0.02 makes 0.2 and −0.2 returns to the start. Measuring from
    // the clicked value instead of 0.5 keeps the pixel rounding out, so 1e-9 is enough.
    for (const auto& [key, moved] : {std::pair{Qt::Key_Right, 0.02}, std::pair{Qt::Key_PageUp, 0.22},
                                     std::pair{Qt::Key_Down, 0.2}, std::pair{Qt::Key_PageDown, 0.0}}) {
        QTest::keyClick(gain, key);
        EXPECT_NEAR(track(TrackID::bass).gain, clicked + moved, 1e-9) << key;
    }
    QTest::keyClick(gain, Qt::Key_PageUp);
    // The label rounds to whole percent while the gain stays continuous, so the expected text is
    // rounded from the real value.
    EXPECT_EQ(card->gainText()->text(), QString::asprintf("%.0f%%", (clicked + 0.2) * 100));

    // With a clip: the clear button and the selection mode work.
    putSineClip(TrackID::bass, 110.0, 8);
    EXPECT_EQ(card->status()->title(), QStringLiteral("LOADED"));
    ASSERT_TRUE(card->clearButton()->isVisible());
    click(card->sectionModeButton());
    EXPECT_EQ(track(TrackID::bass).selectionMode, model::SelectionMode::section);
    EXPECT_TRUE(card->sectionModeButton()->isSelected());
    EXPECT_FALSE(card->loopModeButton()->isSelected());
    for (const auto& status :
         {GenerationStatus::queued(0), GenerationStatus::generating(), GenerationStatus::pendingSwap()}) {
        // The clip stays loaded in all three states, so it is the status alone that disables the
        // clear button.
        change(TrackID::bass, [&](model::TrackState& state) { state.status = status; });
        EXPECT_FALSE(card->clearButton()->isEnabled());
    }
    change(TrackID::bass, [](model::TrackState& state) {
        state.status = GenerationStatus::failed(QStringLiteral("The generation gateway is rate limited."));
    });
    EXPECT_TRUE(card->clearButton()->isEnabled());
    EXPECT_TRUE(card->failureLine()->isVisible());
    EXPECT_EQ(card->failureLine()->text(), QStringLiteral("The generation gateway is rate limited."));
    // The message is not the card's own wording. A QLabel left to guess the format could take
    // parts of it for markup.
    EXPECT_EQ(card->failureLine()->textFormat(), Qt::PlainText);
    // One click removes both the clip and the failure, and without a clip the button hides itself.
    click(card->clearButton());
    EXPECT_FALSE(track(TrackID::bass).clip.has_value());
    EXPECT_EQ(track(TrackID::bass).status, GenerationStatus::idle());
    EXPECT_FALSE(card->clearButton()->isVisible());
}

TEST_F(StudioChannelCardTest, AGenerationShowsItsCourseOnTheCard) {
    velmo::test::screens::Gallery window;
    auto* card = addCard(window, TrackID::melody);
    showWindow(window);
    card->promptField()->lineEdit()->setFocus();
    QTest::keyClicks(card->promptField()->lineEdit(), QStringLiteral("glassy arpeggio"));
    // The pauseClock is not advanced in this test, yet the request at the end must carry the typed
    // prompt.
    QTest::keyClick(card->promptField()->lineEdit(), Qt::Key_Return);

    // What the card shows each time the session changes, in order and without repeats.
    QStringList course;
    // Slots run in the order they were connected, so this one, added after the card was built,
    // reads the card once it has followed the same signal. The card as context object ends the
    // connection when it is destroyed.
    QObject::connect(&controller(), &playback::MixerController::sessionChanged, card, [&] {
        const QString shown =
            card->status()->title() + " / " + card->generateControl()->generateButton()->text();
        // The session also signals changes that alter neither text; only a new pair of texts is
        // recorded.
        if (course.isEmpty() || course.last() != shown)
            course << shown;
    });
    // The client's answer is set before the click that sends the request.
    harness.client().succeedWithSine(523.25);
    click(card->generateControl()->generateButton());
    ASSERT_TRUE(harness.waitFor([&] { return track(TrackID::melody).clip.has_value(); }));
    // The title stays at GENERATING while the button returns to Generate once in between, and the
    // pair changes to LOADED only when the clip is there.
    EXPECT_EQ(course, (QStringList{"GENERATING / Generating…", "GENERATING / Generate",
                                   "GENERATING / Generating…", "LOADED / Generate"}));
    EXPECT_EQ(harness.client().requests().at(0).prompt, QStringLiteral("glassy arpeggio"));
}

TEST_F(StudioChannelCardTest, TheGeneratingPillLinesUpWithTheTitleAndGlowsOverTheCard) {
    // Reduce motion holds the glow at rest, so its pixels do not move under the test.
    platform::Appearance::current().setReduceMotion(true);
    velmo::test::screens::Gallery window;
    auto* card = addCard(window, TrackID::drums);
    showWindow(window);
    const auto cardX = [&](QWidget* part) { return part->mapTo(card, QPoint(0, 0)).x(); };
    // Height and position are taken while the plain label still shows, as the baseline for how far
    // the header grows with the pill.
    const int labelHeight = card->status()->height();
    const int promptTop = card->promptField()->mapTo(card, QPoint(0, 0)).y();

    // The layout requests climb one level of widgets per pass of the event loop.
    change(TrackID::drums, [](model::TrackState& state) { state.status = GenerationStatus::generating(); });
    QTest::qWait(50);
    // Takes up the size hint that reached the window during the first wait. The second wait lets
    // the new geometry settle before positions are read.
    window.adjustSize();
    QTest::qWait(50);
    auto* status = card->status();
    ASSERT_TRUE(status->showsPill());
    // If the pill counted room for its glow in its layout, it would start to the right of the
    // name.
    EXPECT_EQ(cardX(status), cardX(card->nameLabel()));
    // The header grows by the pill's own height only, not by room for its glow.
    EXPECT_EQ(card->promptField()->mapTo(card, QPoint(0, 0)).y() - promptTop, status->height() - labelHeight);

    // The pill starts where the title starts; just left of it the card shows the accent glow, and with the
    // label there is none.
    const QPoint besidePill = status->mapTo(card, QPoint(-2, status->height() / 2));
    // The beside point lies 2 pixels left of the pill. Eight pixels further right is inside it,
    // where the plain accent must show.
    for (const auto scheme : {ColorScheme::light, ColorScheme::dark}) {
        useScheme(scheme);
        const QImage image = grabImage(*card);
        EXPECT_TRUE(
            colorsClose(image.pixelColor(besidePill + QPoint(8, 0)), StudioPalette::accent.resolve(scheme)));
        const QColor glow = image.pixelColor(besidePill);
        EXPECT_FALSE(colorsClose(glow, StudioPalette::card.resolve(scheme), 8)) << glow.name().toStdString();
        // A neutral grey shadow would pass the check above as well; more blue than red shows that
        // the tint comes from the accent.
        EXPECT_GT(glow.blue(), glow.red() + 10) << glow.name().toStdString();
    }
    change(TrackID::drums, [](model::TrackState& state) { state.status = GenerationStatus::idle(); });
    QApplication::processEvents();
    for (const auto scheme : {ColorScheme::light, ColorScheme::dark}) {
        useScheme(scheme);
        // The same point in the card's coordinates as before, so the only thing that changed there
        // is the glow.
        EXPECT_TRUE(
            colorsClose(grabImage(*card).pixelColor(besidePill), StudioPalette::card.resolve(scheme)));
    }
}

TEST_F(StudioChannelCardTest, ALongNameEndsInAnEllipsisBeforeTheGenerateControl) {
    velmo::test::screens::Gallery window;
    auto* card = window.add(new StudioChannelCard(TrackID::bass, controller(), true, nullptr, pauseClock));
    // Narrower than the other tests' cards, so that the long label cannot fit beside the generate
    // control.
    card->setFixedWidth(384);
    const QString label = QStringLiteral("Vintage Analog Polysynth Pad Layer With Chorus");
    controller().setInstrumentLabel(label, TrackID::bass);
    window.adjustSize();
    showWindow(window);
    QTest::qWait(50);
    auto* name = card->nameLabel();
    EXPECT_EQ(name->fullText(), label);
    // One past the last pixel of the part, so a right edge equal to the next part's left edge
    // means they touch without overlapping.
    const auto right = [&](QWidget* part) { return part->mapTo(card, QPoint(part->width(), 0)).x(); };
    const auto left = [&](QWidget* part) { return part->mapTo(card, QPoint(0, 0)).x(); };
    // Makes sure the name really lacks room; otherwise the checks for the ellipsis would prove
    // nothing.
    EXPECT_LT(name->width(), name->sizeHint().width());
    EXPECT_LE(right(name), left(card->generateControl()));
    // The instrument pill under it shortens its label too, keeping its chevron and outline whole.
    auto* instrument = card->instrumentMenu();
    EXPECT_LT(instrument->width(), instrument->sizeHint().width());
    EXPECT_LE(right(instrument), left(card->generateControl()));
    // The last pixels of the name's width carry the ellipsis, not a letter cut in half: the glyphs stop short
    // of the label's edge.
    for (const auto scheme : {ColorScheme::light, ColorScheme::dark}) {
        useScheme(scheme);
        const QImage image = grabImage(*card);
        // right() is exclusive, hence the step back to the last column that belongs to the name.
        const int edge = right(name) - 1;
        // Every row of that column must show bare card. A letter cut by the edge would leave ink
        // in at least one of them; the tolerance of 6 allows for faint smoothing.
        for (int y = name->mapTo(card, QPoint(0, 0)).y();
             y < name->mapTo(card, QPoint(0, name->height())).y(); ++y)
            EXPECT_TRUE(colorsClose(image.pixelColor(edge, y), StudioPalette::card.resolve(scheme), 6)) << y;
    }
    writeScreenshots(window, QStringLiteral("studio-card-long-name"));
}

TEST_F(StudioChannelCardTest, ScreenshotsOfEveryState) {
    // prepare receives the fixture as an argument, so the lambdas in the table need no captures.
    struct State {
        const char* name;
        std::function<void(StudioChannelCardTest&)> prepare;
    };
    const State states[] = {
        {"empty", [](StudioChannelCardTest&) {}},
        {"generating",
         [](StudioChannelCardTest& t) {
             t.change(TrackID::drums, [](model::TrackState& state) {
                 state.prompt = QStringLiteral("dusty breakbeat, 90s");
                 state.status = GenerationStatus::generating();
             });
         }},
        {"clip",
         [](StudioChannelCardTest& t) {
             // A starred gateway clip looped over its first six bars.
             t.putSineClip(TrackID::drums, 220.0, 8);
             t.change(TrackID::drums, [](model::TrackState& state) {
                 state.prompt = QStringLiteral("dusty breakbeat");
                 // The trim is in fractions of the clip: 0.75 of 8 bars are the six bars.
                 state.clip->trim = {0, 0.75};
                 state.clip->starred = true;
             });
         }},
        {"muted",
         [](StudioChannelCardTest& t) {
             t.putSineClip(TrackID::drums, 220.0, 8);
             t.change(TrackID::drums, [](model::TrackState& state) { state.muted = true; });
         }},
        {"soloed",
         [](StudioChannelCardTest& t) {
             t.putSineClip(TrackID::drums, 220.0, 8);
             t.change(TrackID::drums, [](model::TrackState& state) { state.soloed = true; });
         }},
        {"failed",
         [](StudioChannelCardTest& t) {
             t.change(TrackID::drums, [](model::TrackState& state) {
                 state.prompt = QStringLiteral("dusty breakbeat");
                 state.status = GenerationStatus::failed(QStringLiteral("You are out of credits."));
             });
         }},
    };
    for (const auto& state : states) {
        SCOPED_TRACE(state.name);
        controller().clearTrack(TrackID::drums);
        // Resets the whole track, flags and prompt included. A mute left from one state would
        // otherwise dim the card in the next.
        change(TrackID::drums, [](model::TrackState& s) { s = model::TrackState(); });
        velmo::test::screens::Gallery window;
        auto* card = addCard(window, TrackID::drums);
        // Runs after the card is built, so the card reaches its state by following the session, as
        // it does in use.
        state.prepare(*this);
        // The waveform loads in the background.
        ASSERT_TRUE(harness.waitFor(
            [&] { return !track(TrackID::drums).clip || !card->waveformStrip()->envelope().isEmpty(); }));
        // Fits the window once the state's rows and the waveform are in place, so the screenshot
        // has the height that state needs.
        window.adjustSize();
        showWindow(window);
        QTest::qWait(200);  // the opacity fade
        const auto [light, dark] =
            writeScreenshots(window, QStringLiteral("studio-card-%1").arg(QString::fromUtf8(state.name)));
        // The card's body is filled with the card colour in each scheme (full opacity unless muted).
        const QPoint body = card->mapTo(&window, card->bodyRect().bottomLeft().toPoint() + QPoint(20, -8));
        // Taken from the card itself: this ties the drawing to the look, whose values the outline
        // and opacity test checks.
        const qreal opacity = card->look().opacity;
        for (const auto& [image, scheme] :
             {std::pair{light, ColorScheme::light}, std::pair{dark, ColorScheme::dark}}) {
            QColor fill = StudioPalette::card.resolve(scheme);
            // At opacity 1 the composite is the card colour itself; for the muted card the canvas
            // shows through.
            fill.setAlphaF(opacity);
            EXPECT_TRUE(colorsClose(
                image.pixelColor(body),
                velmo::test::screens::composite(fill, StudioPalette::background.resolve(scheme)), 4));
        }
    }
}

}  // namespace
}  // namespace velmo::views::studio::test
