// The playhead line as the window shows it after each snapshot: on the device pixel of its position, with
// nothing left where it was, no repaint while it stays on its pixel, and drawn see-through under a faded
// ancestor and opaque again once the fade is gone.

#include "support/screens/ScreenTestSupport.h"

#include "playback/MixerPlaybackPresentation.h"
#include "views/kit/FadeEffect.h"
#include "views/kit/StudioPalette.h"
#include "views/track/TrackPlayheadOverlay.h"

#include <QApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QWindow>

#include <optional>
#include <vector>

namespace velmo::views::track::test {
namespace {

using velmo::test::screens::Backdrop;
using velmo::test::screens::colorsClose;
using velmo::test::screens::composite;
using velmo::test::screens::ScreenTest;
using velmo::test::screens::showWindow;
using velmo::test::screens::writeScreenshots;

constexpr int kWidth = 400;
constexpr int kHeight = 54;
constexpr model::TrackID kTrack = model::TrackID::bass;

// What lies under the line: a colour of its own for every column and a darker lower half, in the scheme's
// card tone, so a part of the picture copied to the wrong place shows.
void paintStripes(QPainter& painter, QSize size) {
    const int tone = kit::StudioPalette::card.current().value();
    for (int x = 0; x < size.width(); ++x) {
        const QColor column = QColor::fromHsv((x * 7) % 360, 90, tone);
        painter.fillRect(QRect(x, 0, 1, size.height() / 2), column);
        painter.fillRect(QRect(x, size.height() / 2, 1, size.height() - size.height() / 2),
                         column.darker(130));
    }
}

// Counts the overlay's paints and the widest region one of them repainted.
class PaintWatch final : public QObject {
public:
    explicit PaintWatch(QWidget& widget) { widget.installEventFilter(this); }

    int paints = 0;
    int widest = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            ++paints;
            widest = std::max(widest, static_cast<QPaintEvent*>(event)->region().boundingRect().width());
        }
        return QObject::eventFilter(watched, event);
    }
};

class TrackPlayheadOverlayTest : public ScreenTest {
protected:
    // A window in the studio background holding a plain card with the overlay on it, 400 x 54 at (20, 20).
    void SetUp() override {
        ScreenTest::SetUp();
        window.resize(kWidth + 40, kHeight + 40);
        card = new QWidget(&window);
        card->setGeometry(20, 20, kWidth, kHeight);
        overlay = new TrackPlayheadOverlay(kTrack, presentation, card);
        overlay->setGeometry(card->rect());
        overlay->setColor(kit::StudioPalette::primaryText.current());
        overlay->setBackdrop([this](QPainter& painter) { paintStripes(painter, overlay->size()); });
        showWindow(window);
    }

    void showPlayhead(std::optional<double> position) {
        playback::MixerPlaybackSnapshot snapshot;
        if (position)
            snapshot.playheads.insert(kTrack, *position);
        presentation.publish(snapshot);
        QApplication::processEvents();
    }

    // The overlay's pixels as the window holds them now, after every partial repaint so far.
    QImage shown() {
        const QPoint at = overlay->mapTo(&window, QPoint(0, 0));
        return window.windowHandle()
            ->screen()
            ->grabWindow(window.winId(), at.x(), at.y(), kWidth, kHeight)
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    }

    // What the overlay should show with its line starting on `column`.
    QImage expected(std::optional<int> column) {
        QImage image(kWidth, kHeight, QImage::Format_RGB32);
        QPainter painter(&image);
        paintStripes(painter, image.size());
        if (column)
            painter.fillRect(QRect(*column, 0, 2, kHeight), kit::StudioPalette::primaryText.current());
        return image;
    }

    playback::MixerPlaybackPresentation presentation;
    Backdrop window;
    QWidget* card = nullptr;
    TrackPlayheadOverlay* overlay = nullptr;
};

struct Tick {
    const char* name;
    std::optional<double> position;
    std::optional<int> column;  // at 400 px
};

