// The standard channel card's track views: the waveform strip and its clip menu on the track's clip, and the
// transform and section-edit popovers opened, confirmed, cancelled and swapped with the user's clicks.

#include "support/track/MixerViewTestSupport.h"

#include "views/kit/Popover.h"
#include "views/kit/SegmentedPicker.h"
#include "views/kit/StudioButton.h"
#include "views/standard/ChannelCard.h"
#include "views/standard/DimmableButton.h"
#include "views/standard/StandardControlsPalette.h"
#include "views/track/MusicEditPopoverContent.h"
#include "views/track/PlatformColors.h"
#include "views/track/WaveformClipMenu.h"
#include "views/track/WaveformStrip.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QSlider>
#include <QTest>

#include <algorithm>

namespace velmo::views::standard::test {
namespace {

using namespace velmo::test::track;

using model::TrackID;

constexpr auto kTrack = TrackID::melody;

class ChannelCardTrackViews : public MixerViewTest {
protected:
    // The melody card in a window of its own, 640 px wide.
    void showCard() {
        card = std::make_unique<ChannelCard>(kTrack, controller(), true);
        // The colours the standard page gives every card.
        useStandardControlsPalette(card.get());
        card->resize(640, card->sizeHint().height());
        showWindow(*card);
    }
    // An 8-bar clip of 4/4 at 120 BPM (16 s) on the melody, its whole length looped, with a section.
    void stageClip(std::optional<model::Trim> section = std::nullopt) {
        putSineClip(kTrack, 330, 8);
        controller().updateTrack(kTrack, [&](model::TrackState& state) {
            state.prompt = QStringLiteral("airy pluck");
            state.section = section;
        });
    }
    model::TrackState track() { return controller().session().trackState(kTrack); }
    static void click(QWidget& widget) { clickThroughWindow(widget, widget.rect().center()); }
    track::MusicEditPopoverContent* openContent() {
        auto* popover = card->popover();
        if (!popover || !popover->isOpen())
            return nullptr;
        return qobject_cast<track::MusicEditPopoverContent*>(popover->content());
    }

