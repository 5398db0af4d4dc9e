#pragma once

// What the track views' tests share: the screens' fixture with the playback core on a real engine beside
// it, clips of sines written where the controller keeps its files, and pointer gestures delivered through the
// window system (presses, moves with the button held, releases), as a user's mouse would.

#include "support/screens/ScreenTestSupport.h"

#include "model/Clip.h"
#include "support/playback/PlaybackHarness.h"

#include <QPoint>
#include <QWidget>

namespace velmo::test::track {

using velmo::test::screens::clickThroughWindow;
using velmo::test::screens::colorsClose;
using velmo::test::screens::composite;
using velmo::test::screens::Gallery;
using velmo::test::screens::grabImage;
using velmo::test::screens::movePointer;
using velmo::test::screens::showWindow;
using velmo::test::screens::windowCursor;
using velmo::test::screens::writeScreenshots;

class MixerViewTest : public velmo::test::screens::ScreenTest {
protected:
    MixerViewTest() { harness_.emplace(); }

    velmo::test::PlaybackHarness& harness() { return *harness_; }
    playback::MixerController& controller() { return harness_->controller(); }
    velmo::test::ScriptedGenerationClient& client() { return harness_->client(); }
    // Starts over with a controller whose gateway offers section edits with stable-audio-3 or not (the
    // controller asks once, when it is made).
    void restartWithSectionEdits(bool offered);

    // A clip lasting `bars` bars of `beatsPerBar` at `bpm`, in the controller's temporary folder: a sine of
    // `frequency` that swells on every beat and falls back to 0.3 of its peak, so its waveform reads as
    // music.
    model::Clip makeSineClip(double frequency, qint64 bars, double bpm = 120.0, qint64 beatsPerBar = 4,
                             std::optional<QString> assetID = QStringLiteral("asset-a"));
    // The same clip on `track` (loaded at once while stopped).
    model::Clip putSineClip(model::TrackID track, double frequency, qint64 bars, double bpm = 120.0);
    // Starts playback and plays `seconds` of it, then runs a presentation tick so the playheads publish.
    void playFor(double seconds);

private:
    std::optional<velmo::test::PlaybackHarness> harness_;
};

// Writes a stereo float WAV of `seconds`: a sine of `frequency` that swells on every beat of `beatSeconds`
// and falls back to 0.3 of its peak, so its waveform reads as music.
void writeBeatFile(const QString& path, double frequency, double seconds, double beatSeconds);

// A left-button drag through the window: press at `from`, moves along `path`, release at the last point.
void pressAt(QWidget& widget, QPoint position);
void dragTo(QWidget& widget, QPoint position);
void releaseAt(QWidget& widget, QPoint position);

// A pixel of `widget` as its window shows it (over everything behind it), at device pixel ratio 1.
QColor pixelAt(QWidget& widget, QPoint position);

}  // namespace velmo::test::track
