// Stem separation and stem audition on a real engine: the chooser, each stem heard from its swap point, keep
// and cancel, failures, and results that belong to an earlier chooser.

#include <QFileInfo>
#include <QRegularExpression>

#include "support/playback/ControllerFixture.h"

namespace velmo::test {
namespace {

// Each test puts sine clips on tracks, opens the chooser, scripts the gateway client's next
// answer, starts a separation, and then keeps or cancels. The chooser's state is read through
// stems(), which is empty while no chooser is open; otherwise it holds the track, the original
// clip, the four slots and which stem is active or queued. Every clip and stem has its own pitch,
// so tone levels in the engine's output tell which one is playing and when it took over. The files
// on disk and the controller's list of temporary URLs show who owns each stem. An answer has to be
// scripted before the separation that should receive it.
constexpr model::TrackID kDrums = model::TrackID::drums;

class StemsTest : public ControllerFixture {
protected:
    // Remembers the answer count first, so the wait ends on this separation's answer and not on an
    // earlier one. Failures count as answers too. A failed ASSERT_TRUE leaves only this helper;
    // the test that called it goes on.
    void separate(model::StemPart stem) {
        const int before = client().stemAnswersGiven();
        controller().startStemSeparation(stem);
        ASSERT_TRUE(harness.waitFor([&] { return client().stemAnswersGiven() > before; }));
        // Runs what is still posted to this thread, so a result that travels through the event
        // loop has reached its slot before the caller looks.
        QCoreApplication::processEvents();
    }
    // Needs an open chooser, since value() has nothing to return without one. The local copy keeps
    // the slots alive while the loop walks over them.
    model::StemSlotPhase phaseOf(model::StemPart stem) {
        const auto state = stems();
        for (const model::StemSlot& slot : state.value().stemSlots) {
            if (slot.stem == stem) {
                return slot.phase;
            }
        }
        // A missing slot reads as a failure with its own text, so it can't pass for idle or ready
        // in a comparison.
        return model::StemSlotPhase::failed("no slot");
    }
    // Falls back to a default clip when the phase carries none. It goes through phaseOf, so tests
    // copy the stem before keepStem or cancelStemAudition closes the chooser.
    model::Clip stemClip(model::StemPart stem) { return phaseOf(stem).clip().value_or(model::Clip{}); }
};

TEST_F(StemsTest, TheChooserOpensWithFourIdleSlotsOnlyForAClipTheGatewayHolds) {
    // Two refusals come first: a track with no clip, then a clip whose asset ID is nullopt, which
    // the gateway could not look up.
    controller().openStemSeparation(kDrums);
    EXPECT_FALSE(stems().has_value());
    putSineClip(kDrums, 440.0, 2, std::nullopt);
    controller().openStemSeparation(kDrums);
    EXPECT_FALSE(stems().has_value());

    const model::Clip clip = putSineClip(model::TrackID::bass, 220.0, 2);
    // Attached only after the refused attempts, so the count of one belongs to the successful open
    // alone.
    QSignalSpy published(&controller(), &playback::MixerController::stemSeparationChanged);
    controller().openStemSeparation(model::TrackID::bass);
    ASSERT_TRUE(stems().has_value());
    EXPECT_EQ(published.count(), 1);
    EXPECT_EQ(stems()->track, model::TrackID::bass);
    EXPECT_EQ(stems()->original, clip);
    EXPECT_FALSE(stems()->active || stems()->queued);
    const QList<model::StemSlot> expected{{model::StemPart::drums, model::StemSlotPhase::idle()},
                                          {model::StemPart::bass, model::StemSlotPhase::idle()},
                                          {model::StemPart::vocals, model::StemSlotPhase::idle()},
                                          {model::StemPart::other, model::StemSlotPhase::idle()}};
    EXPECT_EQ(stems()->stemSlots, expected);

    // Nothing else may queue on the track while its stems are auditioned.
    controller().updateTrack(model::TrackID::bass, [](model::TrackState& state) { state.prompt = "sub"; });
    // The prompt is filled in, so an empty one can't be the reason for this refusal.
    EXPECT_FALSE(controller().canGenerate(model::TrackID::bass));
    // transformClip returns nothing, so its refusal is read from the list of edits, which must
    // still be empty below.
    controller().transformClip(model::TrackID::bass, model::GenerationModel::elevenlabs,
                               model::ElevenLabsStrength::balanced, 0.5);
    EXPECT_FALSE(controller().useLibraryClip(makeSineClip(330.0, 2), model::TrackID::bass));
    EXPECT_TRUE(client().edits().empty());
    controller().cancelStemAudition();

    // With the first chooser closed, the track's own status is what has to keep a new one from
    // opening.
    controller().updateTrack(model::TrackID::bass, [](model::TrackState& state) {
        state.status = model::GenerationStatus::generating();
    });
    controller().openStemSeparation(model::TrackID::bass);
    EXPECT_FALSE(stems().has_value());
}

TEST_F(StemsTest, AStemIsAskedForTheLoopRegionAndWrittenUnderItsOwnName) {
    const model::Clip clip = putSineClip(kDrums, 440.0, 8, QStringLiteral("asset-9"));
    setTrim(kDrums, model::Trim{0.25, 0.75});
    controller().openStemSeparation(kDrums);
    client().separateWithSine(880.0, 8.0);
    // Called directly instead of through separate(), which would wait past the separating phase.
    // The phase must change within the call, before any event is processed.
    controller().startStemSeparation(model::StemPart::vocals);
    EXPECT_EQ(phaseOf(model::StemPart::vocals), model::StemSlotPhase::separating());
    ASSERT_TRUE(harness.waitFor(
        [&] { return phaseOf(model::StemPart::vocals).kind() == model::StemSlotPhase::Case::ready; }));
    ASSERT_EQ(client().stemCalls().size(), 1u);
    const auto& call = client().stemCalls()[0];
    EXPECT_EQ(call.assetID, "asset-9");
    EXPECT_EQ(call.stem, model::StemPart::vocals);
    // Eight bars at two seconds each make 16 s, so the trim of 0.25 to 0.75 becomes 4 s to 12 s.
    EXPECT_DOUBLE_EQ(call.start, 4.0);
    EXPECT_DOUBLE_EQ(call.end, 12.0);

    const model::Clip stem = stemClip(model::StemPart::vocals);
    const QFileInfo file(stem.fileURL.toLocalFile());
    // The name ends in a lower-case UUID without braces, grouped 8-4-4-4-12, which keeps stems of
    // the same clip from sharing a file.
    EXPECT_TRUE(QRegularExpression("^korvandel-stem-[0-9a-f]{8}-([0-9a-f]{4}-){3}[0-9a-f]{12}\\.wav$")
                    .match(file.fileName())
                    .hasMatch())
        << file.fileName().toStdString();
    EXPECT_EQ(file.absolutePath(), QFileInfo(harness.privateFolder()).absoluteFilePath());
    // No track owns the stem yet, so the controller has to remember the file for deletion.
    EXPECT_TRUE(controller().temporaryURLs().contains(stem.fileURL));
    // The stem covers the loop region: its four bars, played whole, at the separated clip's tempo and key.
    model::MusicContext region = clip.context;
    region.bars = 4;
    EXPECT_EQ(stem.context, region);
    EXPECT_EQ(stem.sourceBPM, clip.sourceBPM);
    // The file holds only the loop region. Carrying over 0.25 to 0.75 would cut it a second time.
    EXPECT_EQ(stem.trim, (model::Trim{0.0, 1.0}));
    // The source's asset-9 names the full clip and not this stem, so the ID must not be inherited.
    // Without one, the stem can't be opened for separation itself.
    EXPECT_FALSE(stem.serverAssetID || stem.starred || stem.finalPrompt || stem.promptRewritten);
    // Stopped: the stem was loaded at once.
    EXPECT_EQ(stems()->active, model::StemPart::vocals);
    // The baseline is set only while a stem waits for a swap point, as the next test shows for a
    // playing track.
    EXPECT_FALSE(controller().stemSwapBaseline());
}

// Stems swap on the next bar line, not at the loop's wrap. A bar lasts two seconds here, so a stem
// that arrives after 0.5 s enters at 2.0 s, halfway through the four-second loop, and one that
// arrives after 2.5 s enters at 4.0 s.
TEST_F(StemsTest, EachStemIsHeardFromItsSwapPointAndTheNextReplacesIt) {
    putSineClip(kDrums, 440.0, 2);
    startPlaying();
    play(0.5);
    controller().openStemSeparation(kDrums);
    client().separateWithSine(880.0, 4.0);
    separate(model::StemPart::vocals);
    EXPECT_EQ(stems()->queued, model::StemPart::vocals);
    EXPECT_FALSE(stems()->active);
    EXPECT_TRUE(controller().stemSwapBaseline().has_value());
    playUntil(2.5);
    EXPECT_EQ(stems()->active, model::StemPart::vocals);
    EXPECT_FALSE(stems()->queued);
    EXPECT_NEAR(handoverSecond(440.0, 880.0, 0.5), 2.0, 0.006);

    client().separateWithSine(1320.0, 4.0);
    separate(model::StemPart::drums);
    EXPECT_EQ(stems()->queued, model::StemPart::drums);
    playUntil(4.5);
    EXPECT_EQ(stems()->active, model::StemPart::drums);
    EXPECT_NEAR(handoverSecond(880.0, 1320.0, 2.5), 4.0, 0.006);

    // Choosing the playing stem again changes nothing, and withdraws another that waits.
    controller().auditionStem(model::StemPart::drums);
    EXPECT_FALSE(stems()->queued);
    controller().auditionStem(model::StemPart::vocals);
    EXPECT_EQ(stems()->queued, model::StemPart::vocals);
    controller().auditionStem(model::StemPart::drums);
    EXPECT_FALSE(stems()->queued);
    EXPECT_EQ(stems()->active, model::StemPart::drums);
    // Plays past 6.0 s, the bar line where the withdrawn vocals would have come in. The window
    // below starts at 4.1 s to leave out the handover at 4.0 s.
    playUntil(6.5);
    EXPECT_TRUE(sounds(1320.0, 880.0, 4.1, 6.5));
}

TEST_F(StemsTest, AStemSeparatedWhileStoppedIsHeardFromTheFirstBeatOfPlay) {
    // The region is the clip's middle half: the stem lasts those four bars and plays whole, from its start.
    putSineClip(kDrums, 440.0, 8);
    setTrim(kDrums, model::Trim{0.25, 0.75});
    controller().openStemSeparation(kDrums);
    client().separateWithSine(880.0, 8.0);
    separate(model::StemPart::vocals);
    ASSERT_EQ(stems()->active, model::StemPart::vocals);

    startPlaying();
    // Ten seconds cover the eight-second stem and its first wrap. The two windows leave out the
    // moments around the start and the wrap, and the second shows that the original does not
    // return on the next pass.
    playUntil(10.0);
    EXPECT_TRUE(sounds(880.0, 440.0, 0.05, 7.9)) << levelOf(880.0, 0.05, 7.9);
    EXPECT_TRUE(sounds(880.0, 440.0, 8.1, 10.0)) << levelOf(880.0, 8.1, 10.0);
}

// Keeping a queued stem changes the session at once, while the engine goes on with the old loop
// until the swap point. Unlike a transform's result, the track shows idle and not pendingSwap in
// the meantime.
TEST_F(StemsTest, KeepingTheWaitingStemMakesItTheClipAtItsSwapPoint) {
    const model::Clip original = putSineClip(kDrums, 440.0, 2);
    startPlaying();
    play(0.5);
    controller().openStemSeparation(kDrums);
    client().separateWithSine(880.0, 4.0);
    separate(model::StemPart::bass);
    ASSERT_EQ(stems()->queued, model::StemPart::bass);
    // Copied now because keepStem closes the chooser that holds it.
    const model::Clip stem = stemClip(model::StemPart::bass);

    controller().keepStem();
    EXPECT_FALSE(stems().has_value());
    EXPECT_EQ(track(kDrums).clip, stem);
    EXPECT_EQ(track(kDrums).status, model::GenerationStatus::idle());
    // The file now belongs to the track. Left on the temporary list, it would be deleted by a
    // later clean-up while the track still uses it.
    EXPECT_FALSE(controller().temporaryURLs().contains(stem.fileURL));
    EXPECT_TRUE(fileExists(stem.fileURL));
    EXPECT_FALSE(fileExists(original.fileURL));  // the replaced clip has no owner left
    playUntil(3.0);
    // The original's file was already gone at about 0.5 s, yet 440 Hz must sound until 2.0 s, so a
    // loaded loop can't depend on its file.
    EXPECT_NEAR(handoverSecond(440.0, 880.0, 0.5), 2.0, 0.006);
    expectTeardownLeavesNoFiles();
}

TEST_F(StemsTest, KeepingTheActiveStemLeavesTheOthersForTheTeardown) {
    const model::Clip original = putSineClip(kDrums, 440.0, 2);
    controller().openStemSeparation(kDrums);
    client().separateWithSine(880.0, 4.0);
    separate(model::StemPart::other);
    client().separateWithSine(1320.0, 4.0);
    // While stopped, each new stem is loaded at once and takes over as active. The earlier one
    // stays ready in its slot.
    separate(model::StemPart::drums);
    ASSERT_EQ(stems()->active, model::StemPart::drums);
    const model::Clip kept = stemClip(model::StemPart::drums);
    const model::Clip other = stemClip(model::StemPart::other);
    controller().keepStem();
    EXPECT_EQ(track(kDrums).clip, kept);
    // Only the kept stem changes owner. The other file stays listed, which is how the teardown
    // finds it.
    EXPECT_TRUE(controller().temporaryURLs().contains(other.fileURL));
    startPlaying();
    play(0.5);
    EXPECT_TRUE(sounds(1320.0, 880.0, 0.05, 0.5));
    expectTeardownLeavesNoFiles();
}

TEST_F(StemsTest, KeepingWithNothingChosenCancels) {
    const model::Clip original = putSineClip(kDrums, 440.0, 2);
    controller().openStemSeparation(kDrums);
    // With neither an active nor a queued stem there is nothing to keep, so the track must hold on
    // to its clip and its file.
    controller().keepStem();
    EXPECT_FALSE(stems().has_value());
    EXPECT_EQ(track(kDrums).clip, original);
    EXPECT_TRUE(fileExists(original.fileURL));
}

TEST_F(StemsTest, CancellingPutsTheOriginalBackOrWithdrawsTheWaitingStem) {
    const model::Clip original = putSineClip(kDrums, 440.0, 2);
    startPlaying();
    play(0.5);
    controller().openStemSeparation(kDrums);
    client().separateWithSine(880.0, 4.0);
    separate(model::StemPart::vocals);
    playUntil(2.5);
    ASSERT_EQ(stems()->active, model::StemPart::vocals);
    const model::Clip vocals = stemClip(model::StemPart::vocals);
    controller().cancelStemAudition();
    EXPECT_FALSE(stems().has_value());
    EXPECT_EQ(track(kDrums).clip, original);
    EXPECT_TRUE(fileExists(original.fileURL));
    EXPECT_TRUE(controller().temporaryURLs().contains(vocals.fileURL));  // until the next clean-up
    playUntil(5.0);
    // The session shows the original straight away, but the engine still waits for a bar line:
    // cancelled after 2.5 s, it is heard again from 4.0 s.
    EXPECT_NEAR(handoverSecond(880.0, 440.0, 2.5), 4.0, 0.006);

    // Only waiting: the swap is withdrawn and the stem is never heard.
    controller().openStemSeparation(kDrums);
    client().separateWithSine(1320.0, 4.0);
    separate(model::StemPart::bass);
    ASSERT_EQ(stems()->queued, model::StemPart::bass);
    controller().cancelStemAudition();
    // The stem was queued after 5.0 s and would have entered at 6.0 s. Playing to 9.0 s passes
    // that bar line and the one at 8.0 s.
    playUntil(9.0);
    EXPECT_LT(levelOf(1320.0, 5.0, 9.0), 0.01);
    EXPECT_TRUE(sounds(440.0, 1320.0, 5.0, 9.0));
    expectTeardownLeavesNoFiles();
}

TEST_F(StemsTest, AFailedSeparationShowsInItsSlotAndCanBeStartedAgain) {
    putSineClip(kDrums, 440.0, 2);
    controller().openStemSeparation(kDrums);
    client().failNextSeparationWith(gateway::GenerationError::upstream("Separation is unavailable", true));
    separate(model::StemPart::vocals);
    // The slot shows the gateway's own message, and the failure stays in that slot: its neighbour
    // is still idle and nothing becomes active.
    EXPECT_EQ(phaseOf(model::StemPart::vocals), model::StemSlotPhase::failed("Separation is unavailable"));
    EXPECT_EQ(phaseOf(model::StemPart::bass), model::StemSlotPhase::idle());
    EXPECT_FALSE(stems()->active);
    client().separateWithSine(880.0, 4.0);
    separate(model::StemPart::vocals);
    EXPECT_EQ(phaseOf(model::StemPart::vocals).kind(), model::StemSlotPhase::Case::ready);
    EXPECT_EQ(stems()->active, model::StemPart::vocals);

    // A newer take of the stem that plays replaces it in the engine too.
    client().separateWithSine(1320.0, 4.0);
    // A ready slot may be separated again. Active stays on vocals before and after, so only the
    // tone, 1320 Hz in place of 880 Hz, proves that the engine loaded the new take.
    separate(model::StemPart::vocals);
    EXPECT_EQ(stems()->active, model::StemPart::vocals);
    startPlaying();
    play(0.5);
    EXPECT_TRUE(sounds(1320.0, 880.0, 0.05, 0.5));
}

TEST_F(StemsTest, AResultForAnEarlierChooserIsDroppedWithoutAFile) {
    putSineClip(kDrums, 440.0, 2);
    putSineClip(model::TrackID::bass, 220.0, 2);
    // Taken once both clips exist, so an equal set at the end means that neither dropped result
    // left a file.
    const QSet<QString> clips = harness.temporaryFiles();

    // Closed and opened again (for another track) while the separation was on its way.
    controller().openStemSeparation(kDrums);
    client().separateWithSine(880.0, 4.0);
    controller().startStemSeparation(model::StemPart::vocals);
    controller().cancelStemAudition();
    controller().openStemSeparation(model::TrackID::bass);
    ASSERT_TRUE(harness.waitFor([&] { return client().stemAnswersGiven() == 1; }));
    QCoreApplication::processEvents();
    // The new chooser has a vocals slot as well, so matching a result by its stem alone would put
    // the drums' vocals into the bass track's chooser.
    EXPECT_EQ(phaseOf(model::StemPart::vocals), model::StemSlotPhase::idle());
    EXPECT_FALSE(stems()->active || stems()->queued);

    // Closed with no chooser after it.
    client().separateWithSine(880.0, 4.0);
    controller().startStemSeparation(model::StemPart::other);
    controller().cancelStemAudition();
    ASSERT_TRUE(harness.waitFor([&] { return client().stemAnswersGiven() == 2; }));
    QCoreApplication::processEvents();
    EXPECT_FALSE(stems().has_value());
    EXPECT_EQ(harness.temporaryFiles(), clips);
    EXPECT_TRUE(controller().temporaryURLs().isEmpty());
}

// Variation candidates and stems are both temporary files. Cancelling the audition on one track
// must delete its candidate without touching stems that a chooser on another track still offers.
TEST_F(StemsTest, AnAuditionsCleanUpLeavesTheOpenChoosersStems) {
    putSineClip(kDrums, 440.0, 2);
    putSineClip(model::TrackID::bass, 220.0, 2);
    controller().openStemSeparation(model::TrackID::bass);
    client().separateWithSine(880.0, 4.0);
    separate(model::StemPart::vocals);
    const model::Clip vocals = stemClip(model::StemPart::vocals);

    controller().generateVariations(kDrums);
    ASSERT_TRUE(harness.waitFor([&] { return !client().streams().empty(); }));
    const QUrl candidate = client().deliverSine(0, 0, 660.0);
    controller().cancelAudition();
    EXPECT_FALSE(fileExists(candidate));
    EXPECT_TRUE(fileExists(vocals.fileURL));
    controller().keepStem();
    EXPECT_EQ(track(model::TrackID::bass).clip, vocals);
    startPlaying();
    play(0.5);
    // The drums clip plays along at 440 Hz, so the test asks only that the stem's tone is present.
    EXPECT_GT(levelOf(880.0, 0.05, 0.5), 0.05);
    expectTeardownLeavesNoFiles();
}

TEST_F(StemsTest, ClearingTheTrackClosesItsChooserAndTeardownDeletesTheStems) {
    putSineClip(kDrums, 440.0, 2);
    putSineClip(model::TrackID::melody, 330.0, 2);
    controller().openStemSeparation(kDrums);
    client().separateWithSine(880.0, 4.0);
    separate(model::StemPart::vocals);
    controller().clearTrack(kDrums);
    EXPECT_FALSE(stems().has_value());
    startPlaying();
    play(0.5);
    // Both tones must be gone: the stem that was loaded in place of the clip, and the clip itself.
    // The melody's 330 Hz loop is still on its track.
    EXPECT_LT(levelOf(880.0, 0.05, 0.5), 1e-3);
    EXPECT_LT(levelOf(440.0, 0.05, 0.5), 1e-3);

    controller().openStemSeparation(model::TrackID::melody);
    client().separateWithSine(990.0, 4.0);
    separate(model::StemPart::bass);
    // The chooser is still open with an active stem that was never kept, and its file has to go
    // too.
    expectTeardownLeavesNoFiles();
}

}  // namespace
}  // namespace velmo::test
