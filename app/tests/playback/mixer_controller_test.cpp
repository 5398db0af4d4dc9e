// The controller core on a real engine: the road of one request from Generate to sound, clip swaps on the
// swap point, track settings and tempo rules, and the presentation tick.

#include <gtest/gtest.h>

#include <QFile>
#include <QSignalSpy>

#include "binding/EngineEffectSlots.h"
#include "model/GenerationNotifications.h"
#include "platform/ApplicationEvents.h"
#include "support/playback/PlaybackHarness.h"
#include "support/signals.h"

namespace velmo::test {
namespace {

// Frames per second. pump() is given a number of frames, so n * kRate renders n seconds.
constexpr double kRate = 44100.0;

bool fileExists(const QUrl& url) {
    return QFile::exists(url.toLocalFile());
}

// The usual path is to prepare a track, choose the client's answer, generate and wait, start
// playback, pump audio and tick. Playback advances by pumping, not by waiting, so the tests decide
// exactly where in the loop they are. They call presentationTick() by hand before reading what a
// rendered swap did to the session.
class MixerControllerTest : public ::testing::Test {
protected:
    playback::MixerController& controller() { return harness.controller(); }
    // Returns a copy of the state, so it has to be called again after each step to see changes.
    model::TrackState track(model::TrackID id) { return controller().session().trackState(id); }

    // A drums prompt and two-bar loops: four seconds at 120 BPM.
    void prepareDrums() {
        // The prompt is required: canGenerate() refuses a track whose prompt is empty or blank.
        controller().updateTrack(model::TrackID::drums,
                                 [](model::TrackState& state) { state.prompt = "tight drums"; });
        controller().setLoopBars(2, model::TrackID::drums);
    }

    // Waits through generating and queued until the request has ended in one of three ways. Idle
    // is also the resting state, so the wait means something only because generateClip() has left
    // idle by the time it returns. A failed ASSERT here leaves only this helper, and the calling
    // test runs on.
    void generateAndWait(model::TrackID id) {
        controller().generateClip(id);
        ASSERT_TRUE(harness.waitFor([&] {
            const auto kind = track(id).status.kind();
            return kind == model::GenerationStatus::Case::idle ||
                   kind == model::GenerationStatus::Case::pendingSwap ||
                   kind == model::GenerationStatus::Case::failed;
        }));
    }

