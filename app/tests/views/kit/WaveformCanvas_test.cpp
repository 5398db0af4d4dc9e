// The canvas's outline and placeholder bars measured in pixels, and dragging a file out.

#include "support/screens/ScreenTestSupport.h"

#include "support/platform/AudioFixtures.h"
#include "views/kit/DraggableFile.h"
#include "views/kit/StudioPalette.h"
#include "views/kit/WaveformCanvas.h"
#include "waveform/WaveformEnvelope.h"

#include <QDrag>
#include <QMimeData>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace velmo::views::kit::test {
namespace {

using namespace velmo::test::screens;

using platform::fixtures::Channels;

// Renders the canvas into an image and reads single pixels to check bar widths, bar heights and
// the filled outline, then drags a file out with synthetic mouse events. The measuring tests need
// no shown window, whereas the drag test shows its canvas first. Audio files are written to a
// temporary folder that belongs to the fixture.
class KitWaveforms : public ScreenTest {
protected:
    QUrl writeWav(const QString& name, const Channels& channels) {
        return platform::fixtures::writeFloatWav(folder.path(), name, channels);
    }

    // Removed with its contents when the fixture is destroyed, so a URL from writeWav is good only
    // within its own test.
    QTemporaryDir folder;
};

// The canvas drawn on a transparent image, so coverage can be read from alpha.
QImage renderAlone(QWidget& widget) {
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // Passing DrawChildren alone leaves out the window background that render() paints by default,
    // so untouched pixels keep alpha 0.
    widget.render(&image, {}, {}, QWidget::DrawChildren);
    return image;
}

TEST_F(KitWaveforms, PlaceholderBarsAreAThirdOfTheirSlotWideAndNeverThinnerThanAPixel) {
    struct Case {
        int width;
        double barWidth;
    };
    // The canvas has 32 slots. At 320 px a slot is 10 px and the bar 3.4 px; at 20 px a slot is
    // 0.625 px, so the bar is held at 1 px.
    for (const auto& c : {Case{20, 1.0}, Case{320, 3.4}}) {
        SCOPED_TRACE(c.width);
        WaveformCanvas canvas;
        canvas.resize(c.width, 100);
        const auto image = renderAlone(canvas);
        const auto slot = c.width / 32.0;
        const auto centre = [&](int bar) { return slot * (bar + 0.5); };
        // Bar 9 is the only one that reaches the row 20 px above the middle (its neighbours are far shorter),
        // so that row's coverage around it adds up to its stroke width (drawn at 25% opacity).
        double coverage = 0;
        // At 320 px bar 9 is centred on 95 and spans 93.3 to 96.7, so pixels 93 to 96 are summed:
        // 0.7 + 1 + 1 + 0.7 = 3.4.
        const auto first = int(std::floor(centre(9) - c.barWidth / 2));
        const auto last = int(std::ceil(centre(9) + c.barWidth / 2)) - 1;
        for (int x = first; x <= last; ++x)
            coverage += qAlpha(image.pixel(x, 30)) / (255.0 * 0.25);
        EXPECT_NEAR(coverage, c.barWidth, 0.15);
        // Bar 9 reaches 0.76 × 62% of the half height above the middle, plus its round cap.
        int y = 0;
        while (y < 50 && qAlpha(image.pixel(int(centre(9)), y)) == 0)
            ++y;
        // This comes to about 25.3 px for the wide canvas and 24.1 px for the narrow one; the
        // tolerance allows for whole-pixel rows and soft edges.
        EXPECT_NEAR(50 - y, 0.76 * 100 * 0.62 * 0.5 + c.barWidth / 2, 1.5);
    }
}

TEST_F(KitWaveforms, TheOutlineFillsBetweenTheBinsAndASilentEnvelopeDrawsNoArea) {
    WaveformCanvas canvas;
    canvas.resize(256, 60);
    canvas.setColor(QColor(0x3A64C4));
    canvas.setEnvelope(waveform::Envelope(64, waveform::WaveformEnvelope{-1, 1}));
    auto image = renderAlone(canvas);
    EXPECT_TRUE(colorsClose(image.pixelColor(128, 3), QColor(0x3A64C4)));
    EXPECT_TRUE(colorsClose(image.pixelColor(128, 57), QColor(0x3A64C4)));

    // Negative values lie below the middle at row 30, so row 20 stays empty and row 40 is inside
    // the area.
    canvas.setEnvelope(waveform::Envelope(64, waveform::WaveformEnvelope{-0.5f, 0}));
    image = renderAlone(canvas);
    EXPECT_EQ(qAlpha(image.pixel(128, 20)), 0);
    EXPECT_EQ(qAlpha(image.pixel(128, 40)), 255);

    canvas.setEnvelope(waveform::Envelope(64, waveform::WaveformEnvelope{0, 0}));
    image = renderAlone(canvas);
    int covered = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            covered += qAlpha(image.pixel(x, y)) > 0;
    EXPECT_EQ(covered, 0);

    // An empty envelope would bring up the placeholder bars, so they are switched off. The pixel
    // read below is the middle of the first slot, where a bar would be.
    canvas.setEnvelope({});
    canvas.setShowsPlaceholder(false);
    image = renderAlone(canvas);
    EXPECT_EQ(qAlpha(image.pixel(4, 30)), 0);
    EXPECT_EQ(waveform::waveformPath({}, QSizeF(100, 100)).elementCount(), 0);
}

TEST_F(KitWaveforms, DraggingCarriesTheFilesUrlOnlyWhenAFileIsOffered) {
    const auto clip = writeWav("clip.wav", {{0.5f, -0.5f}});
    WaveformCanvas view;
    view.resize(200, 40);
    showWindow(view);
    auto* draggable = new DraggableFile(&view);

    struct Case {
        const char* what;
        std::optional<QUrl> file;
        bool drags;
        QList<QUrl> carried;
    };
    // A missing file that is still offered starts a drag with no URLs, which differs from offering
    // no file, where no drag starts.
    const Case cases[] = {
        {"no file", std::nullopt, false, {}},
        {"a readable file", clip, true, {clip}},
        {"a file that is gone", QUrl::fromLocalFile(folder.filePath(QStringLiteral("gone.wav"))), true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        draggable->setFile(c.file, QStringLiteral("Drag into your DAW"));
        EXPECT_EQ(view.toolTip().isEmpty(), !c.file.has_value());

        // Stays unset when no drag was seen, which keeps that apart from a drag with an empty
        // list.
        std::optional<QList<QUrl>> dragged;
        // The drag runs its own event loop; this looks at it from inside and ends it.
        QTimer::singleShot(0, &view, [&] {
            if (auto* drag = view.findChild<QDrag*>()) {
                dragged = drag->mimeData()->urls();
                QDrag::cancel();
            }
        });
        // The timer has to be armed before these events, since the 40 px move starts the drag and
        // returns only after it has been cancelled.
        QTest::mousePress(&view, Qt::LeftButton, {}, {20, 20});
        QTest::mouseMove(&view, {60, 20});
        QTest::mouseRelease(&view, Qt::LeftButton, {}, {60, 20});
        // Without a drag the timer may still be pending; it must fire now, while the locals it
        // captures by reference exist.
        QApplication::processEvents();
        EXPECT_EQ(dragged.has_value(), c.drags);
        if (dragged) {
            EXPECT_EQ(*dragged, c.carried);
        }
        // Clears leftover drags so that the next case cannot find an old one.
        qDeleteAll(view.findChildren<QDrag*>());
    }
    EXPECT_TRUE(QFileInfo::exists(clip.toLocalFile()));
}

TEST_F(KitWaveforms, ScreenshotsOfALoadedWaveformAndThePlaceholder) {
    Gallery gallery;
    auto* loaded = gallery.add(new WaveformCanvas);
    loaded->setFixedSize(320, 60);
    auto* placeholder = gallery.add(new WaveformCanvas);
    placeholder->setFixedSize(320, 60);
    // Four decaying noise hits, like a bar of drums.
    const auto url = writeWav("hits.wav", {[] {
                                  std::vector<float> hits(44'100);
                                  // A fixed seed gives the same noise on every run, which keeps
                                  // the screenshots comparable.
                                  quint32 state = 12345;
                                  for (size_t i = 0; i < hits.size(); ++i) {
                                      state = state * 1664525u + 1013904223u;
                                      // The upper 24 bits divided by 2^24 give 0 up to 1,
                                      // stretched here to -1 up to 1.
                                      const auto noise = float(state >> 8) / float(1 << 24) * 2 - 1;
                                      hits[i] =
                                          0.8f * noise * float(std::exp(-4.0 * double(i % 11'025) / 11'025));
                                  }
                                  return hits;
                              }()});
    // Only this canvas gets an envelope; the other keeps none and so shows its placeholder bars.
    loaded->setEnvelope(waveform::loadWaveformEnvelope(url, waveform::kWaveformBins));
    showWindow(gallery);
    writeScreenshots(gallery, QStringLiteral("kit-waveform-canvas"),
                     [&] { loaded->setColor(StudioPalette::accent.current()); });
}

}  // namespace
}  // namespace velmo::views::kit::test
