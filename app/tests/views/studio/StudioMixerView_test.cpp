// The studio mixer page: the shelf over the four cards in two columns, the shelf's rows following the page's
// width, and a small session run through a card and the shelf: prompt, Generate, Play, the playhead moving.

#include "StudioPageFixture.h"

#include "playback/MixerPlaybackPresentation.h"
#include "views/kit/StudioButton.h"
#include "views/kit/StudioPalette.h"
#include "views/studio/StudioChannelCard.h"
#include "views/studio/StudioEffectsPanel.h"
#include "views/studio/StudioGenerateControl.h"
#include "views/studio/StudioMixerView.h"
#include "views/studio/StudioTransportShelf.h"
#include "views/studio/TrackPromptField.h"
#include "views/track/TrackPlayheadOverlay.h"
#include "views/track/WaveformStrip.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QSet>

namespace velmo::views::studio::test {
namespace {

using model::TrackID;

class StudioMixerViewTest : public StudioPageTest {
protected:
    void showAt(int width, int height) {
        page.resize(width, height);
        showWindow(page);
        QApplication::processEvents();
    }
    // A child's rectangle in the page's coordinates.
    QRect placed(QWidget* child) const { return QRect(child->mapTo(&page, QPoint(0, 0)), child->size()); }
    // A card's body (without its shadow) in the page's coordinates.
    QRect body(StudioChannelCard* card) const {
        return card->bodyRect().toRect().translated(card->mapTo(&page, QPoint(0, 0)));
    }

