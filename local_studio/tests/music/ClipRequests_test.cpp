/*
 * Renders clips with compose() and checks what a request fixes about the result: its exact length,
 * whether it is refused, whether it repeats, and which stems sound. The tests share no state; they
 * build their own requests and set just the fields they are about, leaving the rest at
 * ClipRequest's defaults. Lengths and samples are compared exactly, while the instrument test
 * needs only a level threshold on each stem.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "ClipMaking.h"
#include "support/signals.h"

namespace velmo::local_studio::music {
namespace {

struct LengthCase {
    double bpm;
    std::int64_t bars;
    std::int64_t beatsPerBar;
    // The length is bars × beatsPerBar × 60 / bpm seconds at 44100 frames a second, rounded to the
    // nearest frame. Three bars of 7 at 97 BPM give 572845.36, so 572845; two bars of 3 at 133.3
    // BPM give 119099.77, so 119100, which truncation would miss by one.
    std::int64_t frames;
};

TEST(LocalMusicClipRequests, EveryClipLastsExactlyItsBarsAtItsTempo) {
    for (const LengthCase& c : {LengthCase{100.0, 4, 4, 423360}, LengthCase{120.0, 1, 4, 88200},
                                LengthCase{97.0, 3, 7, 572845}, LengthCase{133.3, 2, 3, 119100}}) {
        ClipRequest request;
        request.prompt = "warm keys";
        request.bpm = c.bpm;
        request.bars = c.bars;
        request.beatsPerBar = c.beatsPerBar;
        const RenderOutcome outcome = compose(request);
        ASSERT_TRUE(outcome.ok()) << outcome.error;
        EXPECT_EQ(outcome.clip->mix.frames(), static_cast<std::size_t>(c.frames)) << c.bpm;
        // A stem must last as long as the mix even when its instrument does not play, so that the
        // stems stay aligned frame for frame.
        for (const StereoAudio* part : {&outcome.clip->parts.drums, &outcome.clip->parts.bass,
                                        &outcome.clip->parts.vocals, &outcome.clip->parts.other}) {
            EXPECT_EQ(part->frames(), outcome.clip->mix.frames());
        }
    }
}

TEST(LocalMusicClipRequests, RequestsNoClipCanPlayAreRefusedWithAReason) {
    const auto refused = [](auto change) {
        ClipRequest request;
        change(request);
        const RenderOutcome outcome = compose(request);
        // A refusal counts only with a message, so a failure that leaves `error` empty fails the
        // test too.
        return !outcome.ok() && !outcome.error.empty();
    };
    EXPECT_TRUE(refused([](ClipRequest& r) { r.key = "H"; }));
    EXPECT_TRUE(refused([](ClipRequest& r) { r.scale = "lydian"; }));
    EXPECT_TRUE(refused([](ClipRequest& r) { r.bpm = std::nan(""); }));
    EXPECT_TRUE(refused([](ClipRequest& r) { r.bpm = 0.0; }));
    EXPECT_TRUE(refused([](ClipRequest& r) { r.bars = 0; }));
    EXPECT_TRUE(refused([](ClipRequest& r) { r.beatsPerBar = -4; }));
    // Each value is plausible alone; together, at 4 beats a bar, they ask for 1024 beats of 3 s,
    // or 3072 s.
    EXPECT_TRUE(refused([](ClipRequest& r) {
        r.bars = 256;
        r.bpm = 20.0;
    }));
    // 76 bars of 4 beats at 100 BPM last 182.4 s: past the three minutes a clip may last.
    EXPECT_TRUE(refused([](ClipRequest& r) {
        r.bars = 76;
        r.bpm = 100.0;
    }));
}

TEST(LocalMusicClipRequests, TheSameRequestWithTheSameSeedGivesTheSameSamples) {
    ClipRequest request;
    request.prompt = "drums and bass";
    request.bars = 2;
    request.seed = 11;
    const RenderOutcome first = compose(request);
    // The second render is a fresh call compared sample for sample, so state carried over from the
    // first call or an unseeded random source would show here.
    EXPECT_EQ(first.clip->mix.interleaved, compose(request).clip->mix.interleaved);
    request.seed = 12;
    EXPECT_NE(first.clip->mix.interleaved, compose(request).clip->mix.interleaved);
}

// Which stems hold sound says which instruments played.
struct InstrumentCase {
    const char* prompt;
    bool drums, bass, vocals, other;
};

TEST(LocalMusicClipRequests, ThePromptsWordsChooseTheInstrumentsThatPlay) {
    for (const InstrumentCase& c : {InstrumentCase{"Drums: boom bap", true, false, false, false},
                                    InstrumentCase{"Piano: soft chords", false, false, false, true},
                                    InstrumentCase{"Bass: subtle sub", false, true, false, false},
                                    InstrumentCase{"Vocals: airy", false, false, true, false},
                                    InstrumentCase{"Hi-Hats", true, false, false, false},
                                    InstrumentCase{"Electric Guitar: strummed", false, false, false, true},
                                    InstrumentCase{"kick and bassline with pads", true, true, false, true}}) {
        ClipRequest request;
        request.prompt = c.prompt;
        request.bars = 2;
        const RenderOutcome outcome = compose(request);
        ASSERT_TRUE(outcome.ok()) << outcome.error;
        const Parts& parts = outcome.clip->parts;
        // Comparing two booleans checks both directions: a stem expected to play must exceed an
        // RMS of 0.01 (−40 dB), and one expected to rest must stay at or below it.
        EXPECT_EQ(test::rms(parts.drums.interleaved) > 0.01, c.drums) << c.prompt;
        EXPECT_EQ(test::rms(parts.bass.interleaved) > 0.01, c.bass) << c.prompt;
        EXPECT_EQ(test::rms(parts.vocals.interleaved) > 0.01, c.vocals) << c.prompt;
        EXPECT_EQ(test::rms(parts.other.interleaved) > 0.01, c.other) << c.prompt;
    }
}

}  // namespace
}  // namespace velmo::local_studio::music
