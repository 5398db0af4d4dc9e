#pragma once

// What the standard presentation's tests share: a controller on the playback harness inside the screen-test
// fixture, and sine clips put straight onto a track.

#include "support/screens/ScreenTestSupport.h"

#include "model/Clip.h"
#include "support/playback/PlaybackHarness.h"
#include "views/kit/StudioPalette.h"

#include <QTest>
#include <QUuid>

namespace velmo::views::standard::test {

class MixerScreenTest : public velmo::test::screens::ScreenTest {
protected:
    playback::MixerController& controller() { return harness.controller(); }
    model::TrackState track(model::TrackID id) { return controller().session().trackState(id); }

    // A clip of `bars` bars of 4/4 at `bpm`, trimmed to [start, end), put on the track at once.
    model::Clip putSineClip(model::TrackID id, qint64 bars, double bpm = 120.0,
                            model::Trim trim = {0.0, 1.0}) {
        model::MusicContext context;
        context.bpm = bpm;
        context.bars = bars;
        const auto path = harness.privateFolder() + "/korvandel-" +
                          QUuid::createUuid().toString(QUuid::WithoutBraces) + ".wav";
        velmo::test::writeSineFile(path, 440.0, context.seconds());
        const auto clip =
            model::Clip::make(QUrl::fromLocalFile(path), bpm, context, QStringLiteral("asset-a"));
        EXPECT_TRUE(controller().applyGeneratedClip(clip, id));
        controller().updateTrack(id, [&](model::TrackState& state) { state.clip->trim = trim; });
        return *track(id).clip;
    }

    velmo::test::PlaybackHarness harness;
};

}  // namespace velmo::views::standard::test

namespace velmo::views::standard::test {

// The parts of a controller that a MixerView can own: a scripted gateway, a manual output the test pumps
// block by block on a manual clock, and a stand-alone transport. The parts outlive the view.
class OwnedControllerParts {
public:
    OwnedControllerParts()
        : client_(std::make_shared<velmo::test::ScriptedGenerationClient>(folder_.path())) {}

    std::unique_ptr<playback::MixerController> makeController() {
        auto output = std::make_unique<velmo::test::ManualAudioOutput>(44100.0);
        output_ = output.get();
        auto engine =
            std::make_unique<playback::VelmoMixerEngine>(transportSync_, 44100.0, std::move(output), clock_);
        return std::make_unique<playback::MixerController>(client_, std::move(engine), transportSync_);
    }

    velmo::test::ScriptedGenerationClient& client() { return *client_; }

    // Renders `frames` through the output as a device would, moving the clock along.
    void pump(std::size_t frames) {
        constexpr std::uint32_t block = 512;
        for (std::size_t done = 0; done < frames; done += block) {
            output_->render(block, clock_.now());
            clock_.advance(static_cast<std::uint64_t>(block * 1e9 / 44100.0));
        }
    }

private:
    QTemporaryDir folder_;
    playback::NoTransportSync transportSync_;
    velmo::test::ManualHostClock clock_;
    velmo::test::ManualAudioOutput* output_ = nullptr;
    std::shared_ptr<velmo::test::ScriptedGenerationClient> client_;
};

// Runs the event loop until the condition holds (at most a few seconds).
template <typename Condition>
bool waitFor(Condition condition, int timeoutMs = 5000) {
    return QTest::qWaitFor(condition, timeoutMs);
}

}  // namespace velmo::views::standard::test