TEST_F(TrackPlayheadOverlayTest,
       EveryTickShowsTheLineOnThePixelOfItsPositionAndNothingWhereItWasInBothSchemes) {
    const std::vector<Tick> ticks{
        {"first position", 0.1, 40},
        {"less than half a pixel on", 0.1 + 0.4 / kWidth, 40},
        {"more than half a pixel on", 0.1 + 0.6 / kWidth, 41},
        {"one pixel on", 0.1 + 1.6 / kWidth, 42},
        {"three pixels on", 0.1 + 4.6 / kWidth, 45},
        {"the middle", 0.5, 200},
        {"the loop starting over", 0.02, 8},
        {"the clip's end", 1.0, 400},
        {"stopped", std::nullopt, std::nullopt},
        {"playing again", 0.75, 300},
    };
    // Each scheme runs the ticks on the window as it stands, then writes what it shows last.
    writeScreenshots(window, QStringLiteral("track-playhead-overlay"), [&] {
        overlay->setColor(kit::StudioPalette::primaryText.current());
        overlay->backdropChanged();
        for (const Tick& tick : ticks) {
            SCOPED_TRACE(tick.name);
            showPlayhead(tick.position);
            EXPECT_EQ(overlay->lineColumn(), tick.column);
            EXPECT_EQ(shown(), expected(tick.column));
        }
    });
}

TEST_F(TrackPlayheadOverlayTest,
       ALineThatStaysOnItsPixelRepaintsNothingAndAMoveRepaintsOnlyThePixelsItChanges) {
    showPlayhead(0.25);
    PaintWatch watch(*overlay);
    showPlayhead(0.25 + 0.3 / kWidth);
    showPlayhead(0.25 + 0.45 / kWidth);
    EXPECT_EQ(watch.paints, 0) << "the line stayed on column 100";

    showPlayhead(0.25 + 1.0 / kWidth);
    EXPECT_EQ(watch.paints, 1);
    EXPECT_EQ(watch.widest, 3) << "the column the line left and the two it covers now";
    EXPECT_EQ(shown(), expected(101));

    watch.paints = 0;
    watch.widest = 0;
    showPlayhead(std::nullopt);
    EXPECT_EQ(watch.paints, 1);
    EXPECT_EQ(watch.widest, 2) << "only the line's own pixels go back to what lies under it";
    EXPECT_EQ(shown(), expected(std::nullopt));
}

TEST_F(TrackPlayheadOverlayTest, UnderAFadedAncestorTheLineIsDrawnSeeThroughAndOpaqueOnceTheFadeEnds) {
    showPlayhead(0.5);
    const QColor background = kit::StudioPalette::background.current();
    const auto fadedPixel = [&](QPoint at) {
        QColor over = expected(std::nullopt).pixelColor(at);
        over.setAlphaF(0.5);
        return composite(over, background);
    };

    kit::setFadeOpacity(*card, 0.5);
    QApplication::processEvents();
    EXPECT_NE(card->graphicsEffect(), nullptr);
    EXPECT_FALSE(overlay->testAttribute(Qt::WA_OpaquePaintEvent)) << "an opaque child would skip the fade";
    EXPECT_EQ(kit::fadeOpacity(*card), 0.5);
    showPlayhead(0.25);
    // The line moved while faded: its old place shows the faded picture, its new one the faded line.
    EXPECT_TRUE(colorsClose(shown().pixelColor(200, 10), fadedPixel(QPoint(200, 10))));
    EXPECT_TRUE(colorsClose(shown().pixelColor(300, 40), fadedPixel(QPoint(300, 40))));
    QColor line = kit::StudioPalette::primaryText.current();
    line.setAlphaF(0.5);
    EXPECT_TRUE(colorsClose(shown().pixelColor(100, 10), composite(line, background)));

    kit::setFadeOpacity(*card, 1.0);
    QApplication::processEvents();
    EXPECT_EQ(card->graphicsEffect(), nullptr) << "a whole card carries no effect";
    EXPECT_TRUE(overlay->testAttribute(Qt::WA_OpaquePaintEvent));
    EXPECT_EQ(kit::fadeOpacity(*card), 1.0);
    EXPECT_EQ(shown(), expected(100));
    showPlayhead(0.75);
    EXPECT_EQ(shown(), expected(300));
}

}  // namespace
}  // namespace velmo::views::track::test
