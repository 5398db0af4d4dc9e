// The envelope loader on real audio files, the canvas's outline and placeholder bars measured in pixels,
// stale loads dropped, and dragging a file out.

#include "support/screens/ScreenTestSupport.h"

#include "support/platform/AudioFixtures.h"
#include "views/kit/DraggableFile.h"
#include "views/kit/StudioPalette.h"
#include "views/kit/WaveformCanvas.h"
#include "views/kit/WaveformEnvelope.h"
#include "views/kit/WaveformLoader.h"

#include <QDrag>
#include <QMimeData>
#include <QPainter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QTimer>

namespace velmo::views::kit::test {
namespace {

using namespace velmo::test::screens;

using platform::fixtures::Channels;

// The tests write small WAV files and hand them to the envelope function, the background loader or
// the drag helper, while most canvases get hand-made envelopes so that the expected pixels can be
// worked out. Envelopes are compared as min/max pairs per bin, drawings through colour and alpha
// of an off-screen image. The fixture owns the temporary folder, so every test starts with an
// empty one and its files go away with it.
class KitWaveforms : public ScreenTest {
protected:
    // A failed write is recorded with EXPECT because ASSERT needs a void function; the URL is
    // returned either way.
    QUrl writeWav(const QString& name, const Channels& channels) {
        const auto path = folder.filePath(name);
        EXPECT_TRUE(
            platform::fixtures::writeSndfile(path, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 44'100, channels));
        return QUrl::fromLocalFile(path);
    }

    QTemporaryDir folder;
};

std::vector<float> silence(size_t frames) {
    return std::vector<float>(frames, 0.0f);
}

TEST_F(KitWaveforms, TheLoaderReducesFilesToNormalisedBinsAndFailsToAnEmptyEnvelope) {
    auto oneLoudSample = std::vector<float>(4'096, 0.01f);
    oneLoudSample[3'000] = -0.5f;
    auto positiveOnly = platform::fixtures::sine(4'096, 441, 44'100, 0.4);
    // Folding the sine upward leaves no negative sample but keeps a peak to normalise by.
    for (auto& sample : positiveOnly)
        sample = std::abs(sample);
    // Both channels have 2,048 frames, so 1,024 bins take two frames each and frame 100 falls into
    // bin 50.
    auto leftQuiet = platform::fixtures::sine(2'048, 441, 44'100, 0.1);
    auto rightLoud = silence(2'048);
    rightLoud[100] = 0.8f;
    QFile notAudio(folder.filePath(QStringLiteral("notes.wav")));
    ASSERT_TRUE(notAudio.open(QIODevice::WriteOnly));
    notAudio.write("this is not a RIFF file at all");
    notAudio.close();

    // `count` is the expected size of the envelope, which may be smaller than the requested
    // `bins`. `check` may be empty when the size says it all.
    struct Case {
        const char* what;
        QUrl url;
        int bins;
        qsizetype count;
        std::function<void(const Envelope&)> check;
    };
    const Case cases[] = {
        {"a silent file keeps its bins, all zero", writeWav("silent.wav", {silence(8'192)}), 1024, 1024,
         [](const Envelope& envelope) {
             // The peak is 0 here, so dividing by it would give NaN, which fails this equality.
             for (const auto& bin : envelope)
                 EXPECT_EQ(bin, (WaveformEnvelope{0, 0}));
         }},
        {"the loudest sample reaches exactly -1 in its bin", writeWav("loud.wav", {oneLoudSample}), 1024,
         1024,
         [](const Envelope& envelope) {
             // 4,096 frames over 1,024 bins are four frames a bin, so sample 3,000 lands in bin
             // 750. The peak is its magnitude 0.5, which turns -0.5 into -1 and the surrounding
             // 0.01 into 0.02.
             EXPECT_EQ(envelope[3'000 / 4].min, -1.0f);
             EXPECT_FLOAT_EQ(envelope[0].max, 0.02f);
         }},
        {"a signal that never goes below zero has min 0 everywhere", writeWav("positive.wav", {positiveOnly}),
         1024, 1024,
         [](const Envelope& envelope) {
             // Reaching exactly 1 shows that the positive peak is scaled as well as a negative
             // one, while every min stays at the zero line.
             float highest = 0;
             for (const auto& bin : envelope) {
                 EXPECT_EQ(bin.min, 0.0f);
                 highest = std::max(highest, bin.max);
             }
             EXPECT_EQ(highest, 1.0f);
         }},
        {"a file shorter than the bin count gives one bin per frame",
         writeWav("short.wav", {{0.5f, -0.25f, 0.0f}}), 1024, 3,
         [](const Envelope& envelope) {
             // The peak is 0.5, so the samples 0.5, -0.25 and 0 become 1, -0.5 and 0. Each bin's
             // range also includes zero, which is why a single positive sample has min 0 rather
             // than 1.
             EXPECT_EQ(envelope[0], (WaveformEnvelope{0, 1}));
             EXPECT_EQ(envelope[1], (WaveformEnvelope{-0.5f, 0}));
             EXPECT_EQ(envelope[2], (WaveformEnvelope{0, 0}));
         }},
        {"exactly 1,024 frames give 1,024 bins of one frame",
         writeWav("exact.wav", {platform::fixtures::ramp(1024, 0)}), 1024, 1024, [](const Envelope&) {}},
        {"a stereo file takes both channels into every bin", writeWav("stereo.wav", {leftQuiet, rightLoud}),
         1024, 1024,
         [](const Envelope& envelope) {
             // The right channel's 0.8 is the peak of the whole file, so it becomes 1 even though
             // the left channel is quiet.
             EXPECT_EQ(envelope[50].max, 1.0f);
             // The left channel's 441 Hz crest (frames 24–25) and trough (74–75) against the right's 0.8.
             EXPECT_NEAR(envelope[12].max, 0.1f / 0.8f, 0.005f);
             // One peak serves both channels: the left's 0.1 becomes 0.125 and does not grow to
             // full height.
             EXPECT_NEAR(envelope[37].min, -0.1f / 0.8f, 0.005f);
         }},
        {"a missing file", QUrl::fromLocalFile(folder.filePath(QStringLiteral("gone.wav"))), 1024, 0, {}},
        {"a file that is not audio", QUrl::fromLocalFile(notAudio.fileName()), 1024, 0, {}},
        {"a bin count of 0", writeWav("zero-bins.wav", {oneLoudSample}), 0, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto envelope = loadWaveformEnvelope(c.url, c.bins);
        // The size is asserted first because the checks below index fixed bins, such as 750.
        ASSERT_EQ(envelope.size(), c.count);
        for (const auto& bin : envelope) {
            EXPECT_GE(bin.min, -1.0f);
            EXPECT_LE(bin.min, 0.0f);
            EXPECT_GE(bin.max, 0.0f);
            EXPECT_LE(bin.max, 1.0f);
        }
        // Calling an empty std::function would throw.
        if (c.check)
            c.check(envelope);
    }
}

// The canvas drawn on a transparent image, so coverage can be read from alpha.
QImage renderAlone(QWidget& widget) {
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // DrawChildren alone leaves out DrawWindowBackground, one of render's default flags, which
    // would fill the image and hide the alpha the tests read.
    widget.render(&image, {}, {}, QWidget::DrawChildren);
    return image;
}

TEST_F(KitWaveforms, PlaceholderBarsAreAThirdOfTheirSlotWideAndNeverThinnerThanAPixel) {
    struct Case {
        int width;
        double barWidth;
    };
    // With 32 slots, a width of 320 gives slots of 10 px and bars of 3.4 px. A width of 20 gives
    // slots of 0.625 px, where a third would be about 0.2 px, so the one-pixel minimum applies.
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
        // The range takes in each pixel the stroke touches, even partly. At width 320 the centre
        // is 95 and the stroke runs from 93.3 to 96.7, so pixels 93 to 96 are summed.
        const auto first = int(std::floor(centre(9) - c.barWidth / 2));
        const auto last = int(std::ceil(centre(9) + c.barWidth / 2)) - 1;
        // Antialiased edge pixels count by their share. A fully covered pixel has alpha 255 × 0.25
        // and adds 1, so the sum is a width in pixels.
        for (int x = first; x <= last; ++x)
            coverage += qAlpha(image.pixel(x, 30)) / (255.0 * 0.25);
        EXPECT_NEAR(coverage, c.barWidth, 0.15);
        // Bar 9 reaches 0.76 × 62% of the half height above the middle, plus its round cap.
        int y = 0;
        // Walks down the bar's centre column to its first painted pixel, stopping at the middle
        // row if there is none.
        while (y < 50 && qAlpha(image.pixel(int(centre(9)), y)) == 0)
            ++y;
        // For the wide bar this is 23.56 + 1.7, about 25 px above the middle.
        EXPECT_NEAR(50 - y, 0.76 * 100 * 0.62 * 0.5 + c.barWidth / 2, 1.5);
    }
}

TEST_F(KitWaveforms, TheOutlineFillsBetweenTheBinsAndASilentEnvelopeDrawsNoArea) {
    WaveformCanvas canvas;
    canvas.resize(256, 60);
    canvas.setColor(QColor(0x3A64C4));
    // Bins from -1 to 1 fill nearly the whole height of 60, so rows 3 and 57 are both inside the
    // area.
    canvas.setEnvelope(Envelope(64, WaveformEnvelope{-1, 1}));
    auto image = renderAlone(canvas);
    EXPECT_TRUE(colorsClose(image.pixelColor(128, 3), QColor(0x3A64C4)));
    EXPECT_TRUE(colorsClose(image.pixelColor(128, 57), QColor(0x3A64C4)));

    // Negative values lie below the middle row 30, so row 20 stays clear and row 40 is opaque.
    canvas.setEnvelope(Envelope(64, WaveformEnvelope{-0.5f, 0}));
    image = renderAlone(canvas);
    EXPECT_EQ(qAlpha(image.pixel(128, 20)), 0);
    EXPECT_EQ(qAlpha(image.pixel(128, 40)), 255);

    canvas.setEnvelope(Envelope(64, WaveformEnvelope{0, 0}));
    image = renderAlone(canvas);
    // The whole image is counted, so even a hairline along the middle would fail.
    int covered = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            covered += qAlpha(image.pixel(x, y)) > 0;
    EXPECT_EQ(covered, 0);

    // With the placeholder switched off, an empty envelope paints nothing. The slots are 8 px wide
    // at this width, so x = 4 is the centre of the first placeholder bar.
    canvas.setEnvelope({});
    canvas.setShowsPlaceholder(false);
    image = renderAlone(canvas);
    EXPECT_EQ(qAlpha(image.pixel(4, 30)), 0);
    EXPECT_EQ(waveformPath({}, QSizeF(100, 100)).elementCount(), 0);
}

TEST_F(KitWaveforms, ALoadForAReplacedFileIsDroppedHoweverTheLoadsFinish) {
    // Twenty seconds of stereo take far longer to reduce than the two frames of the other file, so
    // the replaced load is likely to finish last.
    const auto slow =
        writeWav("long.wav", {platform::fixtures::sine(44'100 * 20, 220, 44'100), silence(44'100 * 20)});
    const auto quick = writeWav("quick.wav", {{0.25f, -1.0f}});
    WaveformLoader loader;
    QSignalSpy changed(&loader, &WaveformLoader::envelopeChanged);

    loader.load(slow);
    loader.load(quick);
    ASSERT_TRUE(changed.wait(5'000));
    // Waiting for the pool lets the replaced load run to its end, and the short event loop after
    // it delivers whatever was queued for this thread. Without both, a late stale result would go
    // unnoticed.
    QThreadPool::globalInstance()->waitForDone();
    QTest::qWait(20);
    EXPECT_EQ(loader.envelope().size(), 2);
    EXPECT_FALSE(loader.isLoading());
    // The quick file has two frames and so two bins; a larger envelope in any signal would come
    // from the replaced file. Empty envelopes may be announced too.
    for (const auto& arguments : changed)
        EXPECT_LE(arguments.at(0).value<Envelope>().size(), 2);

    // A new file empties the picture at once.
    loader.load(slow);
    // Read before the event loop runs again, so the clearing has to happen inside load() itself.
    EXPECT_TRUE(loader.envelope().isEmpty());
    // After cancel() the running load may still finish, but its result must not fill the envelope.
    loader.cancel();
    QThreadPool::globalInstance()->waitForDone();
    QTest::qWait(20);
    EXPECT_TRUE(loader.envelope().isEmpty());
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
    // A file that is gone still starts a drag, but one that carries no URLs.
    const Case cases[] = {
        {"no file", std::nullopt, false, {}},
        {"a readable file", clip, true, {clip}},
        {"a file that is gone", QUrl::fromLocalFile(folder.filePath(QStringLiteral("gone.wav"))), true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        draggable->setFile(c.file, QStringLiteral("Drag into your DAW"));
        EXPECT_EQ(view.toolTip().isEmpty(), !c.file.has_value());

        // Stays empty when no drag started, which differs from a drag with an empty URL list.
        std::optional<QList<QUrl>> dragged;
        // The drag runs its own event loop; this looks at it from inside and ends it.
        QTimer::singleShot(0, &view, [&] {
            if (auto* drag = view.findChild<QDrag*>()) {
                // The URLs are copied out before the cancel, since the drag may not outlast it.
                dragged = drag->mimeData()->urls();
                QDrag::cancel();
            }
        });
        QTest::mousePress(&view, Qt::LeftButton, {}, {20, 20});
        // A move of 40 px is well past Qt's default start distance for a drag.
        QTest::mouseMove(&view, {60, 20});
        QTest::mouseRelease(&view, Qt::LeftButton, {}, {60, 20});
        QApplication::processEvents();
        EXPECT_EQ(dragged.has_value(), c.drags);
        if (dragged) {
            EXPECT_EQ(*dragged, c.carried);
        }
        // A drag left over from this case would be found by findChild in the next one.
        qDeleteAll(view.findChildren<QDrag*>());
    }
    // The drag must leave the source file in its place.
    EXPECT_TRUE(QFileInfo::exists(clip.toLocalFile()));
}

TEST_F(KitWaveforms, ScreenshotsOfALoadedWaveformAndThePlaceholder) {
    Gallery gallery;
    auto* loaded = gallery.add(new WaveformCanvas);
    loaded->setFixedSize(320, 60);
    // This canvas gets no envelope, so it shows the placeholder bars.
    auto* placeholder = gallery.add(new WaveformCanvas);
    placeholder->setFixedSize(320, 60);
    // Four decaying noise hits, like a bar of drums.
    const auto url = writeWav("hits.wav", {[] {
                                  std::vector<float> hits(44'100);
                                  // A fixed seed gives the same noise, and so the same picture, on
                                  // every run.
                                  quint32 state = 12345;
                                  for (size_t i = 0; i < hits.size(); ++i) {
                                      state = state * 1664525u + 1013904223u;
                                      // The upper 24 bits fit a float exactly and are mapped to
                                      // the range from -1 up to, but not including, 1.
                                      const auto noise = float(state >> 8) / float(1 << 24) * 2 - 1;
                                      // The decay restarts every 11,025 samples, a quarter of a
                                      // second, and falls from 0.8 to about 0.015 before the next
                                      // hit.
                                      hits[i] =
                                          0.8f * noise * float(std::exp(-4.0 * double(i % 11'025) / 11'025));
                                  }
                                  return hits;
                              }()});
    loaded->setEnvelope(loadWaveformEnvelope(url, kWaveformBins));
    showWindow(gallery);
    writeScreenshots(gallery, QStringLiteral("kit-waveform-canvas"),
                     [&] { loaded->setColor(StudioPalette::accent.current()); });
}

}  // namespace
}  // namespace velmo::views::kit::test
