// Shared fixture and gestures of the track views' tests.

#include "support/track/MixerViewTestSupport.h"

#include <QApplication>
#include <QTest>
#include <QUuid>
#include <QWindow>

#include <cmath>
#include <numbers>
#include <vector>

namespace velmo::test::track {

// Makes beat-shaped audio clips, runs the playback core over them and sends mouse gestures to the
// track views. A clip is synthesised into a file in the harness's private folder, wrapped with its
// musical context and, if asked, handed to the controller. Playback advances only as far as the
// test pumps the harness, after which a presentation tick and the event loop bring the views up to
// date. Gestures are separate press, move and release steps, so a test can look at the view in the
// middle of a drag.
void writeBeatFile(const QString& path, double frequency, double seconds, double beatSeconds) {
    constexpr double rate = 44100.0;
    std::vector<float> beat(static_cast<std::size_t>(std::llround(seconds * rate)));
    for (std::size_t i = 0; i < beat.size(); ++i) {
        const double time = static_cast<double>(i) / rate;
        const double sinceBeat = std::fmod(time, beatSeconds);
        const double level = 0.3 + 0.7 * std::exp(-sinceBeat * 6.0);
        beat[i] = static_cast<float>(0.5 * level * std::sin(2.0 * std::numbers::pi * frequency * time));
    }
    velmo::test::writeMonoAsStereoFile(path, beat, rate);
}

model::Clip MixerViewTest::makeSineClip(double frequency, qint64 bars, double bpm, qint64 beatsPerBar,
                                        std::optional<QString> assetID) {
    model::MusicContext context;
    context.bpm = bpm;
    context.bars = bars;
    context.beatsPerBar = beatsPerBar;
    // A fresh UUID in the name keeps clips made in the same test from overwriting each other.
    const QString path = harness().privateFolder() + "/korvandel-" +
                         QUuid::createUuid().toString(QUuid::WithoutBraces) + ".wav";
    // One beat lasts 60 / bpm seconds, so 0.5 s at 120 BPM. The envelope starts each beat at 1.0
    // and has sunk to about 0.335 when the next one begins.
    writeBeatFile(path, frequency, context.seconds(), 60.0 / bpm);
    return model::Clip::make(QUrl::fromLocalFile(path), bpm, context, std::move(assetID));
}

model::Clip MixerViewTest::putSineClip(model::TrackID track, double frequency, qint64 bars, double bpm) {
    const model::Clip clip = makeSineClip(frequency, bars, bpm);
    EXPECT_TRUE(controller().applyGeneratedClip(clip, track));
    return clip;
}

void MixerViewTest::restartWithSectionEdits(bool offered) {
    harness_.reset();
    harness_.emplace();
    client().setCapabilities(offered, false);
    // The support flag is read only after the client has logged its capability requests; checked
    // earlier, it could still hold the state from before the answers.
    EXPECT_TRUE(harness().waitFor([&] { return client().capabilityLog().size() == 4; }));
    EXPECT_EQ(controller().supportsStableAudioSectionEdit(), offered);
}

void MixerViewTest::playFor(double seconds) {
    // The toggle would stop a transport that is already running, so repeated calls simply play on.
    if (!controller().isPlaying())
        controller().togglePlayback();
    // Seconds become frames at 44100 per second: 0.5 s pumps 22050.
    harness().pump(static_cast<std::size_t>(seconds * 44100.0));
    controller().presentationTick();
    QApplication::processEvents();
}

namespace {

QPoint inWindow(QWidget& widget, QPoint position) {
    return widget.window()->windowHandle()->mapFromGlobal(widget.mapToGlobal(position));
}

}  // namespace

void pressAt(QWidget& widget, QPoint position) {
    QTest::mousePress(widget.window()->windowHandle(), Qt::LeftButton, {}, inWindow(widget, position));
    QApplication::processEvents();
}

void dragTo(QWidget& widget, QPoint position) {
    QTest::mouseMove(widget.window()->windowHandle(), inWindow(widget, position));
    QApplication::processEvents();
}

void releaseAt(QWidget& widget, QPoint position) {
    QTest::mouseRelease(widget.window()->windowHandle(), Qt::LeftButton, {}, inWindow(widget, position));
    QApplication::processEvents();
}

QColor pixelAt(QWidget& widget, QPoint position) {
    QWidget& window = *widget.window();
    // Grabs the whole window, so that what lies behind a translucent widget is in the pixel, and
    // maps the position to match.
    return grabImage(window).pixelColor(widget.mapTo(&window, position));
}

}  // namespace velmo::test::track
