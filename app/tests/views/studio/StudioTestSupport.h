#pragma once

// What the studio card's tests share: a pause clock stepped by hand, the playback core on a real engine with
// a scripted gateway (PlaybackHarness), sine clips put straight onto tracks, and levels measured in the
// rendered output.

#include "support/screens/ScreenTestSupport.h"

#include "support/playback/PlaybackHarness.h"
#include "support/signals.h"
#include "views/kit/StudioPalette.h"
#include "views/studio/PauseClock.h"

#include <QMap>

#include <memory>

namespace velmo::views::studio::test {

using velmo::test::goertzel_amplitude;
using velmo::test::screens::clickThroughWindow;
using velmo::test::screens::colorsClose;
using velmo::test::screens::grabImage;
using velmo::test::screens::showWindow;
using velmo::test::screens::writeScreenshots;

// Time moves only through advance(); due waits run in the order of their due times.
class ManualPauseClock final : public PauseClock {
public:
    WaitID wait(std::chrono::milliseconds delay, QObject* context, std::function<void()> elapsed) override;
    void cancel(WaitID id) override;
    std::chrono::milliseconds now() const override { return now_; }
    void advance(std::chrono::milliseconds step);
    // Waits not yet due and not cancelled.
    int pendingWaits() const;

private:
    struct Wait {
        std::chrono::milliseconds due;
        QPointer<QObject> context;
        std::function<void()> elapsed;
    };
    std::chrono::milliseconds now_{0};
    WaitID lastID_ = 0;
    QMap<WaitID, Wait> waits_;
};

class StudioTest : public velmo::test::screens::ScreenTest {
public:
    static constexpr double kRate = 44100.0;

    playback::MixerController& controller() { return harness.controller(); }
    model::TrackState track(model::TrackID id) { return controller().session().trackState(id); }

    // A clip of a sine lasting `bars` bars of 4/4 at `bpm`, installed on the track at once (playback
    // stopped).
    model::Clip putSineClip(model::TrackID id, double frequency, qint64 bars,
                            std::optional<QString> assetID = QStringLiteral("asset-a"), double bpm = 120.0);
    // Writes one field of the track's entry as the views do.
    void change(model::TrackID id, const std::function<void(model::TrackState&)>& write) {
        controller().updateTrack(id, write);
    }

    // Levels are measured over windows of this many frames, at frequencies that fill them with whole periods,
    // so one loop's tone does not leak into another's measurement.
    static constexpr std::size_t kWindow = 8192;
    static constexpr double binFrequency(int bin) { return bin * kRate / kWindow; }
    // Amplitude of `frequency` in the left channel of the next measurement window rendered.
    double renderedLevel(double frequency);

protected:
    velmo::test::PlaybackHarness harness;
    ManualPauseClock pauseClock;
};

}  // namespace velmo::views::studio::test