    std::unique_ptr<ChannelCard> card;
};

TEST_F(ChannelCardTrackViews, TheStripShowsTheTracksClipAndItsDragsReachTheSession) {
    showCard();
    auto* strip = card->waveformStrip();
    EXPECT_FALSE(strip->clip().has_value());
    EXPECT_FALSE(strip->caption().has_value());
    EXPECT_FALSE(card->clipMenu()->isVisible()) << "no clip, no menu";
    // The strip sits between the loop row and the gain row.
    EXPECT_GT(strip->y(), card->loopLengthPicker()->y());
    EXPECT_LT(strip->y(), card->gainSlider()->y());

    stageClip();
    ASSERT_TRUE(strip->clip().has_value());
    EXPECT_EQ(strip->clip()->id, track().clip->id);
    ASSERT_TRUE(harness().waitFor([&] { return !strip->envelope().isEmpty(); }));

    // Dragging the region's end to three quarters commits a shorter loop to the track.
    auto& area = *strip->waveformArea();
    const int middle = area.height() / 2;
    pressAt(area, {area.width() - 4, middle});
    dragTo(area, {area.width() * 7 / 8, middle});
    dragTo(area, {area.width() * 3 / 4, middle});
    releaseAt(area, {area.width() * 3 / 4, middle});
    EXPECT_NEAR(track().clip->trim.end, 0.75, 1e-9);
    EXPECT_EQ(track().clip->trim, strip->trim());

    // In section mode a drag marks the section, whole bars, on release.
    auto* selection = card->selectionPicker();
    clickThroughWindow(*selection, selection->segmentRect(1).center());
    ASSERT_EQ(track().selectionMode, model::SelectionMode::section);
    pressAt(area, {2, middle});
    dragTo(area, {area.width() / 8, middle});
    dragTo(area, {area.width() / 4, middle});
    EXPECT_FALSE(track().section.has_value()) << "nothing is committed while the drag runs";
    releaseAt(area, {area.width() / 4, middle});
    ASSERT_TRUE(track().section.has_value());
    EXPECT_EQ(track().section, strip->shownSection());
    EXPECT_NEAR(track().section->start, 0.0, 1e-9);
    EXPECT_NEAR(track().section->end, 0.25, 1e-9);
}

TEST_F(ChannelCardTrackViews, TheClipMenuSitsInTheStripsCornerAndStarsTheClipInYellow) {
    showCard();
    stageClip();
    auto* menu = card->clipMenu();
    auto* strip = card->waveformStrip();
    ASSERT_TRUE(menu->isVisible());
    EXPECT_EQ(menu->parentWidget(), strip);
    EXPECT_EQ(menu->geometry().right(), strip->width() - 1 - 6);
    EXPECT_EQ(menu->geometry().bottom(), strip->height() - 1 - 6);

    clickThroughWindow(*menu, menu->rect().center());
    ASSERT_TRUE(harness().waitFor([&] { return menu->menu()->isVisible(); }));
    auto* star = menu->menu()->actions().value(0);
    ASSERT_NE(star, nullptr);
    EXPECT_EQ(star->text(), "Star this clip");
    QTest::mouseClick(menu->menu()->windowHandle(), Qt::LeftButton, {},
                      menu->menu()->actionGeometry(star).center());
    QApplication::processEvents();
    EXPECT_TRUE(track().clip->starred);
    ASSERT_TRUE(harness().waitFor([&] { return client().starCalls().size() == 1; }));
    EXPECT_EQ(client().starCalls()[0], (std::pair<QString, bool>{"asset-a", true}));
    ASSERT_TRUE(harness().waitFor([&] { return !card->waveformStrip()->envelope().isEmpty(); }));

    // The starred clip's ellipsis takes the platform's yellow in each scheme.
    writeScreenshots(*card, QStringLiteral("mixer-standard-card"), [&] {
        const auto yellow = track::PlatformColors::yellow.resolve(kit::currentScheme());
        EXPECT_EQ(menu->symbolColor(), yellow);
        const auto image = grabImage(*menu);
        const QPoint centre = menu->rect().center();
        bool found = false;
        for (int dx = -4; dx <= 4 && !found; ++dx)
            found = colorsClose(image.pixelColor(centre + QPoint(dx, 0)), yellow, 24);
        EXPECT_TRUE(found) << "no yellow dot in the chip";
    });

    // A clip the gateway did not make has no menu.
    controller().applyGeneratedClip(makeSineClip(330, 8, 120, 4, std::nullopt), kTrack);
    EXPECT_FALSE(menu->isVisible());
}

TEST_F(ChannelCardTrackViews,
       TransformOpensUnderItsButtonConfirmingStartsTheEditAndCancellingChangesNothing) {
    showCard();
    stageClip();
    auto* transform = card->transformButton();
    click(*transform);
    EXPECT_EQ(card->activePopover(), track::MusicEditCardPopover::transform);
    auto* content = openContent();
    ASSERT_NE(qobject_cast<track::TransformPopoverContent*>(content), nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(card->popover()));
    const int buttonBottom = transform->mapToGlobal(QPoint(0, transform->height())).y();
    EXPECT_GE(card->popover()->geometry().top(), buttonBottom);
    EXPECT_LE(card->popover()->geometry().top(), buttonBottom + 8);
    // Centred under its button as far as the window lets it: it never runs past the window's edges.
    const QWidget* window = transform->window();
    const QRect inside(window->mapToGlobal(QPoint(0, 0)), window->size());
    const QRect placed = card->popover()->geometry();
    EXPECT_GE(placed.left(), inside.left());
    EXPECT_LE(placed.right(), inside.right());
    EXPECT_NEAR(placed.center().x(),
                std::clamp(transform->mapToGlobal(transform->rect().center()).x(),
                           inside.left() + placed.width() / 2, inside.right() - placed.width() / 2),
                1);

    // Cancel discards the typed prompt and sends nothing.
    content->promptField()->selectAll();
    QTest::keyClicks(content->promptField(), QStringLiteral("darker"));
    click(*content->cancelButton());
    EXPECT_FALSE(card->activePopover().has_value());
    EXPECT_EQ(card->popover(), nullptr);
    EXPECT_EQ(track().prompt, "airy pluck");
    QApplication::processEvents();
    EXPECT_TRUE(client().edits().empty());

    // Reopened, the popover starts again from the track's prompt; confirming writes the prompt, asks the
    // gateway for the transform and closes.
    client().succeedWithSine(550);
    click(*transform);
    content = openContent();
    ASSERT_NE(content, nullptr);
    EXPECT_EQ(content->prompt(), "airy pluck");
    content->promptField()->selectAll();
    QTest::keyClicks(content->promptField(), QStringLiteral("glassy pluck"));
    click(*content->confirmButton());
    EXPECT_FALSE(card->activePopover().has_value());
    EXPECT_EQ(track().prompt, "glassy pluck");
    ASSERT_TRUE(harness().waitFor([&] { return client().edits().size() == 1; }));
    EXPECT_EQ(client().edits()[0].prompt, "glassy pluck");
    EXPECT_FALSE(client().edits()[0].section.has_value()) << "a transform, not a section edit";
    ASSERT_TRUE(harness().waitFor([&] { return client().inFlight() == 0; }));
}

TEST_F(ChannelCardTrackViews, EditSectionConfirmsOnTheMarkedBarsAndOneClickMovesBetweenPopovers) {
    showCard();
    stageClip(model::Trim{0.0, 0.25});
    auto* transform = card->transformButton();
    auto* section = card->editSectionButton();

    // With the transform popover open, one click on Edit section closes it and opens the section popover.
    click(*transform);
    ASSERT_EQ(card->activePopover(), track::MusicEditCardPopover::transform);
    // The closed popover is deleted later, so it is watched through a guard.
    QPointer<kit::Popover> transformPopover = card->popover();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(transformPopover));
    click(*section);
    EXPECT_EQ(card->activePopover(), track::MusicEditCardPopover::section);
    EXPECT_TRUE(!transformPopover || !transformPopover->isVisible());
    EXPECT_NE(card->popover(), transformPopover);
    auto* content = qobject_cast<track::SectionEditPopoverContent*>(openContent());
    ASSERT_NE(content, nullptr);

