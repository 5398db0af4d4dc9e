// The track views on the channel card, on the live controller: a drag on the card's waveform commits the loop
// region or the section to the session, the clip menu stars the clip through the gateway, and Transform and
// Edit section open their configuration popovers, whose confirmed edit reaches the gateway.

#include "StudioTestSupport.h"
#include "views/kit/StudioMenu.h"

#include "playback/MixerController.h"
#include "views/kit/Popover.h"
#include "views/kit/StudioButton.h"
#include "views/studio/StudioChannelCard.h"
#include "views/studio/StudioEditActions.h"
#include "views/studio/StudioSelectionButton.h"
#include "views/track/ModelRow.h"
#include "views/track/MusicEditPopoverContent.h"
#include "views/track/WaveformClipMenu.h"
#include "views/track/WaveformStrip.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QTest>

namespace velmo::views::studio::test {
namespace {

using kit::StudioPalette;
using model::TrackID;
using model::Trim;

constexpr auto kTrack = TrackID::melody;

// A left-button drag through the window system from `from` to `to` (widget coordinates), passing halfway.
void dragThroughWindow(QWidget& widget, QPoint from, QPoint to) {
    auto* window = widget.window()->windowHandle();
    const auto inWindow = [&](QPoint point) { return window->mapFromGlobal(widget.mapToGlobal(point)); };
    QTest::mousePress(window, Qt::LeftButton, {}, inWindow(from));
    QApplication::processEvents();
    for (const QPoint point : {(from + to) / 2, to}) {
        QTest::mouseMove(window, inWindow(point));
        QApplication::processEvents();
    }
    QTest::mouseRelease(window, Qt::LeftButton, {}, inWindow(to));
    QApplication::processEvents();
}

class StudioCardTrackViewsTest : public StudioTest {
protected:
    void SetUp() override {
        StudioTest::SetUp();
        card = window.add(new StudioChannelCard(kTrack, controller(), true, nullptr, pauseClock));
        card->setFixedWidth(560);
        showWindow(window);
    }

    // An 8-bar clip of 4/4 at 120 BPM with the given loop region and section.
    void stage(Trim trim, std::optional<Trim> section = std::nullopt,
               std::optional<QString> assetID = QStringLiteral("asset-m")) {
        putSineClip(kTrack, 440.0, 8, assetID);
        change(kTrack, [&](model::TrackState& state) {
            state.clip->trim = trim;
            state.section = section;
            state.prompt = QStringLiteral("warm keys");
        });
    }

    // A point on the middle line of the strip's waveform, `fraction` of the way across.
    QPoint onWaveform(double fraction) const {
        QWidget* area = card->waveformStrip()->waveformArea();
        return QPoint(qRound(fraction * area->width()), area->height() / 2);
    }
    void dragOnWaveform(double from, double to) {
        dragThroughWindow(*card->waveformStrip()->waveformArea(), onWaveform(from), onWaveform(to));
    }
    void click(QWidget* widget) { clickThroughWindow(*widget, widget->rect().center()); }