    StudioMixerView page{controller(), true, true};
};

TEST_F(StudioMixerViewTest, TheShelfSitsOverTheFourCardsInTrackOrderTwoToARow) {
    showAt(1000, 1400);
    const auto& cards = page.cards();
    ASSERT_EQ(cards.size(), 4);
    const TrackID order[] = {TrackID::drums, TrackID::bass, TrackID::melody, TrackID::texture};
    for (int index = 0; index < 4; ++index)
        EXPECT_EQ(cards[index]->track(), order[index]) << index;

    const QRect shelf = placed(page.shelf());
    EXPECT_EQ(shelf.topLeft(), QPoint(24, 24));
    EXPECT_EQ(shelf.width(), 1000 - 48);
    EXPECT_TRUE(page.shelf()->showsOneRow());

    const QRect drums = body(cards[0]), bass = body(cards[1]);
    const QRect melody = body(cards[2]), texture = body(cards[3]);
    // The grid starts 18 px under the shelf; the two flexible columns share the width with a 16 px gap; the
    // cards' bodies fill the columns, flush with the shelf's edges.
    EXPECT_EQ(drums.top(), shelf.bottom() + 1 + 18);
    EXPECT_EQ(drums.left(), 24);
    EXPECT_EQ(bass.top(), drums.top());
    EXPECT_EQ(bass.left(), drums.right() + 1 + 16);
    EXPECT_EQ(bass.right(), 1000 - 24 - 1);
    EXPECT_EQ(drums.width(), bass.width());
    EXPECT_GE(drums.width(), 360);
    EXPECT_EQ(melody.left(), drums.left());
    EXPECT_EQ(texture.left(), bass.left());
    EXPECT_EQ(melody.top(), std::max(drums.bottom(), bass.bottom()) + 1 + 16);
    EXPECT_EQ(texture.top(), melody.top());

    // The canvas shows in the padding and between the columns.
    const QImage image = grabImage(page);
    EXPECT_TRUE(colorsClose(image.pixelColor(10, 10), kit::StudioPalette::background.light));
    EXPECT_TRUE(colorsClose(image.pixelColor(drums.right() + 8, drums.center().y()),
                            kit::StudioPalette::background.light));
    writeScreenshots(page, "studio-mixer-page-wide");
}

TEST_F(StudioMixerViewTest, OpeningOneCardsEffectsLeavesItsNeighbourAtItsOwnHeight) {
    showAt(1000, 1800);
    StudioChannelCard* drums = page.cards()[0];
    StudioChannelCard* bass = page.cards()[1];
    StudioChannelCard* melody = page.cards()[2];
    const QRect bassBefore = body(bass);
    ASSERT_EQ(body(drums).height(), bassBefore.height());

    auto* header = drums->effectsPanel()->header();
    QTest::mouseClick(header, Qt::LeftButton, {}, QPoint(4, header->height() / 2));
    QApplication::processEvents();
    ASSERT_TRUE(drums->effectsPanel()->isExpanded());

    // The opened card grows; its neighbour keeps its height at the top of the row, and the row below moves
    // down under the taller card.
    EXPECT_GT(body(drums).height(), bassBefore.height());
    EXPECT_EQ(body(bass), bassBefore);
    EXPECT_EQ(body(drums).top(), bassBefore.top());
    EXPECT_EQ(body(melody).top(), body(drums).bottom() + 1 + 16);
    // Under the neighbour the page's canvas shows, not a stretch of empty card.
    const QImage image = grabImage(page);
    const QPoint under(bassBefore.center().x(), bassBefore.bottom() + 12 + 8);
    ASSERT_LT(under.y(), body(drums).bottom());
    EXPECT_TRUE(colorsClose(image.pixelColor(under), kit::StudioPalette::background.light, 3));
    writeScreenshots(page, "studio-mixer-page-one-card-open");
}

TEST_F(StudioMixerViewTest, ANarrowPageStacksTheShelfInThreeRowsAndKeepsTheColumnsAtTheirMinimum) {
    showAt(1000, 900);
    ASSERT_TRUE(page.shelf()->showsOneRow());
    const int oneRowHeight = page.shelf()->height();

    page.resize(700, 900);
    QApplication::processEvents();
    EXPECT_FALSE(page.shelf()->showsOneRow());
    EXPECT_FALSE(page.shelf()->divider()->isVisible());
    EXPECT_GT(page.shelf()->height(), oneRowHeight);
    // The shelf takes the width the page has; the cards keep two columns of at least 360 px.
    EXPECT_LE(placed(page.shelf()).right(), 700 - 24);
    const QRect drums = body(page.cards()[0]), bass = body(page.cards()[1]);
    EXPECT_EQ(drums.width(), 360);
    EXPECT_EQ(bass.left(), drums.right() + 1 + 16);
    EXPECT_EQ(drums.top(), placed(page.shelf()).bottom() + 1 + 18);

    // Wide enough for one row again: the shelf goes back.
    page.resize(1000, 900);
    QApplication::processEvents();
    EXPECT_TRUE(page.shelf()->showsOneRow());
    page.resize(700, 900);
    QApplication::processEvents();
    writeScreenshots(page, "studio-mixer-page-narrow");
}

TEST_F(StudioMixerViewTest, AtTheNarrowestColumnEveryControlOfACardIsWhole) {
    // A clip from the gateway shows every control the card has: clear, the clip menu, the edit actions.
    putSineClip(TrackID::drums, 440.0, 2);
    showAt(700, 1400);
    StudioChannelCard* card = page.cards()[0];
    ASSERT_EQ(body(card).width(), StudioMixerView::kMinimumColumnWidth);
    const QRectF body = card->bodyRect();
    int checked = 0;
    for (auto* button : card->findChildren<QAbstractButton*>()) {
        if (!button->isVisibleTo(card))
            continue;
        ++checked;
        const QString name = button->text().isEmpty() ? button->accessibleName() : button->text();
        SCOPED_TRACE(name.toStdString());
        // Narrower than its hint, a button cuts its label; outside the body, it is cut by the card's edge.
        EXPECT_GE(button->width(), button->sizeHint().width());
        EXPECT_TRUE(body.contains(QRectF(button->mapTo(card, QPoint(0, 0)), QSizeF(button->size()))));
    }
    EXPECT_GE(checked, 12);
    writeScreenshots(*card, "studio-channel-card-narrowest");
}

TEST_F(StudioMixerViewTest, APromptTypedOnACardGeneratesAndPlaysWithAMovingPlayhead) {
    showAt(1000, 1400);
    QApplication::setActiveWindow(&page);
    StudioChannelCard* bass = page.cards()[1];
    QLineEdit* prompt = bass->promptField()->lineEdit();
    prompt->setFocus();
    QTest::keyClicks(prompt, "rubbery acid bass");
    QTest::keyClick(prompt, Qt::Key_Return);
    EXPECT_EQ(controller().session().trackState(TrackID::bass).prompt, "rubbery acid bass");

    client().succeedWithSine(330.0);
    auto* generate = bass->generateControl()->generateButton();
    velmo::test::screens::clickThroughWindow(*generate, generate->rect().center());
    ASSERT_TRUE(
        harness.waitFor([&] { return controller().session().trackState(TrackID::bass).clip.has_value(); }));
    ASSERT_EQ(client().requests().size(), 1u);
    EXPECT_EQ(client().requests().front().prompt, "rubbery acid bass");

    click(page.shelf()->playButton());
    ASSERT_TRUE(controller().isPlaying());
    heard.clear();
    // The playhead the card's strip draws, where it draws it.
    track::TrackPlayheadOverlay* playhead = bass->waveformStrip()->playheadOverlay();
    const auto drawnAt = [&] {
        EXPECT_TRUE(playhead->isVisible());
        const QImage strip = grabImage(*playhead);
        const QColor line = kit::StudioPalette::primaryText.current();
        for (int x = 0; x < strip.width(); ++x) {
            if (strip.pixelColor(x, strip.height() / 2) == line)
                return x;
        }
        return -1;
    };
    playUntil(0.5);
    ASSERT_TRUE(playhead->playhead().has_value());
    const int first = drawnAt();
    playUntil(1.5);
    const int second = drawnAt();
    EXPECT_GE(first, 0);
    EXPECT_GT(second, first);
    EXPECT_NEAR(second, *playhead->playhead() * playhead->width(), 1.5);
    EXPECT_GT(levelOf(330.0, 0.6, 1.4), 0.05);
}

// Every region painted in the page, in the page's coordinates, and every widget painted, from the moment it
// starts listening.
class PaintRecorder final : public QObject {
public:
    explicit PaintRecorder(QWidget& page) : page_(page) {
        page.installEventFilter(this);
        for (auto* child : page.findChildren<QWidget*>())
            child->installEventFilter(this);
    }

