// Variations and their audition on a real engine: a run's four slots, candidates heard from their swap point,
// keep and cancel with every file deleted by its one owner, and results that arrive too late.

#include "support/playback/ControllerFixture.h"

namespace velmo::test {
namespace {

constexpr model::TrackID kDrums = model::TrackID::drums;

// Adds the steps these tests share: opening a run and waiting for its stream, reading a slot's
// candidate, and filling three of the four slots.
class AuditionTest : public ControllerFixture {
protected:
    void openRun(model::TrackID id = kDrums) {
        // Counted beforehand so that the wait ends on this run's stream and not on one left by an
        // earlier run.
        const std::size_t before = client().streams().size();
        controller().generateVariations(id);
        ASSERT_TRUE(audition().has_value());
        // The audition is there as soon as the call returns, but the stream opens only after the
        // clip's upload, so it has to be waited for. Delivering a result before that would find no
        // stream to go through.
        ASSERT_TRUE(harness.waitFor([&] { return client().streams().size() > before; }));
    }
    model::Candidate candidateAt(qint64 index) {
        // Needs an open audition. A test that closes it must have fetched its candidates before.
        const model::VariationPhase phase = audition()->variationSlots.at(index).phase;
        EXPECT_EQ(phase.kind(), model::VariationPhase::Case::ready) << index;
        // A slot that is not ready fails the check above and yields an empty candidate, so the
        // test runs on without reading a missing value.
        return phase.candidate().value_or(model::Candidate{});
    }
    // Three candidates of a running two-bar run: 880, 1320 and 1760 Hz in slots 0, 1, 2.
    std::vector<model::Candidate> threeCandidates() {
        // The first argument picks the stream, so this helper serves the first run of a test. Slot
        // 3 is left loading, which some tests use for a late result.
        client().deliverSine(0, 0, 880.0);
        client().deliverSine(0, 1, 1320.0);
        client().deliverSine(0, 2, 1760.0);
        return {candidateAt(0), candidateAt(1), candidateAt(2)};
    }
};

TEST_F(AuditionTest, ARunVariesTheLoopRegionInTheSessionsKeyWithTheTracksSettings) {
    putSineClip(kDrums, 440.0, 8);
    setTrim(kDrums, model::Trim{0.25, 0.75});
    controller().updateSession([](model::MixerSession& session) {
        session.music.key = model::MusicalKey::d;
        session.music.scale = model::MusicalScale::dorian;
        session.genre = "Jazz";
    });
    controller().updateTrack(kDrums, [](model::TrackState& state) {
        state.prompt = "brushed kit";
        state.generation.seed = 7;
        state.generation.variationAmount = model::VariationAmount::strong;
        state.generation.promptInfluence = 0.6;
    });
    // Copied after the changes above, since both the audition's original and the uploaded clip
    // must equal the clip as it stands when the run starts.
    const model::Clip clip = *track(kDrums).clip;

    openRun();
    ASSERT_EQ(audition()->variationSlots.size(), 4);
    for (qsizetype index = 0; index < 4; ++index) {
        EXPECT_EQ(audition()->variationSlots[index],
                  (model::VariationSlot{index, model::VariationPhase::loading()}));
    }
    EXPECT_EQ(audition()->track, kDrums);
    EXPECT_EQ(audition()->original, clip);
    // Opening a run chooses nothing: no candidate is selected, waiting or playing yet.
    EXPECT_FALSE(audition()->selected || audition()->queued || audition()->active);
    // The run's progress lives in its slots; the track itself does not count as generating.
    EXPECT_EQ(track(kDrums).status, model::GenerationStatus::idle());

    // One upload and one stream serve all four slots.
    ASSERT_EQ(client().uploads().size(), 1u);
    EXPECT_EQ(client().uploads()[0], clip);
    const auto& call = client().streams()[0];
    EXPECT_FALSE(call.sectionVariants);
    EXPECT_EQ(call.songID, "song-1");
    EXPECT_EQ(call.prompt, "brushed kit");
    // The trim from 0.25 to 0.75 of eight bars leaves four bars, and the key and scale come from
    // the session.
    EXPECT_EQ(call.genre, "Jazz");
    EXPECT_EQ(call.music,
              (model::MusicContext{120.0, model::MusicalKey::d, model::MusicalScale::dorian, 4, 4}));
    EXPECT_EQ(call.settings, track(kDrums).generation);

    // Slot 2 is delivered first, as results may come in any order and belong to the slot their
    // index names.
    const QUrl file = client().deliverSine(0, 2, 880.0);
    const model::Candidate candidate = candidateAt(2);
    // The candidate has an id separate from its clip's; selected, queued and active are compared
    // with the candidate's.
    EXPECT_NE(candidate.id, candidate.clip.id);
    EXPECT_EQ(candidate.clip.fileURL, file);
    EXPECT_EQ(candidate.clip.context,
              (model::MusicContext{120.0, model::MusicalKey::d, model::MusicalScale::dorian, 4, 4}));
    EXPECT_EQ(candidate.clip.sourceBPM, 120.0);
    // The result covers only the region that was varied, so it plays from end to end and does not
    // inherit the original's trim.
    EXPECT_EQ(candidate.clip.trim, (model::Trim{0.0, 1.0}));
    // The gateway's asset and the prompt it used come with the candidate, as with any generation; a new
    // asset is not starred.
    EXPECT_EQ(candidate.clip.serverAssetID, "candidate-0-2");
    EXPECT_EQ(candidate.clip.finalPrompt, "final");
    EXPECT_EQ(candidate.clip.promptRewritten, false);
    EXPECT_FALSE(candidate.clip.starred);
    // Until it is kept or dropped, a candidate's file is listed as temporary.
    EXPECT_TRUE(controller().temporaryURLs().contains(file));
}

TEST_F(AuditionTest, ARunStartsOnlyInTempoOnAnIdleTrackWithAClip) {
    controller().generateVariations(kDrums);
    EXPECT_FALSE(audition().has_value());
    putSineClip(kDrums, 440.0, 2);
    // Both limits belong to the range: 40 and 240 BPM start a run, 39 and 241 do not.
    for (const auto& [bpm, starts] : {std::pair{39.0, false}, {241.0, false}, {40.0, true}, {240.0, true}}) {
        controller().setBPM(bpm);
        controller().generateVariations(kDrums);
        EXPECT_EQ(audition().has_value(), starts) << bpm;
        // Closes the run an accepted tempo opened, so the next round begins without an audition.
        // With none open it changes nothing.
        controller().cancelAudition();
    }
    controller().setBPM(120.0);
    controller().updateTrack(
        kDrums, [](model::TrackState& state) { state.status = model::GenerationStatus::generating(); });
    controller().generateVariations(kDrums);
    EXPECT_FALSE(audition().has_value());
    controller().updateTrack(
        kDrums, [](model::TrackState& state) { state.status = model::GenerationStatus::failed("x"); });
    // The track is no longer generating, and its failed status does not keep the stem chooser from
    // opening.
    controller().openStemSeparation(kDrums);
    ASSERT_TRUE(stems().has_value());
    controller().generateVariations(kDrums);  // the stem chooser watches this channel
    EXPECT_FALSE(audition().has_value());
}

TEST_F(AuditionTest, EachSlotFollowsTheUpdatesOfItsOwnRequest) {
    putSineClip(kDrums, 440.0, 2);
    openRun();
    client().deliverProgress(0, 1, gateway::GenerationProgress::queued(3));
    EXPECT_EQ(audition()->variationSlots[1].phase, model::VariationPhase::queued(3));
    // A failure in slot 3 arrives between two updates for slot 1 and must leave that slot alone.
    client().deliverFailure(0, 3, gateway::GenerationError::insufficientCredits("Top up to continue"));
    client().deliverProgress(0, 1, gateway::GenerationProgress::running());
    // A running request shows as loading again, the phase the slot had before it was queued.
    EXPECT_EQ(audition()->variationSlots[1].phase, model::VariationPhase::loading());
    EXPECT_EQ(audition()->variationSlots[3].phase, model::VariationPhase::failed("Top up to continue"));
    client().deliverSine(0, 0, 880.0);
    EXPECT_EQ(audition()->variationSlots[0].phase.kind(), model::VariationPhase::Case::ready);
    EXPECT_EQ(audition()->variationSlots[2].phase, model::VariationPhase::loading());
}

TEST_F(AuditionTest, ACandidateIsHeardFromItsSwapPointAndOnlyTheLastChoiceWaits) {
    putSineClip(kDrums, 440.0, 2);
    startPlaying();
    // Half a second in, the choice falls between swap points and so has to wait for the next one.
    play(0.5);
    openRun();
    const auto candidates = threeCandidates();

    controller().auditionCandidate(candidates[0]);
    EXPECT_EQ(audition()->queued, candidates[0].id);
    // The choice shows as selected at once, while active stays empty until the candidate is heard.
    EXPECT_EQ(audition()->selected, candidates[0].id);
    EXPECT_FALSE(audition()->active);
    EXPECT_TRUE(controller().auditionSwapBaseline().has_value());
    // Auditioning does not touch the track's clip; that changes when a candidate is kept.
    EXPECT_EQ(track(kDrums).clip, audition()->original);

    playUntil(1.9);
    EXPECT_EQ(audition()->queued, candidates[0].id);
    // A two-bar candidate divides the playing four-second loop at its bar: it comes in at 2 s.
    playUntil(2.5);
    EXPECT_EQ(audition()->active, candidates[0].id);
    EXPECT_FALSE(audition()->queued);
    EXPECT_FALSE(controller().auditionSwapBaseline());
    // The change is measured in the rendered sound, not just in the state: 440 Hz must give way to
    // 880 Hz within 6 ms of the two-second mark.
    EXPECT_NEAR(handoverSecond(440.0, 880.0, 0.5), 2.0, 0.006);
    EXPECT_TRUE(sounds(880.0, 440.0, 2.05, 2.5));

    // Choosing another while one waits withdraws the first: only the last choice lands.
    controller().auditionCandidate(candidates[1]);
    controller().auditionCandidate(candidates[2]);
    EXPECT_EQ(audition()->queued, candidates[2].id);
    playUntil(4.5);
    EXPECT_EQ(audition()->active, candidates[2].id);
    EXPECT_NEAR(handoverSecond(880.0, 1760.0, 2.5), 4.0, 0.006);
    // Checked over everything heard so far, so even a short burst of the withdrawn candidate would
    // show.
    EXPECT_LT(levelOf(1320.0, 0.0, 4.5), 0.01);

    // The active one chosen again: the other's waiting swap is withdrawn and the active one plays on.
    controller().auditionCandidate(candidates[1]);
    controller().auditionCandidate(candidates[2]);
    EXPECT_EQ(audition()->selected, candidates[2].id);
    EXPECT_EQ(audition()->active, candidates[2].id);
    EXPECT_FALSE(audition()->queued);
    // Runs past six seconds, the swap point at which the withdrawn candidate would have come in.
    playUntil(6.5);
    EXPECT_TRUE(sounds(1760.0, 1320.0, 4.1, 6.5));
    EXPECT_EQ(audition()->active, candidates[2].id);
}

TEST_F(AuditionTest, WhileStoppedACandidateIsLoadedAtOnce) {
    putSineClip(kDrums, 440.0, 2);
    openRun();
    const auto candidates = threeCandidates();
    controller().auditionCandidate(candidates[1]);
    // With the transport stopped there is no swap point to wait for, so the candidate is active
    // straight away and no baseline is held.
    EXPECT_EQ(audition()->active, candidates[1].id);
    EXPECT_EQ(audition()->selected, candidates[1].id);
    EXPECT_FALSE(audition()->queued);
    EXPECT_FALSE(controller().auditionSwapBaseline());
    startPlaying();
    play(0.5);
    EXPECT_TRUE(sounds(1320.0, 440.0, 0.05, 0.5));
}

TEST_F(AuditionTest, KeepingMakesTheCandidateTheClipAndDeletesEveryFileWithoutAnOwner) {
    const model::Clip original = putSineClip(kDrums, 440.0, 8);
    controller().updateTrack(kDrums, [](model::TrackState& state) {
        // A section set on the track has to survive the exchange of its clip, which is checked
        // after keeping.
        state.section = model::Trim{0.25, 0.75};
    });
    openRun();
    const auto candidates = threeCandidates();
    // Nothing is playing, so the candidate is active at once and keeping takes the active one.
    controller().auditionCandidate(candidates[0]);
    controller().keepCandidate();

    EXPECT_FALSE(audition().has_value());
    EXPECT_EQ(track(kDrums).clip, candidates[0].clip);
    EXPECT_EQ(track(kDrums).status, model::GenerationStatus::idle());
    EXPECT_EQ(track(kDrums).section, (model::Trim{0.25, 0.75}));
    // The kept file has left the temporary list yet stays on disk, since the track's clip now owns
    // it.
    EXPECT_TRUE(controller().temporaryURLs().isEmpty());
    EXPECT_TRUE(fileExists(candidates[0].clip.fileURL));
    EXPECT_FALSE(fileExists(candidates[1].clip.fileURL));
    EXPECT_FALSE(fileExists(candidates[2].clip.fileURL));
    EXPECT_FALSE(fileExists(original.fileURL));  // the replaced clip has no owner left

    // The run goes on; what it still delivers has nobody to go to.
    const QUrl late = client().deliverSine(0, 3, 1760.0);
    // A result that arrives after the audition has closed is deleted on arrival, because no slot
    // is left to own it.
    EXPECT_FALSE(fileExists(late));
    EXPECT_FALSE(audition().has_value());
    // The notification comes once the stream has finished, not with each result. Unlike a
    // cancelled run, a run whose candidate was kept still posts it.
    EXPECT_EQ(succeeded.count(), 0);
    client().finishStream(0);
    EXPECT_EQ(succeeded.count(), 1);
    EXPECT_EQ(succeeded.at(0).at(0).toString(), model::generationSucceededNotification());

    startPlaying();
    play(0.5);
    EXPECT_TRUE(sounds(880.0, 440.0, 0.05, 0.5));
    expectTeardownLeavesNoFiles();
}

TEST_F(AuditionTest, KeepingWithNothingActiveKeepsTheWaitingCandidateWhichLandsOnItsSwapPoint) {
    const model::Clip original = putSineClip(kDrums, 440.0, 2);
    startPlaying();
    play(0.5);
    openRun();
    const auto candidates = threeCandidates();

    controller().keepCandidate();  // nothing chosen: nothing to keep
    EXPECT_TRUE(audition().has_value());

    controller().auditionCandidate(candidates[1]);
    // Nothing is active yet, so the queued candidate is the one kept. The audition closes now, but
    // the swap already waiting in the engine must stay, or the track would show one clip and play
    // another.
    controller().keepCandidate();
    EXPECT_FALSE(audition().has_value());
    EXPECT_EQ(track(kDrums).clip, candidates[1].clip);
    // The original is still heard until two seconds although its file is gone already, so playback
    // must not depend on the file at this point.
    EXPECT_FALSE(fileExists(original.fileURL));
    playUntil(3.0);
    EXPECT_NEAR(handoverSecond(440.0, 1320.0, 0.5), 2.0, 0.006);
}

TEST_F(AuditionTest, ACandidateThatCouldNotBeLoadedIsSelectedButNotKept) {
    const model::Clip original = putSineClip(kDrums, 440.0, 2);
    openRun();
    const auto candidates = threeCandidates();
    // With its file removed, the candidate cannot be loaded into the engine.
    QFile::remove(candidates[0].clip.fileURL.toLocalFile());
    controller().auditionCandidate(candidates[0]);
    EXPECT_EQ(audition()->selected, candidates[0].id);
    // The failed load leaves the choice marked but neither playing nor waiting, and keeping needs
    // one of those two.
    EXPECT_FALSE(audition()->active || audition()->queued);
    controller().keepCandidate();
    EXPECT_TRUE(audition().has_value());
    EXPECT_EQ(track(kDrums).clip, original);
    // Had the keep gone through, the original's file would have been deleted in favour of a clip
    // that cannot be read.
    EXPECT_TRUE(fileExists(original.fileURL));
}

TEST_F(AuditionTest, CancellingPutsTheOriginalBackAtTheNextSwapPoint) {
    const model::Clip original = putSineClip(kDrums, 440.0, 2);
    startPlaying();
    play(0.5);
    openRun();
    const auto candidates = threeCandidates();
    controller().auditionCandidate(candidates[0]);
    playUntil(2.5);
    ASSERT_EQ(audition()->active, candidates[0].id);

    // The state returns to the original at once, while the sound follows at the next swap point.
    controller().cancelAudition();
    EXPECT_FALSE(audition().has_value());
    EXPECT_EQ(track(kDrums).clip, original);
    EXPECT_TRUE(fileExists(original.fileURL));
    for (const model::Candidate& candidate : candidates) {
        // This includes the candidate that still sounds until four seconds, so the deletion must
        // not cut it off.
        EXPECT_FALSE(fileExists(candidate.clip.fileURL));
    }
    EXPECT_TRUE(controller().temporaryURLs().isEmpty());
    // The original's own two bars divide the loop in two: it is back at 4 s.
    playUntil(5.0);
    EXPECT_NEAR(handoverSecond(880.0, 440.0, 2.5), 4.0, 0.006);
    EXPECT_TRUE(sounds(440.0, 880.0, 4.05, 5.0));
}

TEST_F(AuditionTest, CancellingWhileACandidateWaitsWithdrawsItsSwap) {
    putSineClip(kDrums, 440.0, 2);
    startPlaying();
    play(0.5);
    openRun();
    const auto candidates = threeCandidates();
    controller().auditionCandidate(candidates[0]);
    playUntil(1.0);
    // Cancelled at one second, before the candidate's swap point at two.
    controller().cancelAudition();
    // Passes the points at two and four seconds, so a swap that was still waiting would have been
    // heard.
    playUntil(4.5);
    EXPECT_LT(levelOf(880.0, 0.0, 4.5), 0.01);
    EXPECT_TRUE(sounds(440.0, 880.0, 1.0, 4.5));
}

TEST_F(AuditionTest, ResultsOfAnEndedOrReplacedRunAndStrayIndicesAreDroppedWithTheirFiles) {
    putSineClip(kDrums, 440.0, 2);
    openRun();
    const auto before = audition();
    // The slots are 0 to 3, so these indices lie just outside on either side. Their files must be
    // deleted and the audition left as it was.
    for (const qint64 index : {4, -1}) {
        EXPECT_FALSE(fileExists(client().deliverSine(0, index, 880.0))) << index;
    }
    EXPECT_EQ(audition(), before);

    // An update that names a batch which is no longer current.
    const QUrl stale = client().deliverSine(0, 0, 880.0);  // a file as a stream would hand over
    // The stale update gets a file of its own. The first one belongs to the candidate in slot 0
    // and must still be there when the second run replaces it.
    const QUrl copy = QUrl::fromLocalFile(stale.toLocalFile() + ".stale.wav");
    QFile::copy(stale.toLocalFile(), copy.toLocalFile());
    const auto withFirst = audition();
    // Calls the handler directly with the previous batch number. Slot 1 exists and is still
    // loading, so the batch alone is the reason to refuse the result.
    controller().handleVariationUpdate(
        gateway::VariationUpdate::finishedWith(1, gateway::GeneratedAudio{copy, {}, {}, {}}),
        controller().auditionBatch() - 1, model::MusicalKey::c, model::MusicalScale::minor, 2, 4, 120.0);
    EXPECT_FALSE(fileExists(copy));
    EXPECT_EQ(audition(), withFirst);

    // A second run replaces the first: the first stream is closed and what it would still deliver is deleted.
    openRun();
    EXPECT_FALSE(fileExists(stale));  // the first run's candidate went with its audition
    // Delivered through the first run's stream, which no longer feeds any slot; slot 2 of the new
    // run must not take it.
    EXPECT_FALSE(fileExists(client().deliverSine(0, 2, 880.0)));
    client().finishStream(0);

    // Cancelling while slots are loading: nothing more is shown, nothing posted.
    controller().cancelAudition();
    EXPECT_FALSE(fileExists(client().deliverSine(1, 0, 880.0)));
    client().finishStream(1);
    EXPECT_FALSE(audition().has_value());
    // Lets events already queued run first, so a notification on its way would be counted. Neither
    // the replaced run nor the cancelled one may post.
    QCoreApplication::processEvents();
    EXPECT_EQ(succeeded.count(), 0);
    expectTeardownLeavesNoFiles();
}

TEST_F(AuditionTest, AFailedUploadFailsEverySlotStillWaiting) {
    putSineClip(kDrums, 440.0, 2);
    client().failNextUploadWith(gateway::GenerationError::insufficientCredits("Top up to continue"));
    // Called directly and not through openRun, which would wait for a stream that never opens
    // here.
    controller().generateVariations(kDrums);
    ASSERT_TRUE(harness.waitFor(
        [&] { return audition()->variationSlots[0].phase.kind() == model::VariationPhase::Case::failed; }));
    // The state is copied once, so the loop runs over one set of slots that stays the same.
    const auto state = audition();
    for (const model::VariationSlot& slot : state->variationSlots) {
        // No request was made for any slot, so the upload's message is what every one of them
        // shows.
        EXPECT_EQ(slot.phase, model::VariationPhase::failed("Top up to continue"));
    }
    EXPECT_TRUE(client().streams().empty());
    EXPECT_EQ(succeeded.count(), 0);
}

TEST_F(AuditionTest, WhileAnAuditionIsOpenNothingElseQueuesOnItsTrack) {
    putSineClip(kDrums, 440.0, 8);
    putSineClip(model::TrackID::bass, 220.0, 8);
    for (const model::TrackID id : {kDrums, model::TrackID::bass}) {
        // Both tracks get the same prompt and section, so the open audition is what sets them
        // apart and the bass serves as the control.
        controller().updateTrack(id, [](model::TrackState& state) {
            state.prompt = "loop";
            state.section = model::Trim{0.0, 0.25};
        });
    }
    openRun();
    EXPECT_FALSE(controller().canGenerate(kDrums));
    EXPECT_TRUE(controller().canGenerate(model::TrackID::bass));
    // Each way of starting other work on the track is tried in turn: generating, transforming,
    // editing a section, separating stems and taking a library clip.
    controller().generateClip(kDrums);
    controller().transformClip(kDrums, model::GenerationModel::elevenlabs,
                               model::ElevenLabsStrength::balanced, 0.5);
    controller().editSection(kDrums, model::GenerationModel::elevenlabs, model::ElevenLabsStrength::balanced,
                             false, 0.5);
    controller().openStemSeparation(kDrums);
    EXPECT_FALSE(controller().useLibraryClip(makeSineClip(660.0, 2), kDrums));
    // The refused calls must not have reached the client, and the status below shows that none
    // left the track marked as busy.
    EXPECT_TRUE(client().requests().empty());
    EXPECT_TRUE(client().edits().empty());
    EXPECT_FALSE(stems().has_value());
    EXPECT_EQ(track(kDrums).status, model::GenerationStatus::idle());

    // The same transform goes through on the bass, so it was the audition that held it back on the
    // drums.
    controller().transformClip(model::TrackID::bass, model::GenerationModel::elevenlabs,
                               model::ElevenLabsStrength::balanced, 0.5);
    EXPECT_EQ(client().edits().size(), 1u);
}

TEST_F(AuditionTest, ARunOnAnotherTrackReplacesTheAuditionAndGivesItsTrackTheOriginalBack) {
    putSineClip(kDrums, 440.0, 2);
    putSineClip(model::TrackID::bass, 220.0, 2);
    openRun();
    const auto candidates = threeCandidates();
    // While stopped this loads the candidate into the drums at once, so the replacement has to
    // load the original again and not just drop the state.
    controller().auditionCandidate(candidates[0]);
    ASSERT_EQ(audition()->active, candidates[0].id);

    openRun(model::TrackID::bass);
    EXPECT_EQ(audition()->track, model::TrackID::bass);
    for (const model::Candidate& candidate : candidates) {
        EXPECT_FALSE(fileExists(candidate.clip.fileURL));
    }
    startPlaying();
    play(0.5);
    // The bass plays at 220 Hz alongside, so the check compares the drums' original with the
    // candidate that was active.
    EXPECT_TRUE(sounds(440.0, 880.0, 0.05, 0.5));
}

TEST_F(AuditionTest, ClearingTheTrackClosesItsAuditionAndDeletesEveryFile) {
    const model::Clip original = putSineClip(kDrums, 440.0, 2);
    openRun();
    const auto candidates = threeCandidates();
    controller().auditionCandidate(candidates[0]);
    controller().clearTrack(kDrums);
    EXPECT_FALSE(audition().has_value());
    EXPECT_FALSE(track(kDrums).clip.has_value());
    // Unlike cancelling, clearing leaves the original without an owner, so its file goes together
    // with the candidates'.
    EXPECT_FALSE(fileExists(original.fileURL));
    EXPECT_TRUE(harness.temporaryFiles().isEmpty());
    startPlaying();
    play(0.5);
    // Neither the candidate that was active nor the original may be left in the engine.
    EXPECT_LT(peak(heard), 1e-4);
}

TEST_F(AuditionTest, TeardownDeletesTheCandidatesOfAnOpenAudition) {
    putSineClip(kDrums, 440.0, 2);
    startPlaying();
    openRun();
    const auto candidates = threeCandidates();
    // The transport is running, so teardown meets a candidate whose swap is still waiting.
    controller().auditionCandidate(candidates[0]);
    // The original and three candidates make four files; slot 3 has delivered none.
    EXPECT_EQ(harness.temporaryFiles().size(), 4);
    expectTeardownLeavesNoFiles();
}

}  // namespace
}  // namespace velmo::test
