// Section editing: which sections and models are accepted, what reaches the gateway for one take or four
// candidates, and what becomes of the answer.

#include "model/LoopRules.h"
#include "support/playback/ControllerFixture.h"

namespace velmo::test {
namespace {

constexpr model::TrackID kTexture = model::TrackID::texture;
using Models = QList<model::GenerationModel>;
// The order matters, since the lists are compared element by element: ElevenLabs comes before
// Stable Audio.
const Models kBoth{model::GenerationModel::elevenlabs, model::GenerationModel::stableAudio3};
const Models kEleven{model::GenerationModel::elevenlabs};
const Models kStable{model::GenerationModel::stableAudio3};

// Compared as standard vectors: Qt's comparison of two empty lists hands a null pointer to memcmp.
std::vector<model::GenerationModel> listed(const Models& models) {
    return {models.begin(), models.end()};
}

// Builds a clip from numbers alone; the URL stays empty because the section rules are given only
// musical lengths and fractions. The trim is a fraction of the whole clip, so {0.0, 0.5} of a 16 s
// clip is an 8 s loop.
model::Clip clipOf(qint64 bars, double bpm, model::Trim trim) {
    model::MusicContext context;
    context.bpm = bpm;
    context.bars = bars;
    model::Clip clip = model::Clip::make(QUrl(), bpm, context, QStringLiteral("asset"));
    clip.trim = trim;
    return clip;
}

// Each row runs the rule twice, with and without the gateway's support for Stable Audio edits.
// Losing that support turns kBoth into kEleven and kStable into an empty list, and leaves the
// other rows as they are.
TEST(SectionEditRule, SectionsAndLoopLengthsDecideTheModels) {
    struct Case {
        const char* name;
        model::Clip clip;
        std::optional<model::Trim> section;
        Models supported;    // with the gateway offering stable-audio section edits
        Models unsupported;  // without
    };
    // Eight bars of 4/4 at 120 BPM: 16 s, a bar lasts 2 s.
    const model::Clip whole = clipOf(8, 120.0, {0.0, 1.0});
    // Sections are fractions of the clip, not of the loop. In the 16 s clip 0.25 is two bars or 4
    // s, while 0.1875 is 3 s: long enough, but one and a half bars, so it is refused for not being
    // whole bars. At 160 BPM the clip lasts 8 × 4 × 60 / 160 = 12 s and a quarter of it is exactly
    // 3 s, which is accepted. At 48 BPM it lasts 40 s, and even a 10 s section is refused.
    const Case cases[] = {
        {"no section", whole, std::nullopt, {}, {}},
        {"one bar is 2 s", whole, model::Trim{0.0, 0.125}, {}, {}},
        {"2 s left before it", whole, model::Trim{0.125, 0.375}, {}, {}},
        {"starts at the loop start", whole, model::Trim{0.0, 0.25}, kBoth, kEleven},
        {"ends at the loop end", whole, model::Trim{0.75, 1.0}, kBoth, kEleven},
        {"the whole loop", whole, model::Trim{0.0, 1.0}, {}, {}},
        {"one and a half bars", whole, model::Trim{0.0, 0.1875}, {}, {}},
        {"outside the loop", clipOf(8, 120.0, {0.5, 1.0}), model::Trim{0.0, 0.25}, {}, {}},
        {"an 8 s loop", clipOf(8, 120.0, {0.0, 0.5}), model::Trim{0.0, 0.25}, kStable, {}},
        {"a 40 s loop", clipOf(8, 48.0, {0.0, 1.0}), model::Trim{0.0, 0.25}, {}, {}},
        {"exactly 3 s of section", clipOf(8, 160.0, {0.0, 1.0}), model::Trim{0.0, 0.25}, kBoth, kEleven},
        {"a NaN section", whole, model::Trim{std::nan(""), 0.25}, {}, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(listed(playback::allowedSectionEditModels(c.section, c.clip, true)), listed(c.supported))
            << c.name;
        EXPECT_EQ(listed(playback::allowedSectionEditModels(c.section, c.clip, false)), listed(c.unsupported))
            << c.name;
        // The views' message agrees: none exactly when ElevenLabs may edit the section.
        const auto message =
            model::sectionValidationMessage(c.section, c.clip.context.bars, c.clip.context.beatsPerBar,
                                            c.clip.trim.start, c.clip.trim.end, c.clip.context.bpm);
        // The message speaks for ElevenLabs alone. The 8 s loop shows the difference: Stable Audio
        // may edit it, yet a message is still expected.
        EXPECT_EQ(!message.has_value(), c.supported.contains(model::GenerationModel::elevenlabs)) << c.name;
    }
}

class SectionEditTest : public ControllerFixture {
protected:
    // Eight bars at 60 BPM in E minor (32 s), looped over its middle four (16 s), with bars 3–4 of the clip
    // highlighted: right at the loop's start.
    model::Clip prepare() {
        // Clip, loop and section use the same fractions of 32 s: the loop is 8 s to 24 s and the
        // section 8 s to 16 s. The section therefore covers half of the loop, though only a
        // quarter of the clip. Key, genre, prompt and seed are set here so that the tests can find
        // these very values in the request.
        model::Clip clip = makeSineClip(440.0, 8, QStringLiteral("asset-s"), 60.0);
        clip.context.key = model::MusicalKey::e;
        clip.trim = model::Trim{0.25, 0.75};
        EXPECT_TRUE(controller().applyGeneratedClip(clip, kTexture));
        controller().updateTrack(kTexture, [](model::TrackState& state) {
            state.section = model::Trim{0.25, 0.5};
            state.prompt = "granular shimmer";
            state.generation.seed = 11;
        });
        controller().updateSession([](model::MixerSession& session) { session.genre = "Ambient"; });
        return clip;
    }
    // The music of the loop, not of the clip: four bars of four beats where the clip has eight
    // bars. An edit is asked for with this context, and its result carries it.
    const model::MusicContext region{60.0, model::MusicalKey::e, model::MusicalScale::minor, 4, 4};
};

TEST_F(SectionEditTest, OneElevenLabsTakeIsAskedForTheLoopAndReplacesTheClip) {
    const model::Clip clip = prepare();
    client().succeedWithSine(660.0);
    // The false asks for a single take, which goes out as an edit; true would ask for candidates,
    // which go out as a stream.
    controller().editSection(kTexture, model::GenerationModel::elevenlabs, model::ElevenLabsStrength::radical,
                             false, 0.4);
    // Status and request are checked without running the event loop: both must be in place by the
    // time editSection returns.
    EXPECT_EQ(track(kTexture).status, model::GenerationStatus::generating());
    ASSERT_EQ(client().edits().size(), 1u);
    const auto& edit = client().edits()[0];
    // The request carries the untouched clip, with the section still in fractions of that clip;
    // only the music is narrowed to the loop.
    EXPECT_EQ(edit.clip, clip);
    EXPECT_EQ(edit.section, (model::Trim{0.25, 0.5}));
    EXPECT_EQ(edit.model, model::GenerationModel::elevenlabs);
    EXPECT_EQ(edit.prompt, "granular shimmer");
    EXPECT_EQ(edit.genre, "Ambient");
    EXPECT_EQ(edit.music, region);
    // The two scales run in opposite directions: a radical edit holds on to the original least, so
    // it is sent as "low". The candidates test below sends similar as "high".
    EXPECT_EQ(edit.conditionStrength, "low");
    EXPECT_EQ(edit.transformStrength, 0.4);
    EXPECT_EQ(edit.seed, 11);
    EXPECT_FALSE(edit.reportsProgress);  // the queue position is not shown for an edit

    ASSERT_TRUE(harness.waitFor([&] { return track(kTexture).status == model::GenerationStatus::idle(); }));
    const model::Clip result = *track(kTexture).clip;
    // The answer holds just the loop, so the new clip has four bars and its trim opens to the full
    // length. The section is converted to match: its start becomes (0.25 − 0.25) / 0.5 = 0 and its
    // end (0.5 − 0.25) / 0.5 = 0.5.
    EXPECT_EQ(result.context, region);
    EXPECT_EQ(result.sourceBPM, 60.0);
    EXPECT_EQ(result.trim, (model::Trim{0.0, 1.0}));
    // The replaced clip's file is deleted along with the swap.
    EXPECT_FALSE(fileExists(clip.fileURL));
    // The highlighted bars were the first half of the loop: they are the first half of the new clip.
    EXPECT_EQ(track(kTexture).section, (model::Trim{0.0, 0.5}));
    EXPECT_EQ(succeeded.count(), 1);
}

TEST_F(SectionEditTest, StableAudioIsOfferedOnlyWhenTheGatewaySaysSo) {
    prepare();
    // This section would suit Stable Audio by its lengths; the edit is refused because this
    // harness's gateway has not offered the capability.
    controller().editSection(kTexture, model::GenerationModel::stableAudio3,
                             model::ElevenLabsStrength::balanced, false, 0.5);
    EXPECT_TRUE(client().edits().empty());

    // The capabilities are asked for when the controller is made, one after the other.
    harness.destroyController();
    PlaybackHarness second;
    // Set before waitFor runs the event loop, so that the answers to the controller's questions
    // carry these values.
    second.client().setCapabilities(true, true);
    // Stem separation is asked about last, so once it is known the section-edit answer has arrived
    // too, and the next check needs no wait of its own.
    ASSERT_TRUE(second.waitFor([&] { return second.controller().supportsStemSeparation(); }));
    EXPECT_TRUE(second.controller().supportsStableAudioSectionEdit());
    EXPECT_EQ(second.client().capabilityLog(),
              (std::vector<QString>{"ask sectionEdit", "answer sectionEdit", "ask stemSeparation",
                                    "answer stemSeparation"}));
    const model::Clip clip = makeSineClip(440.0, 8);
    ASSERT_TRUE(second.controller().applyGeneratedClip(clip, kTexture));
    second.controller().updateTrack(kTexture, [](model::TrackState& state) {
        state.section = model::Trim{0.0, 0.25};
    });
    second.controller().editSection(kTexture, model::GenerationModel::stableAudio3,
                                    model::ElevenLabsStrength::balanced, false, 0.5);
    ASSERT_EQ(second.client().edits().size(), 1u);
    EXPECT_EQ(second.client().edits()[0].model, model::GenerationModel::stableAudio3);
    EXPECT_EQ(second.client().edits()[0].transformStrength, 0.5);
    // Lets the accepted edit come to its end before the second harness is destroyed.
    ASSERT_TRUE(second.waitFor([&] { return !second.controller().isBusy(kTexture); }));
}

TEST_F(SectionEditTest, EditsThatDoNotQualifyAreRefused) {
    prepare();
    // Tries the single take and the four candidates, since both must pass the same checks. It
    // expects no edits so far and an idle track, so it can only be used before the accepted edit
    // at the end and not while another status is set.
    const auto refused = [&](const char* why) {
        controller().editSection(kTexture, model::GenerationModel::elevenlabs,
                                 model::ElevenLabsStrength::balanced, false, 0.5);
        controller().editSection(kTexture, model::GenerationModel::elevenlabs,
                                 model::ElevenLabsStrength::balanced, true, 0.5);
        EXPECT_TRUE(client().edits().empty()) << why;
        EXPECT_FALSE(audition().has_value()) << why;
        EXPECT_EQ(track(kTexture).status, model::GenerationStatus::idle()) << why;
    };
    controller().updateTrack(kTexture, [](model::TrackState& state) {
        // In an eight-bar clip this starts 2.4 bars in and lasts 1.6 bars, so neither the start
        // nor the length falls on a bar.
        state.section = model::Trim{0.3, 0.5};
    });
    refused("the section is not whole bars");
    controller().updateTrack(kTexture, [](model::TrackState& state) { state.section.reset(); });
    refused("no section");
    controller().updateTrack(kTexture, [](model::TrackState& state) {
        state.section = model::Trim{0.25, 0.5};
        // The section is valid again, which leaves the waiting swap as the reason for refusal. The
        // helper cannot be used here because it expects an idle track.
        state.status = model::GenerationStatus::pendingSwap();
    });
    controller().editSection(kTexture, model::GenerationModel::elevenlabs,
                             model::ElevenLabsStrength::balanced, false, 0.5);
    EXPECT_TRUE(client().edits().empty());
    controller().updateTrack(
        kTexture, [](model::TrackState& state) { state.status = model::GenerationStatus::idle(); });
    // The clip was made at 60 BPM, so 241 is just over four times its tempo. The 120 set
    // afterwards is twice its tempo, and the edit at the end is accepted there.
    controller().setBPM(241.0);
    refused("out of tempo");
    controller().setBPM(120.0);
    controller().openStemSeparation(kTexture);
    refused("the stem chooser is open on the track");
    controller().cancelStemAudition();
    // With every obstacle lifted the same call goes through, which shows that the refusals came
    // from the states set above and not from the clip or the section.
    controller().editSection(kTexture, model::GenerationModel::elevenlabs,
                             model::ElevenLabsStrength::balanced, false, 0.5);
    EXPECT_EQ(client().edits().size(), 1u);
    // Waits for the take to finish so that no edit is still running at teardown.
    ASSERT_TRUE(harness.waitFor([&] { return !controller().isBusy(kTexture); }));
}

TEST_F(SectionEditTest, FourCandidatesOpenAnAuditionOfTheTrack) {
    const model::Clip clip = prepare();
    // The session's key is made to differ from the clip's E, so a request or candidate that took
    // its key from the session would not match region.
    controller().updateSession(
        [](model::MixerSession& session) { session.music.key = model::MusicalKey::bFlat; });
    controller().editSection(kTexture, model::GenerationModel::elevenlabs, model::ElevenLabsStrength::similar,
                             true, 0.8);
    // The audition is open as soon as the call returns, with four slots and the current clip kept
    // as the original. The track itself stays idle, because candidates live in the audition until
    // one is kept.
    ASSERT_TRUE(audition().has_value());
    EXPECT_EQ(audition()->track, kTexture);
    EXPECT_EQ(audition()->original, clip);
    EXPECT_EQ(audition()->variationSlots.size(), 4);
    EXPECT_EQ(track(kTexture).status, model::GenerationStatus::idle());
    ASSERT_EQ(client().streams().size(), 1u);
    const auto& call = client().streams()[0];
    EXPECT_TRUE(call.sectionVariants);
    EXPECT_EQ(call.clip, clip);
    EXPECT_EQ(call.model, model::GenerationModel::elevenlabs);
    EXPECT_EQ(call.prompt, "granular shimmer");
    EXPECT_EQ(call.genre, "Ambient");
    EXPECT_EQ(call.section, (model::Trim{0.25, 0.5}));
    EXPECT_EQ(call.music, region);
    EXPECT_EQ(call.transformStrength, 0.8);
    // A stream is given the track's whole generation settings, where the single take above is
    // checked for its seed alone.
    EXPECT_EQ(call.settings, track(kTexture).generation);
    EXPECT_EQ(call.conditionStrength, "high");
    EXPECT_EQ(call.count, 4);

    // Candidates of an edit keep the clip's key, not the session's.
    client().deliverSine(0, 1, 880.0);
    // A copy of the slot, not a reference: it is read again after keepCandidate, when the
    // audition's own slots can no longer be relied on.
    const auto slot = audition()->variationSlots[1];
    ASSERT_EQ(slot.phase.kind(), model::VariationPhase::Case::ready);
    EXPECT_EQ(slot.phase.candidate()->clip.context, region);
    EXPECT_EQ(slot.phase.candidate()->clip.sourceBPM, 60.0);
    controller().auditionCandidate(*slot.phase.candidate());
    EXPECT_EQ(audition()->active, slot.phase.candidate()->id);
    // One delivered candidate out of four is enough for the finished run to count as a success,
    // and it counts once.
    client().finishStream(0);
    EXPECT_EQ(succeeded.count(), 1);
    // Keeping moves the auditioned candidate's clip onto the track, unchanged.
    controller().keepCandidate();
    EXPECT_EQ(track(kTexture).clip, slot.phase.candidate()->clip);
    expectTeardownLeavesNoFiles();
}

TEST_F(SectionEditTest, CandidatesForAnotherTrackReplaceItsAudition) {
    prepare();
    // The drums run becomes stream 0 and the section edit stream 1. The first opens only after the
    // event loop has run, hence the wait; the second is there when editSection returns.
    putSineClip(model::TrackID::drums, 330.0, 2);
    controller().generateVariations(model::TrackID::drums);
    ASSERT_TRUE(harness.waitFor([&] { return client().streams().size() == 1; }));
    ASSERT_EQ(audition()->track, model::TrackID::drums);
    controller().editSection(kTexture, model::GenerationModel::elevenlabs,
                             model::ElevenLabsStrength::balanced, true, 0.5);
    EXPECT_EQ(audition()->track, kTexture);
    ASSERT_EQ(client().streams().size(), 2u);
    // The replaced run no longer reaches the audition: what it still delivers is deleted.
    EXPECT_FALSE(fileExists(client().deliverSine(0, 0, 880.0)));
    // The late candidate was aimed at slot 0 of the old run. The same slot of the new audition
    // must still be loading, which shows that deliveries are matched to their run and not just to
    // a slot number.
    EXPECT_EQ(audition()->variationSlots[0].phase, model::VariationPhase::loading());
}

TEST_F(SectionEditTest, AFailedTakeShowsOnTheTrack) {
    const model::Clip clip = prepare();
    // The gateway's validation text has to reach the track's status word for word.
    client().failWith(gateway::GenerationError::validation("The section is too short for this model"));
    controller().editSection(kTexture, model::GenerationModel::elevenlabs,
                             model::ElevenLabsStrength::balanced, false, 0.5);
    ASSERT_TRUE(harness.waitFor([&] { return !controller().isBusy(kTexture); }));
    EXPECT_EQ(track(kTexture).status,
              model::GenerationStatus::failed("The section is too short for this model"));
    // A failed take leaves the old clip in place and announces no success.
    EXPECT_EQ(track(kTexture).clip, clip);
    EXPECT_EQ(succeeded.count(), 0);
}

}  // namespace
}  // namespace velmo::test
