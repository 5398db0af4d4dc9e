// Transforming a clip on a real engine: what reaches the gateway for each model, the result replacing the
// clip at the next swap point, and failures shown on the track.

#include <QJsonArray>
#include <QJsonObject>

#include "gateway/GatewayEditRequests.h"
#include "support/playback/ControllerFixture.h"

namespace velmo::test {
namespace {

// Each test puts a sine clip on the melody track, scripts the gateway client's answer and calls
// transformClip. An accepted call adds an entry to client().edits() before it returns, so requests
// are checked there and refusals show as an unchanged count. The answer then comes through the
// event loop: a result replaces the clip at once while stopped, or waits as a pending swap while
// playing, and a failure ends up in the track's status. Tests therefore script the answer first,
// call, wait, and only then look at the track.
constexpr model::TrackID kMelody = model::TrackID::melody;

class TransformTest : public ControllerFixture {
protected:
    // Returns once the track is free again or its result waits for a swap point. The second
    // condition is needed while playing: the swap comes only as playback moves on, which nothing
    // here does, so waiting for a free track alone could time out. It can't be used for calls that
    // should be refused, because it asserts that exactly one edit was sent.
    void transformAndWait(model::GenerationModel model,
                          model::ElevenLabsStrength strength = model::ElevenLabsStrength::balanced,
                          double transformStrength = 0.5) {
        const std::size_t before = client().edits().size();
        controller().transformClip(kMelody, model, strength, transformStrength);
        ASSERT_EQ(client().edits().size(), before + 1);
        ASSERT_TRUE(harness.waitFor(
            [&] { return !controller().isBusy(kMelody) || controller().pendingSwaps().contains(kMelody); }));
    }
};

TEST_F(TransformTest, TheLoopRegionIsSentAsItsOwnContextWithEitherModel) {
    // Eight bars at 120 BPM in D major (16 s), looped over its middle half.
    model::Clip clip = makeSineClip(440.0, 8);
    clip.context.key = model::MusicalKey::d;
    clip.context.scale = model::MusicalScale::major;
    ASSERT_TRUE(controller().applyGeneratedClip(clip, kMelody));
    setTrim(kMelody, model::Trim{0.25, 0.75});
    // The session's key is set to differ from the clip's D major, so the request shows which of
    // the two it was built from.
    controller().updateSession([](model::MixerSession& session) {
        session.music.key = model::MusicalKey::fSharp;
        session.genre = "House";
    });
    controller().updateTrack(kMelody, [](model::TrackState& state) {
        state.prompt = "  airy pads ";
        state.instrument = "Pads";
        state.generation.rewritePrompt = false;
    });
    // Copied after setTrim, so it carries the trim that the sent clip must have.
    const model::Clip trimmed = *track(kMelody).clip;

    client().succeedWithSine(660.0);
    controller().transformClip(kMelody, model::GenerationModel::elevenlabs,
                               model::ElevenLabsStrength::similar, 0.7);
    EXPECT_EQ(track(kMelody).status, model::GenerationStatus::generating());
    ASSERT_EQ(client().edits().size(), 1u);
    const auto& edit = client().edits()[0];
    // Half of eight bars gives four. Tempo, key and scale are the clip's own, not the session's F
    // sharp.
    const model::MusicContext region{120.0, model::MusicalKey::d, model::MusicalScale::major, 4, 4};
    EXPECT_EQ(edit.clip, trimmed);
    EXPECT_FALSE(edit.section);
    EXPECT_EQ(edit.model, model::GenerationModel::elevenlabs);
    // The prompt loses its outer spaces and gets the instrument in front: "  airy pads " with
    // "Pads" becomes "Pads: airy pads".
    EXPECT_EQ(edit.prompt, "Pads: airy pads");
    EXPECT_EQ(edit.genre, "House");
    EXPECT_EQ(edit.music, region);
    EXPECT_EQ(edit.conditionStrength, "high");
    // Both strengths are filled in whichever model is chosen: the label from the enum and this
    // number as it was passed.
    EXPECT_EQ(edit.transformStrength, 0.7);
    EXPECT_FALSE(edit.seed);
    EXPECT_FALSE(edit.rewritePrompt);
    EXPECT_TRUE(edit.reportsProgress);

    // What the gateway client builds of these: the music-edit range covers the four bars (8 s); the
    // stable-audio request names the asset's loop region in seconds of the 16-second clip.
    const auto musicEdit =
        gateway::musicEditRequest(gateway::MusicEditMode::transform, "song", edit.prompt, edit.genre,
                                  edit.music, edit.conditionStrength, std::nullopt, edit.seed);
    // This range counts from the start of the region's own context, so it runs from 0 to 4 bars ×
    // 2 s = 8 s. The region's offset within the asset does not appear in it.
    EXPECT_EQ(musicEdit.body.value("selectedRange").toObject(), (QJsonObject{{"start", 0.0}, {"end", 8.0}}));
    EXPECT_FALSE(musicEdit.body.contains("seed"));
    const auto stable = gateway::transformBodyRequest(edit.clip, edit.prompt, edit.genre, edit.music, 0.7,
                                                      false, std::nullopt, edit.seed, std::nullopt);
    // Here the offset counts, since the asset is the whole clip: 0.25 × 16 s = 4 s and 0.75 × 16 s
    // = 12 s.
    EXPECT_EQ(stable.body.value("trim").toObject(), (QJsonObject{{"start", 4.0}, {"end", 12.0}}));
    EXPECT_EQ(stable.body.value("assetId").toString(), "asset-a");

    ASSERT_TRUE(harness.waitFor([&] { return track(kMelody).status == model::GenerationStatus::idle(); }));
    // The result covers the old loop region: four bars at the clip's tempo, played whole.
    const model::Clip result = *track(kMelody).clip;
    EXPECT_EQ(result.context, region);
    EXPECT_EQ(result.sourceBPM, 120.0);
    EXPECT_EQ(result.trim, (model::Trim{0.0, 1.0}));
    EXPECT_EQ(result.serverAssetID, "asset-1");
    EXPECT_FALSE(result.starred);
    // Nothing is playing, so the result takes over at once and the replaced clip's file goes with
    // it.
    EXPECT_FALSE(fileExists(clip.fileURL));
    EXPECT_EQ(succeeded.count(), 1);
}

TEST_F(TransformTest, StrengthLabelsSeedsAndBarRounding) {
    putSineClip(kMelody, 440.0, 8);
    struct Case {
        model::ElevenLabsStrength strength;
        QString label;
        std::optional<qint64> seed;
        model::Trim trim;
        qint64 bars;
    };
    // Bars are the trim's length times eight, rounded. The trims are in 128ths, one sixteenth note
    // of eight bars: 38 of them are 2.375 bars and give 2, while 40 are exactly 2.5 and must give
    // 3, where rounding to even would give 2. These fractions are exact in binary, so the tie is a
    // real one. The seeds cover none, zero and a plain value.
    const Case cases[] = {
        {model::ElevenLabsStrength::similar, "high", std::nullopt, {0.0, 1.0}, 8},
        {model::ElevenLabsStrength::balanced, "medium", 0, {0.0, 38.0 / 128.0}, 2},  // 2.375 bars
        {model::ElevenLabsStrength::radical,
         "low",
         42,
         {0.25, 0.25 + 40.0 / 128.0},
         3},  // 2.5 bars, away from zero
    };
    for (const Case& c : cases) {
        setTrim(kMelody, c.trim);
        controller().updateTrack(kMelody, [&](model::TrackState& state) { state.generation.seed = c.seed; });
        // A failure leaves the clip as it was, so each round measures its trim against the same
        // eight bars. A success would replace the clip with a shorter one.
        client().failWith(gateway::RequestFailure::timedOut());
        transformAndWait(model::GenerationModel::stableAudio3, c.strength, 0.25);
        const auto& edit = client().edits().back();
        EXPECT_EQ(edit.conditionStrength, c.label);
        EXPECT_EQ(edit.seed, c.seed);
        EXPECT_EQ(edit.music.bars, c.bars);
        EXPECT_EQ(edit.model, model::GenerationModel::stableAudio3);
        EXPECT_EQ(edit.transformStrength, 0.25);
        EXPECT_TRUE(edit.rewritePrompt);
        // Asks whether a seed is present, not whether it is nonzero, so the seed of 0 is checked
        // too. A body without a seed would read as -1 below and not be mistaken for 0.
        if (c.seed) {
            const auto body =
                gateway::transformBodyRequest(edit.clip, edit.prompt, edit.genre, edit.music, 0.25, true,
                                              std::nullopt, edit.seed, std::nullopt);
            EXPECT_EQ(body.body.value("seed").toInteger(-1), *c.seed);
        }
    }
    // A loop region of a quarter bar rounds to no bars: a result could never be decoded, so nothing is sent.
    const std::size_t sent = client().edits().size();
    setTrim(kMelody, model::Trim{0.0, 1.0 / 32.0});
    // 1/32 of eight bars is 0.25 bar. The call is made directly because transformAndWait would
    // insist on an edit being sent.
    controller().transformClip(kMelody, model::GenerationModel::stableAudio3,
                               model::ElevenLabsStrength::balanced, 0.5);
    EXPECT_EQ(client().edits().size(), sent);
}

TEST_F(TransformTest, ATransformIsRefusedOnABusyTrackOutOfTempoOrWithoutAClip) {
    controller().transformClip(kMelody, model::GenerationModel::elevenlabs,
                               model::ElevenLabsStrength::balanced, 0.5);
    putSineClip(kMelody, 440.0, 2);
    // Waiting, queued and generating all count as busy. An earlier failure does not, so a
    // transform can be tried again without clearing it first.
    const std::pair<model::GenerationStatus, bool> statuses[] = {
        {model::GenerationStatus::pendingSwap(), false}, {model::GenerationStatus::queued(0), false},
        {model::GenerationStatus::generating(), false},  {model::GenerationStatus::failed("earlier"), true},
        {model::GenerationStatus::idle(), true},
    };
    for (const auto& [status, allowed] : statuses) {
        // The status is written by hand, with no request or swap behind it, so the refusal must
        // come from the status itself.
        controller().updateTrack(kMelody, [&](model::TrackState& state) { state.status = status; });
        const std::size_t before = client().edits().size();
        controller().transformClip(kMelody, model::GenerationModel::elevenlabs,
                                   model::ElevenLabsStrength::balanced, 0.5);
        EXPECT_EQ(client().edits().size(), before + (allowed ? 1 : 0)) << static_cast<int>(status.kind());
        if (allowed) {
            // Lets the accepted request finish. Its answer would otherwise arrive later and
            // overwrite the status that the next row sets.
            ASSERT_TRUE(harness.waitFor([&] { return !controller().isBusy(kMelody); }));
        }
    }
    // Puts the track back to idle, so only the tempo can be the reason for the refusals that
    // follow. The two values lie on either side of the accepted range.
    controller().updateTrack(
        kMelody, [](model::TrackState& state) { state.status = model::GenerationStatus::idle(); });
    for (const double bpm : {39.0, 241.0}) {
        controller().setBPM(bpm);
        const std::size_t before = client().edits().size();
        controller().transformClip(kMelody, model::GenerationModel::elevenlabs,
                                   model::ElevenLabsStrength::balanced, 0.5);
        EXPECT_EQ(client().edits().size(), before) << bpm;
    }
}

TEST_F(TransformTest, TheResultReplacesThePlayingLoopAtItsNextSwapPoint) {
    const model::Clip original = putSineClip(kMelody, 440.0, 2);
    startPlaying();
    play(0.5);
    std::vector<model::GenerationStatus::Case> statuses;
    // The signal also fires for changes that leave this status alone, so a kind is recorded only
    // when it differs from the last one. That keeps the order and the repeats that count.
    QObject::connect(&controller(), &playback::MixerController::sessionChanged,
                     [&](const model::MixerSession& session) {
                         const auto kind = session.trackState(kMelody).status.kind();
                         if (statuses.empty() || statuses.back() != kind) {
                             statuses.push_back(kind);
                         }
                     });
    client().succeedWithSine(880.0);
    transformAndWait(model::GenerationModel::elevenlabs);
    EXPECT_EQ(track(kMelody).status, model::GenerationStatus::pendingSwap());
    EXPECT_EQ(track(kMelody).clip, original);
    // Success is counted when the result arrives, while the old clip is still on the track, and
    // not at the swap.
    EXPECT_EQ(succeeded.count(), 1);

    // A two-bar clip swaps at the wrap of the four-second loop.
    playUntil(3.5);
    // At 3.5 s the bar line at 2.0 s has passed without a swap. A transform's result waits for the
    // whole loop, while a stem would have come in there.
    EXPECT_EQ(track(kMelody).clip, original);
    playUntil(4.5);
    EXPECT_NE(track(kMelody).clip, original);
    EXPECT_EQ(track(kMelody).status, model::GenerationStatus::idle());
    EXPECT_FALSE(fileExists(original.fileURL));
    EXPECT_NEAR(handoverSecond(440.0, 880.0, 0.5), 4.0, 0.006);
    // Generating appears twice: transformClip sets it straight away, then the request is reported
    // as queued and later as running. The result then waits as pendingSwap until the wrap makes
    // the track idle.
    EXPECT_EQ(statuses,
              (std::vector<model::GenerationStatus::Case>{
                  model::GenerationStatus::Case::generating, model::GenerationStatus::Case::queued,
                  model::GenerationStatus::Case::generating, model::GenerationStatus::Case::pendingSwap,
                  model::GenerationStatus::Case::idle}));
}

TEST_F(TransformTest, FailuresShowOnTheTrackAndKeepTheClip) {
    const model::Clip original = putSineClip(kMelody, 440.0, 2);
    // One failure comes from the gateway and one from rendering the loop region. Both must reach
    // the track the same way, as the failure's own description.
    const gateway::RequestFailure failures[] = {
        gateway::GenerationError::upstream("The model is overloaded", true),
        gateway::RequestFailure::rendering(platform::LoopRegionRenderer::RenderFailure(
            platform::LoopRegionRenderer::RenderError::unreadableSource)),
    };
    for (const gateway::RequestFailure& failure : failures) {
        client().failWith(failure);
        transformAndWait(model::GenerationModel::stableAudio3);
        EXPECT_EQ(track(kMelody).status, model::GenerationStatus::failed(failure.description()));
        // Guards the comparison above, which two empty texts would also pass.
        EXPECT_FALSE(failure.description().isEmpty());
        EXPECT_EQ(track(kMelody).clip, original);
    }
    EXPECT_EQ(succeeded.count(), 0);
}

TEST_F(TransformTest, TheSectionKeepsItsPlaceInTheMusic) {
    putSineClip(kMelody, 440.0, 8);
    controller().updateTrack(kMelody, [](model::TrackState& state) {
        state.section = model::Trim{0.25, 0.75};
    });
    client().succeedWithSine(660.0);
    transformAndWait(model::GenerationModel::elevenlabs);
    // The section is stored as fractions of the clip, so it keeps its place only if the length
    // stays the same: 0.25 to 0.75 of eight bars is bars 2 to 6 before and after. In a four-bar
    // result the same fractions would mean other music.
    EXPECT_EQ(track(kMelody).clip->context.bars, 8);
    EXPECT_EQ(track(kMelody).section, (model::Trim{0.25, 0.75}));
}

TEST_F(TransformTest, AResultForAControllerThatIsGoneIsDeleted) {
    putSineClip(kMelody, 440.0, 2);
    client().succeedWithSine(660.0);
    controller().transformClip(kMelody, model::GenerationModel::elevenlabs,
                               model::ElevenLabsStrength::balanced, 0.5);
    // The request is still on its way here, so its result comes back with no controller left to
    // take it.
    harness.destroyController();
    // The client outlives the controller, and its list of files shows when the result has been
    // written. Checking before that would find nothing to delete and prove nothing.
    ASSERT_TRUE(harness.waitFor([&] { return client().files().size() == 1; }));
    QCoreApplication::processEvents();
    // The folder must be empty, so the track's own clip has to be gone as well as the late result.
    EXPECT_TRUE(harness.temporaryFiles().isEmpty());
}

}  // namespace
}  // namespace velmo::test