    velmo::test::screens::Gallery window;
    StudioChannelCard* card = nullptr;
};

TEST_F(StudioCardTrackViewsTest, DragsOnTheWaveformCommitTheLoopRegionOrTheSectionAsTheModeSays) {
    stage({0.25, 0.75});
    auto* strip = card->waveformStrip();
    EXPECT_EQ(strip->clip()->id, track(kTrack).clip->id);
    EXPECT_EQ(strip->trim(), (Trim{0.25, 0.75}));

    // Loop mode: the end handle dragged past the clip's end stops there, and the session gets it.
    dragOnWaveform(0.742, 1.1);
    EXPECT_EQ(track(kTrack).clip->trim, (Trim{0.25, 1.0}));
    EXPECT_EQ(strip->trim(), (Trim{0.25, 1.0}));
    EXPECT_EQ(track(kTrack).section, std::nullopt) << "a loop drag made a section";

    // Section mode (the card's own button): a drag over whole bars commits a section and leaves the loop.
    change(kTrack, [](model::TrackState& state) { state.clip->trim = {0, 1}; });
    click(card->sectionModeButton());
    dragOnWaveform(0.25, 0.625);
    EXPECT_EQ(track(kTrack).section, (Trim{0.25, 0.625}));
    EXPECT_EQ(track(kTrack).clip->trim, (Trim{0, 1}));
    EXPECT_EQ(strip->shownSection(), (Trim{0.25, 0.625}));

    // Back in loop mode the same drag moves the loop region again.
    click(card->loopModeButton());
    dragOnWaveform(0.01, 0.25);
    EXPECT_EQ(track(kTrack).clip->trim.start, 0.25);
    EXPECT_EQ(track(kTrack).section, (Trim{0.25, 0.625}));

    // Without a clip the strip is empty and a drag commits nothing.
    controller().clearTrack(kTrack);
    EXPECT_FALSE(strip->clip().has_value());
    dragOnWaveform(0.2, 0.6);
    EXPECT_FALSE(track(kTrack).clip.has_value());
}

TEST_F(StudioCardTrackViewsTest, TheClipMenuStarsAGatewayClipThroughTheController) {
    auto* menu = card->clipMenu();
    // No clip, then a clip made locally: no menu.
    EXPECT_FALSE(menu->isVisible());
    stage({0, 1}, std::nullopt, std::nullopt);
    EXPECT_FALSE(menu->isVisible());

    stage({0, 1});
    ASSERT_TRUE(menu->isVisible());
    // Over the strip's bottom trailing corner, inset by 6.
    const QRect strip = card->waveformStrip()->rect();
    EXPECT_EQ(menu->geometry().bottomRight(), strip.bottomRight() - QPoint(6, 6));

    // The user opens the menu with a click and takes its first item from the keyboard.
    const auto choose = [&](const QString& text) {
        click(menu);
        ASSERT_TRUE(harness.waitFor([&] { return menu->menu()->isVisible(); }));
        views::kit::StudioMenu& list = *menu->menu();
        QTest::keyClick(&list, Qt::Key_Down);
        ASSERT_NE(list.activeAction(), nullptr);
        ASSERT_EQ(list.activeAction()->text(), text);
        QTest::keyClick(&list, Qt::Key_Return);
        QApplication::processEvents();
    };
    choose(QStringLiteral("Star this clip"));
    EXPECT_TRUE(track(kTrack).clip->starred);
    EXPECT_TRUE(menu->isActive()) << "the chip shows the star in the accent";
    EXPECT_EQ(menu->activeTint(), StudioPalette::accent.current());
    ASSERT_TRUE(harness.waitFor([&] { return harness.client().starCalls().size() == 1; }));
    EXPECT_EQ(harness.client().starCalls()[0], (std::pair<QString, bool>{"asset-m", true}));

    choose(QStringLiteral("Unstar this clip"));
    EXPECT_FALSE(track(kTrack).clip->starred);
    EXPECT_FALSE(menu->isActive());
    ASSERT_TRUE(harness.waitFor([&] { return harness.client().starCalls().size() == 2; }));
    EXPECT_EQ(harness.client().starCalls()[1], (std::pair<QString, bool>{"asset-m", false}));
}

TEST_F(StudioCardTrackViewsTest, TransformAndEditSectionOpenTheirPopoversAndAConfirmedTransformIsSent) {
    stage({0, 1}, Trim{0.25, 0.5});
    auto* actions = card->editActions();
    struct Case {
        const char* name;
        kit::StudioButton* button;
        MusicEditCardPopover popover;
        const QMetaObject* content;
    };
    const Case cases[] = {
        {"Transform", actions->transformButton(), MusicEditCardPopover::transform,
         &track::TransformPopoverContent::staticMetaObject},
        {"Edit section", actions->sectionButton(), MusicEditCardPopover::section,
         &track::SectionEditPopoverContent::staticMetaObject},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        click(c.button);
        EXPECT_EQ(actions->activePopover(), c.popover);
        ASSERT_NE(actions->openPopover(), nullptr);
        auto* content = actions->openPopover()->findChild<track::MusicEditPopoverContent*>();
        ASSERT_NE(content, nullptr);
        EXPECT_EQ(content->metaObject(), c.content);
        EXPECT_EQ(content->track(), kTrack);
        // Cancel closes it without touching the track.
        click(content->cancelButton());
        EXPECT_EQ(actions->activePopover(), std::nullopt);
        EXPECT_EQ(actions->openPopover(), nullptr);
    }
    EXPECT_TRUE(harness.client().edits().empty());

    // Opening one while the other is open leaves only the newer one.
    actions->transformButton()->click();
    kit::Popover* transform = actions->openPopover();
    actions->sectionButton()->click();
    EXPECT_FALSE(transform->isOpen());
    EXPECT_EQ(actions->activePopover(), MusicEditCardPopover::section);
    actions->dismissPopover();

    // A confirmed transform writes the typed prompt, reaches the gateway and closes the popover.
    harness.client().succeedWithSine(330);
    actions->transformButton()->click();
    ASSERT_NE(actions->openPopover(), nullptr);
    auto* content = actions->openPopover()->findChild<track::MusicEditPopoverContent*>();
    ASSERT_NE(content, nullptr);
    content->promptField()->selectAll();
    QTest::keyClicks(content->promptField(), QStringLiteral("glassy keys"));
    content->modelRow(model::GenerationModel::stableAudio3)->click();
    ASSERT_TRUE(content->canConfirm());
    QTest::keyClick(content->promptField(), Qt::Key_Return);
    EXPECT_EQ(track(kTrack).prompt, QStringLiteral("glassy keys"));
    ASSERT_EQ(harness.client().edits().size(), 1u);
    EXPECT_EQ(harness.client().edits()[0].prompt, QStringLiteral("glassy keys"));
    EXPECT_EQ(harness.client().edits()[0].model, model::GenerationModel::stableAudio3);
    EXPECT_FALSE(harness.client().edits()[0].section) << "a transform works on the whole loop";
    EXPECT_EQ(actions->activePopover(), std::nullopt);
}

}  // namespace
}  // namespace velmo::views::studio::test
