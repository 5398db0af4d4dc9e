#pragma once

// What the tests of the controller's edit flows share: clips made of sines and loaded straight into a track,
// the rendered output kept from the start of playback, and a measurement of where in it one sine gives way to
// another.

#include <gtest/gtest.h>

#include <QFile>
#include <QSignalSpy>
#include <QUuid>

#include <cmath>

#include "model/GenerationNotifications.h"
#include "platform/ApplicationEvents.h"
#include "support/playback/PlaybackHarness.h"
#include "support/signals.h"

namespace velmo::test {

inline constexpr double kRate = 44100.0;

inline bool fileExists(const QUrl& url) {
    return QFile::exists(url.toLocalFile());
}

inline std::size_t framesOf(double seconds) {
    return static_cast<std::size_t>(std::llround(seconds * kRate));
}

class ControllerFixture : public ::testing::Test {
protected:
    ControllerFixture()
        : succeeded(&platform::ApplicationEvents::instance(), &platform::ApplicationEvents::posted) {}

    playback::MixerController& controller() { return harness.controller(); }
    ScriptedGenerationClient& client() { return harness.client(); }
    model::TrackState track(model::TrackID id) { return controller().session().trackState(id); }
    std::optional<model::AuditionState::Choosing> audition() {
        return controller().session().audition.choosingState();
    }
    std::optional<model::StemSeparationState::Choosing> stems() {
        return controller().stemSeparation().choosingState();
    }

    // A clip of a sine lasting `bars` bars of 4/4 at `bpm`, in the private temporary folder as the gateway
    // client would leave it, put on the track at once (playback stopped) or by the clip application.
    model::Clip makeSineClip(double frequency, qint64 bars,
                             std::optional<QString> assetID = QStringLiteral("asset-a"), double bpm = 120.0) {
        model::MusicContext context;
        context.bpm = bpm;
        context.bars = bars;
        const QString path = harness.privateFolder() + "/korvandel-" +
                             QUuid::createUuid().toString(QUuid::WithoutBraces) + ".wav";
        writeSineFile(path, frequency, context.seconds());
        return model::Clip::make(QUrl::fromLocalFile(path), bpm, context, std::move(assetID));
    }
    model::Clip putSineClip(model::TrackID id, double frequency, qint64 bars,
                            std::optional<QString> assetID = QStringLiteral("asset-a")) {
        const model::Clip clip = makeSineClip(frequency, bars, std::move(assetID));
        EXPECT_TRUE(controller().applyGeneratedClip(clip, id));
        return clip;
    }
    void setTrim(model::TrackID id, model::Trim trim) {
        controller().updateTrack(id, [&](model::TrackState& state) { state.clip->trim = trim; });
    }

    // Playback from the loop start; `heard` keeps the left channel from its first frame.
    void startPlaying() {
        ASSERT_FALSE(controller().isPlaying());
        controller().togglePlayback();
        heard.clear();
    }
    void play(double seconds) {
        const auto block = harness.pump(framesOf(seconds));
        heard.insert(heard.end(), block.begin(), block.end());
    }
    // Plays until `seconds` after the start of playback, then runs a presentation tick.
    void playUntil(double seconds) {
        const std::size_t target = framesOf(seconds);
        if (target > heard.size()) {
            play(static_cast<double>(target - heard.size()) / kRate);
        }
        controller().presentationTick();
    }

    // Amplitude of `frequency` over [from, to) seconds of what was heard.
    double levelOf(double frequency, double from, double to) const {
        const std::size_t begin = framesOf(from);
        const std::size_t end = std::min(framesOf(to), heard.size());
        if (begin >= end) {
            return 0.0;
        }
        return goertzel_amplitude(heard.data() + begin, end - begin, frequency, kRate);
    }
    // Whether `frequency` is what sounds over [from, to): it is well above `other` there.
    bool sounds(double frequency, double other, double from, double to) const {
        return levelOf(frequency, from, to) > 0.05 &&
               levelOf(frequency, from, to) > 10.0 * levelOf(other, from, to);
    }
    // Where, after `from` seconds, `next` first outweighs `previous`: the centre of the first 512-frame
    // window in which it does, in seconds; negative when it never does.
    double handoverSecond(double previous, double next, double from) const {
        constexpr std::size_t window = 512;
        for (std::size_t start = framesOf(from); start + window <= heard.size(); start += 32) {
            const double a = goertzel_amplitude(heard.data() + start, window, previous, kRate);
            const double b = goertzel_amplitude(heard.data() + start, window, next, kRate);
            if (b > a) {
                return static_cast<double>(start + window / 2) / kRate;
            }
        }
        return -1.0;
    }

    // Tears the controller down and checks that it took every file it owned with it.
    void expectTeardownLeavesNoFiles() {
        harness.destroyController();
        QCoreApplication::processEvents();
        EXPECT_TRUE(harness.temporaryFiles().isEmpty());
    }

    PlaybackHarness harness;
    QSignalSpy succeeded;
    std::vector<float> heard;
};

}  // namespace velmo::test