    QRegion painted;
    QSet<QWidget*> widgets;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            auto* widget = static_cast<QWidget*>(watched);
            widgets.insert(widget);
            painted +=
                static_cast<QPaintEvent*>(event)->region().translated(widget->mapTo(&page_, QPoint(0, 0)));
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget& page_;
};

TEST_F(StudioMixerViewTest, ATickWithFourPlayingClipsRepaintsOnlyThePlayheadsWhereTheyWereAndAre) {
    double frequency = 220.0;
    for (const auto id : model::allCases<TrackID>()) {
        putSineClip(id, frequency, 8);
        frequency *= 1.5;
    }
    showAt(1000, 1800);
    ASSERT_TRUE(harness.waitFor([&] {
        for (auto* card : page.cards()) {
            if (card->waveformStrip()->envelope().isEmpty())
                return false;
        }
        return true;
    }));
    startPlaying();
    playUntil(0.5);
    QApplication::processEvents();

    // Where each line stands, in the page: the 2 px line and a pixel of antialiasing either side.
    const auto lines = [&] {
        QRegion region;
        for (auto* card : page.cards()) {
            auto* overlay = card->waveformStrip()->playheadOverlay();
            const auto at = overlay->playhead();
            EXPECT_TRUE(at.has_value());
            const int x = static_cast<int>(std::floor(at.value_or(0) * overlay->width()));
            region += QRect(overlay->mapTo(&page, QPoint(x - 2, 0)), QSize(6, overlay->height()));
        }
        return region;
    };
    const QRegion before = lines();
    PaintRecorder recorder(page);
    playUntil(0.5 + 1.0 / 30);
    QApplication::processEvents();
    const QRegion after = lines();

    EXPECT_FALSE(recorder.painted.isEmpty());
    EXPECT_TRUE((recorder.painted - (before + after)).isEmpty())
        << "painted beyond the playheads: " << (recorder.painted - (before + after)).boundingRect().width()
        << " x " << (recorder.painted - (before + after)).boundingRect().height();
    for (const QRect& line : after)
        EXPECT_TRUE(recorder.painted.intersects(line)) << "every moved playhead is repainted";
    // The lines repaint from their own pictures: no card, strip or page under them paints again.
    for (QWidget* widget : std::as_const(recorder.widgets))
        EXPECT_NE(qobject_cast<track::TrackPlayheadOverlay*>(widget), nullptr)
            << "painted under a playhead: " << widget->metaObject()->className();
    EXPECT_EQ(recorder.widgets.size(), 4) << "each card's playhead paints once";
}

}  // namespace
}  // namespace velmo::views::studio::test
