// The local stand-in gateway as the application's own gateway client sees it: generated clips of exactly the
// requested length with a hit on every beat, one credit each, the library of the run in pages, downloads and
// stars, and requests without a token refused.

#include "local/LocalGateway.h"
#include "local/LocalClipRenderer.h"

#include "gateway/GatewayGenerationClient.h"
#include "support/TemporaryDirectoryScope.h"
#include "support/gateway/GatewayTestSupport.h"
#include "support/signals.h"

#include <gtest/gtest.h>

#include <QNetworkAccessManager>

#include <cmath>
#include <cstring>
#include <vector>

namespace velmo::tools::local {
namespace {

using gateway::fake::finish;
using gateway::fake::ScriptedTokenProvider;

// The left channel of a 16-bit stereo WAV file as LocalClipRenderer writes it (a 44-byte header).
std::vector<float> leftChannelOf(const QByteArray& wav) {
    // A frame is 4 bytes, one 16-bit sample for each side. The caller checks the file's size
    // first, since fewer than 44 bytes would make this subtraction negative.
    std::vector<float> left((wav.size() - 44) / 4);
    for (std::size_t frame = 0; frame < left.size(); ++frame) {
        qint16 sample;
        // Copies the first two bytes of the frame, the left sample; memcpy avoids reading a qint16
        // through a pointer that may not be aligned for it.
        std::memcpy(&sample, wav.constData() + 44 + 4 * frame, 2);
        left[frame] = sample / 32768.0f;
    }
    return left;
}

// Checks length and rhythm separately: first the frame count and the file size derived from it,
// then the loudness on both sides of each beat, and last the arguments that must give no clip at
// all.
TEST(LocalClip, IsExactlyTheRequestedLengthWithAHitOnEveryBeat) {
    struct Case {
        double bpm;
        qint64 bars;
        qint64 beatsPerBar;
        qint64 frames;
    };
    // Frames: bars × beats per bar × 60 / bpm × 44,100, rounded.
    const Case cases[] = {{120.0, 2, 4, 176'400}, {97.3, 3, 3, 244'748}, {174.0, 1, 7, 106'448}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bpm);
        EXPECT_EQ(clipFrames(c.bpm, c.bars, c.beatsPerBar), c.frames);
        const auto wav = renderPatternClip(c.bpm, c.bars, c.beatsPerBar);
        ASSERT_TRUE(wav.has_value());
        ASSERT_EQ(wav->size(), 44 + 4 * c.frames);
        const std::vector<float> left = leftChannelOf(*wav);
        // Every beat starts with a hit: the 30 ms after it are far louder than the 30 ms before it.
        const double beatFrames = 60.0 / c.bpm * kClipSampleRate;
        // 30 ms at 44,100 frames a second: 0.03 × 44,100 = 1,323.
        const std::size_t window = 1323;
        // Starts at beat 1, because beat 0 has no audio before it and onset - window would wrap
        // round below zero.
        for (qint64 beat = 1; beat < c.bars * c.beatsPerBar; ++beat) {
            // Each onset is worked out from the beat number and rounded once, so rounding errors
            // do not add up over the clip.
            const auto onset = static_cast<std::size_t>(std::llround(beat * beatFrames));
            EXPECT_GT(velmo::test::rms(left.data() + onset, window),
                      3 * velmo::test::rms(left.data() + onset - window, window))
                << "beat " << beat;
        }
    }
    // No tempo, a tempo that is not a number, no bars, no beats, and a clip far too long: 64,000
    // beats at 1 BPM last 3,840,000 seconds, about 677 GB of samples, while a WAV file's size
    // field has 32 bits.
    for (const auto& refused :
         {renderPatternClip(0.0, 2, 4), renderPatternClip(std::nan(""), 2, 4), renderPatternClip(120.0, 0, 4),
          renderPatternClip(120.0, 2, 0), renderPatternClip(1.0, 1000, 64)}) {
        EXPECT_FALSE(refused.has_value());
    }
}

class LocalGatewayTest : public testing::Test {
protected:
    // The client borrows session_, so it must not outlive the fixture; the tests keep their
    // clients as locals of the test body.
    gateway::GatewayGenerationClient client(std::shared_ptr<gateway::GenerationTokenProvider> tokens) {
        return gateway::GatewayGenerationClient(local_.baseURL(), std::move(tokens), &session_);
    }
    // Asks for a two-bar clip in G minor at 124 BPM and waits for the answer. The size checks in
    // the tests repeat these numbers, so change them together.
    platform::Expected<gateway::GeneratedAudio, gateway::RequestFailure> generate(
        const gateway::GatewayGenerationClient& with, QString prompt) {
        auto task = with.generateStem(prompt, "House",
                                      {124.0, model::MusicalKey::g, model::MusicalScale::minor, 2, 4}, 0.5,
                                      model::GenerationModel::elevenlabs, false, false);
        return finish(task);
    }

    // Declared first, so it is constructed before the gateway and the session and destroyed after
    // them.
    test::TemporaryDirectoryScope temporary_;
    LocalGateway local_;
    QNetworkAccessManager session_;
};

// Follows one run in order: two generations, the balance, then the library they left behind. The
// later steps rely on the earlier ones, since "second" is the newest clip only because it was made
// last.
TEST_F(LocalGatewayTest, GenerationsCostACreditEachAndMakeTheLibraryOfTheRun) {
    const auto signedIn = client(ScriptedTokenProvider::withToken("local-token"));
    for (const QString prompt : {"first", "second"}) {
        const auto made = generate(signedIn, prompt);
        ASSERT_TRUE(made.hasValue()) << made.error().description().toStdString();
        QFile file(made->url.toLocalFile());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // 2 bars of 4 beats at 124 BPM.
        EXPECT_EQ(file.size(), 44 + 4 * clipFrames(124.0, 2, 4));
    }
    auto balance = signedIn.fetchCreditBalance();
    EXPECT_EQ(finish(balance).value(), LocalGateway::kInitialCredits - 2);

    // Newest first, one to a page.
    auto firstPage = signedIn.listAssets(1, 1);
    const auto page = finish(firstPage);
    ASSERT_TRUE(page.hasValue());
    // total counts the whole library, not the page, so it is 2 although the page holds one clip.
    EXPECT_EQ(page->total, 2);
    ASSERT_EQ(page->assets.size(), 1);
    const gateway::RemoteAsset newest = page->assets.front();
    EXPECT_EQ(newest.prompt, "second");
    ASSERT_TRUE(newest.musicContext.has_value());
    EXPECT_EQ(newest.musicContext->bars, 2);
    EXPECT_FALSE(newest.starred);

    auto download = signedIn.downloadAsset(newest.assetID);
    const auto audio = finish(download);
    ASSERT_TRUE(audio.hasValue());
    EXPECT_EQ(audio->data.size(), 44 + 4 * clipFrames(124.0, 2, 4));
    auto star = signedIn.setStarred(newest.assetID, true);
    EXPECT_TRUE(finish(star).hasValue());
    // Pages count from 1: with one clip to a page, page 1 holds "second" and page 2 holds "first".
    auto secondPage = signedIn.listAssets(2, 1);
    const auto older = finish(secondPage);
    ASSERT_TRUE(older.hasValue());
    ASSERT_EQ(older->assets.size(), 1);
    EXPECT_EQ(older->assets.front().prompt, "first");
    // The library is listed again because newest is a copy taken before the star was set and would
    // still show it unstarred.
    auto again = signedIn.listAssets(1, 1);
    EXPECT_TRUE(finish(again)->assets.front().starred);
}

// Looks at the gateway's own counters as well as the client's answer, so a request that was
// refused but still charged or stored would fail the test.
TEST_F(LocalGatewayTest, WithoutATokenNothingIsGeneratedOrSpentAndEditsSayTheyNeedTheRealGateway) {
    // The temporary client lives until the end of this statement, and generate has waited for the
    // answer by then.
    const auto made = generate(client(ScriptedTokenProvider::withoutToken()), "anything");
    ASSERT_FALSE(made.hasValue());
    EXPECT_EQ(local_.clipCount(), 0);
    EXPECT_EQ(local_.credits(), LocalGateway::kInitialCredits);

    const auto signedIn = client(ScriptedTokenProvider::withToken("local-token"));
    auto sectionEdits = signedIn.supportsSectionEdit();
    EXPECT_FALSE(finish(sectionEdits));
    // Signed in this time, so the failure comes from the operation and not from a missing token;
    // the text check below tells the two apart.
    auto separation = signedIn.separateStem("local-1", model::StemPart::drums, 0.0, 1.0);
    const auto separated = finish(separation);
    ASSERT_FALSE(separated.hasValue());
    EXPECT_TRUE(separated.error().description().contains("real gateway"));
}

}  // namespace
}  // namespace velmo::tools::local