    PlaybackHarness harness;
};

TEST_F(MixerControllerTest, GenerateThenPlayIsHeard) {
    prepareDrums();
    harness.client().succeedWithSine(440.0);
    // ApplicationEvents is one instance shared by the whole process; the spy counts only what is
    // posted from here on, so it must exist before generating.
    QSignalSpy posted(&platform::ApplicationEvents::instance(), &platform::ApplicationEvents::posted);
    std::vector<model::GenerationStatus::Case> statuses;
    QObject::connect(&controller(), &playback::MixerController::sessionChanged,
                     [&](const model::MixerSession& session) {
                         const auto kind = session.trackState(model::TrackID::drums).status.kind();
                         // Repeats in a row are dropped, so the list holds changes of status
                         // however often the signal is emitted.
                         if (statuses.empty() || statuses.back() != kind) {
                             statuses.push_back(kind);
                         }
                     });

    generateAndWait(model::TrackID::drums);
    ASSERT_TRUE(track(model::TrackID::drums).clip.has_value());
    EXPECT_EQ(track(model::TrackID::drums).status, model::GenerationStatus::idle());
    ASSERT_EQ(posted.count(), 1);
    EXPECT_EQ(posted.at(0).at(0).toString(), model::generationSucceededNotification());
    // Generating appears twice: once before the request is reported as queued, and again when it
    // leaves the queue.
    EXPECT_EQ(statuses, (std::vector<model::GenerationStatus::Case>{
                            model::GenerationStatus::Case::generating, model::GenerationStatus::Case::queued,
                            model::GenerationStatus::Case::generating, model::GenerationStatus::Case::idle}));
    const auto& request = harness.client().requests().at(0);
    EXPECT_EQ(request.music.bars, 2);
    EXPECT_EQ(request.prompt, "tight drums");

    controller().togglePlayback();
    EXPECT_TRUE(controller().isPlaying());
    const auto heard = harness.pump(static_cast<std::size_t>(kRate));
    // Leaves out the first 4096 samples, about 93 ms, so that the start of playback does not
    // disturb the measurements.
    const std::vector<float> tail(heard.begin() + 4096, heard.end());
    // The amplitude shows that the tone is there at all; the zero crossings show that it plays at
    // its own pitch, so at the right speed.
    EXPECT_GT(goertzel_amplitude(tail, 440.0, kRate), 0.01);
    EXPECT_NEAR(zero_crossing_frequency(tail, kRate), 440.0, 2.0);
}

TEST_F(MixerControllerTest, ANewClipWhilePlayingWaitsForTheSwapPointThenReplacesTheOld) {
    prepareDrums();
    harness.client().succeedWithSine(440.0);
    generateAndWait(model::TrackID::drums);
    const model::Clip first = *track(model::TrackID::drums).clip;
    controller().togglePlayback();
    harness.pump(kRate);

    harness.client().succeedWithSine(660.0);
    generateAndWait(model::TrackID::drums);
    // The new clip is held among the pending swaps while the track still shows the old one, and
    // the track counts as busy until the swap is done.
    EXPECT_EQ(track(model::TrackID::drums).status, model::GenerationStatus::pendingSwap());
    EXPECT_EQ(track(model::TrackID::drums).clip, first);
    EXPECT_TRUE(controller().isBusy(model::TrackID::drums));
    ASSERT_EQ(controller().pendingSwaps().size(), 1);

    // A two-bar loop swaps at its wrap: four seconds after the start.
    const auto beforeWrap = harness.pump(static_cast<std::size_t>(2.5 * kRate));
    // A tick before the wrap must commit nothing.
    controller().presentationTick();
    EXPECT_EQ(track(model::TrackID::drums).clip, first);
    EXPECT_NEAR(zero_crossing_frequency(beforeWrap, kRate), 440.0, 2.0);

    const auto afterWrap = harness.pump(static_cast<std::size_t>(1.0 * kRate));
    // This tick brings the rendered swap into the session: the track takes the new clip, the old
    // clip's file is deleted and nothing stays pending.
    controller().presentationTick();
    ASSERT_TRUE(track(model::TrackID::drums).clip.has_value());
    EXPECT_NE(track(model::TrackID::drums).clip->fileURL, first.fileURL);
    EXPECT_EQ(track(model::TrackID::drums).status, model::GenerationStatus::idle());
    EXPECT_FALSE(fileExists(first.fileURL));
    EXPECT_TRUE(controller().pendingSwaps().isEmpty());
    // The last quarter of a second, from 4.25 to 4.5 s, lies clear of the wrap, so only the new
    // tone should be in it.
    const std::vector<float> newLoop(afterWrap.end() - 11025, afterWrap.end());
    EXPECT_NEAR(zero_crossing_frequency(newLoop, kRate), 660.0, 3.0);
}

TEST_F(MixerControllerTest, ASwappedInClipPlaysItsOwnLoopRegionNotThePreviousClips) {
    prepareDrums();
    harness.client().succeedWithSine(440.0);
    generateAndWait(model::TrackID::drums);
    controller().setTrim(model::TrackID::drums, 0.0, 0.5);  // the first clip loops its first bar only
    controller().togglePlayback();
    harness.pump(kRate);

    harness.client().succeedWithSine(660.0);  // a new two-bar clip, whole
    generateAndWait(model::TrackID::drums);
    // Half of the four-second clip wraps at 2 s. With the second pumped before, this ends at 2.2
    // s.
    harness.pump(static_cast<std::size_t>(1.2 * kRate));  // past the one-bar loop's wrap: the swap lands
    controller().presentationTick();
    ASSERT_EQ(track(model::TrackID::drums).status, model::GenerationStatus::idle());

    double furthest = 0.0;
    // Twenty blocks of 0.2 s make four seconds, one full pass of the new clip, read in steps of a
    // twentieth of its length. If the old trim were still in force, the position would not get
    // beyond about 0.5.
    for (int block = 0; block < 20; ++block) {
        harness.pump(static_cast<std::size_t>(0.2 * kRate));
        furthest = std::max(
            furthest, static_cast<double>(velmo_engine_loop_get_position(harness.engine().engine(), 0)));
    }
    EXPECT_GT(furthest, 0.9);  // the whole new clip plays, not its first half
}

TEST_F(MixerControllerTest, StoppingCommitsPendingSwapsAtOnce) {
    prepareDrums();
    harness.client().succeedWithSine(440.0);
    generateAndWait(model::TrackID::drums);
    const model::Clip first = *track(model::TrackID::drums).clip;
    controller().togglePlayback();
    harness.pump(kRate / 2);
    harness.client().succeedWithSine(550.0);
    generateAndWait(model::TrackID::drums);
    ASSERT_EQ(track(model::TrackID::drums).status, model::GenerationStatus::pendingSwap());

    // Only half a second of the four has been pumped, so no wrap can have done the swap. Stopping
    // commits it by itself, without a tick.
    controller().togglePlayback();
    EXPECT_FALSE(controller().isPlaying());
    EXPECT_TRUE(controller().pendingSwaps().isEmpty());
    EXPECT_EQ(track(model::TrackID::drums).status, model::GenerationStatus::idle());
    EXPECT_NE(track(model::TrackID::drums).clip->fileURL, first.fileURL);
    EXPECT_FALSE(fileExists(first.fileURL));
}

TEST_F(MixerControllerTest, AFailedGenerationShowsOnTheTrackAndKeepsTheClip) {
    prepareDrums();
    harness.client().failWith(gateway::RequestFailure::timedOut());
    QSignalSpy posted(&platform::ApplicationEvents::instance(), &platform::ApplicationEvents::posted);
    generateAndWait(model::TrackID::drums);
    EXPECT_EQ(track(model::TrackID::drums).status.kind(), model::GenerationStatus::Case::failed);
    // The track shows the failure's own description, unchanged.
    EXPECT_EQ(track(model::TrackID::drums).status.message(),
              gateway::RequestFailure::timedOut().description());
    // The track had no clip before and gets none. No event is posted for a failure, and the track
    // is free for another try.
    EXPECT_FALSE(track(model::TrackID::drums).clip.has_value());
    EXPECT_EQ(posted.count(), 0);
    EXPECT_FALSE(controller().isBusy(model::TrackID::drums));
}

TEST_F(MixerControllerTest, AnUnreadableClipFailsWithItsMessageAndIsDeleted) {
    const QString path = harness.folder() + "/broken.wav";
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not audio at all");
    file.close();
    model::MusicContext context;
    context.bars = 2;
    const model::Clip clip = model::Clip::make(QUrl::fromLocalFile(path), 120.0, context);
    // Called directly, without a generation request. The controller takes over the clip's file
    // along with the clip, so when loading fails it also has to delete the file.
    EXPECT_FALSE(controller().applyGeneratedClip(clip, model::TrackID::bass));
    EXPECT_EQ(track(model::TrackID::bass).status,
              model::GenerationStatus::failed(QString::fromUtf8("Couldn\u2019t load the generated audio.")));
    EXPECT_FALSE(QFile::exists(path));
}

TEST_F(MixerControllerTest, ClearingATrackDeletesItsFilesAndSilencesIt) {
    prepareDrums();
    harness.client().succeedWithSine(440.0);
    generateAndWait(model::TrackID::drums);
    // Copied before clearing, because the file's URL is needed after the track has let go of the
    // clip.
    const model::Clip clip = *track(model::TrackID::drums).clip;
    controller().togglePlayback();
    controller().clearTrack(model::TrackID::drums);
    EXPECT_FALSE(track(model::TrackID::drums).clip.has_value());
    EXPECT_FALSE(fileExists(clip.fileURL));
    // The peak is taken from the very first sample after clearing, so the loop must be gone at
    // once, with no tail left to fade out.
    const auto heard = harness.pump(kRate / 2);
    EXPECT_LT(peak(heard), 1e-4);
}

TEST_F(MixerControllerTest, GoingAwayDeletesTheTracksClipsAndAClipWaitingForItsSwap) {
    prepareDrums();
    harness.client().succeedWithSine(440.0);
    generateAndWait(model::TrackID::drums);
    controller().updateTrack(model::TrackID::bass, [](model::TrackState& state) { state.prompt = "bass"; });
    controller().setLoopBars(2, model::TrackID::bass);
    harness.client().succeedWithSine(110.0);
    generateAndWait(model::TrackID::bass);
    controller().togglePlayback();
    harness.pump(kRate / 2);
    harness.client().succeedWithSine(660.0);
    generateAndWait(model::TrackID::drums);
    ASSERT_EQ(controller().pendingSwaps().size(), 1);
    // The three files are the drums clip in use, the bass clip, and the second drums clip, which
    // still waits for its swap and belongs to no track yet.
    ASSERT_EQ(harness.temporaryFiles().size(), 3);

    // The controller is gone after this, so only the harness may be asked from here on.
    harness.destroyController();
    EXPECT_TRUE(harness.temporaryFiles().isEmpty());
}

TEST_F(MixerControllerTest, SwapPointCountsFollowTheClipsBars) {
    // One swap point for every two bars, and never fewer than one: eight bars give four, while a
    // single bar still gives one.
    const std::pair<qint64, int> cases[] = {{1, 1}, {2, 1}, {4, 2}, {8, 4}};
    for (const auto& [bars, points] : cases) {
        model::MusicContext context;
        context.bars = bars;
        EXPECT_EQ(playback::MixerController::swapPointCount(model::Clip::make(QUrl(), 120.0, context)),
                  points)
            << bars;
    }
}

TEST_F(MixerControllerTest, TempoSteppersFollowLinkClipsAndBounds) {
    struct Case {
        double bpm;
        bool decrease;
        bool increase;
    };
    // Both bounds, 40 and 240, are themselves allowed tempos; only the step beyond them is
    // refused. At 40.5 a decrease is still offered, although just half a BPM is left.
    for (const Case& c : {Case{120.0, true, true}, Case{40.0, false, true}, Case{240.0, true, false},
                          Case{40.5, true, true}}) {
        controller().setBPM(c.bpm);
        EXPECT_EQ(controller().canDecreaseBPM(), c.decrease) << c.bpm;
        EXPECT_EQ(controller().canIncreaseBPM(), c.increase) << c.bpm;
    }
    controller().setBPM(120.0);
    prepareDrums();
    harness.client().succeedWithSine(440.0);
    generateAndWait(model::TrackID::drums);
    // The tempo is in mid-range again, so it is the clip that locks both steppers: its audio was
    // generated for one tempo.
    EXPECT_FALSE(controller().canDecreaseBPM());
    EXPECT_FALSE(controller().canIncreaseBPM());
}

TEST_F(MixerControllerTest, LoopBarsArePickedToLastThreeToThirtySeconds) {
    struct Case {
        double bpm;
        qint64 wanted;
        qint64 stored;
    };
    // A 4/4 bar lasts 240 / bpm seconds. One bar at 120 lasts 2 s, which is too short, and becomes
    // eight (16 s). Eight at 40 would last 48 s and become four (24 s). Two at 240 last 2 s and
    // become eight (8 s). The replacement is not simply the nearest count that fits, since two
    // bars would do in the first case.
    for (const Case& c : {Case{120.0, 1, 8}, Case{120.0, 2, 2}, Case{40.0, 8, 4}, Case{240.0, 2, 8}}) {
        controller().setBPM(c.bpm);
        controller().setLoopBars(c.wanted, model::TrackID::bass);
        EXPECT_EQ(track(model::TrackID::bass).loopBars, c.stored) << c.bpm << " " << c.wanted;
    }
    controller().setBPM(120.0);
    // Eight bars at 120 last 16 s and are kept, so it is the tempo change that has to check the
    // stored count again.
    controller().setLoopBars(8, model::TrackID::bass);
    controller().setBPM(40.0);  // 8 bars would last 48 s: moved to 4
    EXPECT_EQ(track(model::TrackID::bass).loopBars, 4);
}

TEST_F(MixerControllerTest, GenerateIsOfferedOnlyWithAPromptInTempoWhenNotBusy) {
    EXPECT_FALSE(controller().canGenerate(model::TrackID::melody));
    // Spaces and line breaks do not count as a prompt.
    controller().updateTrack(model::TrackID::melody, [](model::TrackState& state) { state.prompt = " \n "; });
    EXPECT_FALSE(controller().canGenerate(model::TrackID::melody));
    controller().updateTrack(model::TrackID::melody, [](model::TrackState& state) { state.prompt = "keys"; });
    // The bounds are inclusive. The tempo is not clamped when it is set: if 39.5 were raised to
    // 40, generating would be allowed.
    for (const auto& [bpm, allowed] : {std::pair{40.0, true}, {240.0, true}, {39.5, false}, {240.5, false}}) {
        controller().setBPM(bpm);
        EXPECT_EQ(controller().canGenerate(model::TrackID::melody), allowed) << bpm;
    }
}

TEST_F(MixerControllerTest, LabelsNameTracksAndShapeThePrompt) {
    EXPECT_EQ(controller().displayName(model::TrackID::texture), "Track 4");
    // White space around a label is removed, the line break included.
    controller().setInstrumentLabel(QString("  Rhodes \n"), model::TrackID::texture);
    EXPECT_EQ(controller().displayName(model::TrackID::texture), "Rhodes");
    // A label of nothing but spaces counts as none, so it clears the earlier one and the numbered
    // name returns.
    controller().setInstrumentLabel(QString("   "), model::TrackID::texture);
    EXPECT_EQ(controller().displayName(model::TrackID::texture), "Track 4");
}

TEST_F(MixerControllerTest, TrimsSnapToSixteenthsOfTheClip) {
    prepareDrums();
    harness.client().succeedWithSine(440.0);
    generateAndWait(model::TrackID::drums);
    // A two-bar 4/4 clip has 32 sixteenths.
    controller().setTrim(model::TrackID::drums, 0.26, 0.74);
    const model::Trim trim = track(model::TrackID::drums).clip->trim;
    // 0.26 * 32 is 8.32 and goes down to 8; 0.74 * 32 is 23.68 and goes up to 24. Both edges move
    // to the nearest sixteenth, not always inwards or outwards.
    EXPECT_DOUBLE_EQ(trim.start, 8.0 / 32.0);
    EXPECT_DOUBLE_EQ(trim.end, 24.0 / 32.0);
}

TEST_F(MixerControllerTest, TheTickPublishesOnlyChangesAndRunsOnlyWhilePlaying) {
    QSignalSpy snapshots(&controller().playbackPresentation(),
                         &playback::MixerPlaybackPresentation::snapshotChanged);
    controller().presentationTick();
    controller().presentationTick();
    EXPECT_EQ(snapshots.count(), 0);  // stopped, no Link: the empty snapshot is already published
    EXPECT_FALSE(controller().hasPresentationTimer());

    prepareDrums();
    harness.client().succeedWithSine(440.0);
    generateAndWait(model::TrackID::drums);
    controller().togglePlayback();
    EXPECT_TRUE(controller().hasPresentationTimer());
    harness.pump(4096);
    controller().presentationTick();
    ASSERT_GE(snapshots.count(), 1);
    // The default of -1 makes a missing playhead fail the check below instead of passing for a
    // loop at its start.
    const double playhead =
        controller().playbackPresentation().snapshot().playheads.value(model::TrackID::drums, -1.0);
    EXPECT_GT(playhead, 0.0);
    // 4096 frames are about 0.093 s of a four-second loop, so the playhead should be near 0.023.
    EXPECT_LT(playhead, 0.05);
    // Starting may publish more than one snapshot, so the count so far is the baseline for the
    // next check.
    const int published = snapshots.count();
    controller().presentationTick();  // nothing rendered since: nothing new to publish
    EXPECT_EQ(snapshots.count(), published);

    controller().togglePlayback();
    EXPECT_FALSE(controller().hasPresentationTimer());
    // Stopping empties the published snapshot itself; with the timer gone, no later tick would do
    // it.
    EXPECT_TRUE(controller().playbackPresentation().snapshot().playheads.isEmpty());
}

TEST(TrackEffects, EnabledAndNeutralRowsMapOntoTheEngineSlots) {
    struct Case {
        model::EffectKind kind;
        std::uint32_t engineId;
        // Pairs of parameter number and value. Vectors compare in order, so the order of the pairs
        // is checked too, as in the reverb row, where 2 comes before 1.
        std::vector<binding::EffectParameter> enabled;
        std::vector<binding::EffectParameter> neutral;
    };
    // The enabled values come from the settings 0.5, 0.5 and 0.25. The last of these goes to the
    // parameter that is 0 when neutral: number 2 for saturation and delay, number 1 for reverb.
    // The low pass does not use it, so its neutral row has to set both of its parameters.
    const Case cases[] = {
        {model::EffectKind::lowPass, 0, {{0, 10010.0f}, {1, 0.475f}}, {{0, 20000.0f}, {1, 0.0f}}},
        {model::EffectKind::saturation, 2, {{0, 0.5f}, {2, 0.25f}}, {{2, 0.0f}}},
        {model::EffectKind::delay, 1, {{0, 4.0f}, {1, 0.475f}, {2, 0.25f}}, {{2, 0.0f}}},
        {model::EffectKind::reverb, 6, {{0, 0.5f}, {2, 0.5f}, {1, 0.25f}}, {{1, 0.0f}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(binding::engineEffectId(c.kind), c.engineId);
        EXPECT_EQ(binding::effectParameters(c.kind, 0.5, 0.5, 0.25), c.enabled);
        EXPECT_EQ(binding::neutralEffectParameters(c.kind), c.neutral);
        // A disabled effect is sent its neutral values, whatever its settings are.
        EXPECT_EQ(binding::slotParameters(model::ChannelEffect{c.kind, false, 0.5, 0.5, 0.25}), c.neutral);
    }
    // The delay's first parameter is eight times the setting: 0.5 gives 4 and 0.99 gives 7.92,
    // with no rounding to whole numbers.
    EXPECT_EQ(binding::effectParameters(model::EffectKind::delay, 0.99, 0, 0).front().second, 7.92f);
}

TEST_F(MixerControllerTest, BypassShowsEffectsDisabledButKeepsTheirSettings) {
    controller().updateEffect(model::ChannelEffect{model::EffectKind::reverb, true, 0.3, 0.6, 0.9},
                              model::TrackID::bass);
    controller().setEffectsBypassed(true, model::TrackID::bass);
    // Index 3 is the reverb's row. effectsForTrack() answers with the bypass applied, while
    // effects() holds the stored settings, so lifting the bypass has nothing to restore.
    EXPECT_FALSE(controller().effectsForTrack(model::TrackID::bass)[3].enabled);
    EXPECT_TRUE(controller().effects().value(model::TrackID::bass)[3].enabled);
    controller().setEffectsBypassed(false, model::TrackID::bass);
    EXPECT_TRUE(controller().effectsForTrack(model::TrackID::bass)[3].enabled);
}

}  // namespace
}  // namespace velmo::test