    // A click on its own button only closes it.
    click(*section);
    EXPECT_FALSE(card->activePopover().has_value());

    client().succeedWithSine(660);
    click(*section);
    content = qobject_cast<track::SectionEditPopoverContent*>(openContent());
    ASSERT_NE(content, nullptr);
    ASSERT_TRUE(content->confirmButton()->isEnabled());
    click(*content->confirmButton());
    EXPECT_FALSE(card->activePopover().has_value());
    ASSERT_TRUE(harness().waitFor([&] { return client().edits().size() == 1; }));
    ASSERT_TRUE(client().edits()[0].section.has_value());
    EXPECT_NEAR(client().edits()[0].section->end, 0.25, 1e-9);
    ASSERT_TRUE(harness().waitFor([&] { return client().inFlight() == 0; }));
}

TEST_F(ChannelCardTrackViews, ScreenshotsOfTheTransformPopoverInBothSchemes) {
    showCard();
    stageClip();
    click(*card->transformButton());
    auto* popover = card->popover();
    ASSERT_NE(popover, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(popover));
    const auto [light, dark] = writeScreenshots(*popover, QStringLiteral("mixer-standard-transform-popover"));
    EXPECT_TRUE(colorsClose(light.pixelColor(light.width() / 2, 3), kit::StudioPalette::surface.light));
    EXPECT_TRUE(colorsClose(dark.pixelColor(dark.width() / 2, 3), kit::StudioPalette::surface.dark));
    popover->close();
}

}  // namespace
}  // namespace velmo::views::standard::test
