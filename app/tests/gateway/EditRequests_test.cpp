// Edit requests and the reference upload: the bodies of both edit endpoints, the section range, candidate
// seeds, the byte-exact multipart bodies, and the order of upload and edit against the fake gateway.

#include "EditTestSupport.h"
#include "support/gateway/AnswerCases.h"

#include "gateway/GatewayEditRequests.h"
#include "platform/LoopRegionRenderer.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QTemporaryDir>
#include <QUuid>

#include <limits>

namespace velmo::gateway {

namespace {

using fake::Response;

// The example clip: 4 bars of 4/4 at 120 BPM (8 s), trimmed to 0.25…0.75.
model::Clip exampleClip() {
    // The path leads to no file, which is enough for tests that compute ranges and bodies from the
    // numbers. Anything that renders needs the fixture's clip instead.
    model::Clip clip =
        model::Clip::make(QUrl::fromLocalFile("/nonexistent.wav"), 120.0,
                          model::MusicContext{120.0, model::MusicalKey::a, model::MusicalScale::minor, 4, 4});
    clip.trim = model::Trim{0.25, 0.75};
    return clip;
}

// The edit context of that loop: 2 bars at the source tempo.
const model::MusicContext kEditMusic{120.0, model::MusicalKey::fSharp, model::MusicalScale::dorian, 2, 4};

// Seconds, in the shape shared by `selectedRange`, `maskRange` and `trim`. The zero point differs:
// `trim` counts from the start of the clip, the other two from the start of the loop.
QJsonObject range(double start, double end) {
    return QJsonObject{{"start", start}, {"end", end}};
}

// The JSON form of `kEditMusic`, spelled out by hand so that a change in the mapping shows up.
// `duration` is derived: 2 bars × 4 beats × 60 / 120 s = 4 s.
QJsonObject editMusicContextJson() {
    return QJsonObject{{"bpm", 120.0}, {"key", "F#"},      {"scale", "dorian"},
                       {"bars", 2},    {"beatsPerBar", 4}, {"duration", 4.0}};
}

TEST(SectionRange, IsMeasuredInSecondsFromTheLoopStart) {
    const model::Clip clip = exampleClip();
    // (0.5 - 0.25) × 8 s = 2 s and (0.75 - 0.25) × 8 s = 4 s. A section that begins at the trim
    // start begins at 0, as the next line shows.
    EXPECT_EQ(sectionRangePayload(clip, 0.5, 0.75), range(2.0, 4.0));
    EXPECT_EQ(sectionRangePayload(clip, 0.25, 0.5), range(0.0, 2.0));
    // The clip's duration ignores the trim and covers the full 8 s. The edit loop's 4 s come from
    // the music context alone.
    EXPECT_DOUBLE_EQ(clipDuration(clip), 8.0);
    EXPECT_DOUBLE_EQ(editLoopDuration(kEditMusic), 4.0);
}

TEST(CandidateSeeds, WrapInSixtyFourBitsAndKeepTheSignOfTheRemainder) {
    struct Case {
        std::optional<qint64> seed;
        qint64 index;
        std::optional<qint64> expected;
    };
    // From here an index of 1 leaves the signed range. Signed overflow is undefined in C++, so the
    // addition has to wrap by explicit means, such as unsigned arithmetic.
    const qint64 maximum = std::numeric_limits<qint64>::max();
    // The expected value is (seed + index) % 2^31. 2147483647 + 1 leaves 0, and -2147483650 leaves
    // -2, because the remainder takes the sign of the dividend. A missing seed stays missing for
    // any index.
    const Case cases[] = {
        {2'147'483'647, 0, 2'147'483'647},
        {2'147'483'647, 1, 0},
        {2'147'483'647, 2, 1},
        {2'147'483'647, 3, 2},
        {42, 3, 45},
        {-5, 2, -3},
        {-2'147'483'650, 0, -2},
        {maximum, 1, 0},               // wraps to −2^63, a multiple of 2^31
        {maximum, 2, -2'147'483'647},  // −2^63 + 1
        {std::nullopt, 3, std::nullopt},
    };
    for (const Case& entry : cases) {
        // The message prints a missing seed as 0 just for reading; the comparison uses the
        // optional itself.
        EXPECT_EQ(candidateSeed(entry.seed, entry.index), entry.expected)
            << entry.seed.value_or(0) << " + " << entry.index;
    }
}

TEST(DecimalText, IsTheShortestRoundTripWithAFractionDigit) {
    // Whole numbers keep one fraction digit. The `trimStart` and `trimEnd` fields of the upload
    // have this same form, and there the bytes are compared exactly.
    EXPECT_EQ(shortestDecimalText(2.0), "2.0");
    EXPECT_EQ(shortestDecimalText(6.0), "6.0");
    EXPECT_EQ(shortestDecimalText(0.1), "0.1");
    // 0.1 + 0.2 is not the double nearest to 0.3, so it takes 17 digits to read back the same
    // value, while 0.1 needs one.
    EXPECT_EQ(shortestDecimalText(0.1 + 0.2), "0.30000000000000004");
    EXPECT_EQ(shortestDecimalText(-0.0), "-0.0");
    // With an exponent no ".0" is added, and the exponent has at least two digits.
    EXPECT_EQ(shortestDecimalText(1e-5), "1e-05");
    EXPECT_EQ(shortestDecimalText(2.5e21), "2.5e+21");
}

TEST(MultipartFields, AreFramedByTheBoundaryWithCrLf) {
    // Both fields go into the same buffer. Each ends in CRLF, so the next delimiter starts on a
    // line of its own. The closing delimiter with its trailing "--" is not part of a field, so
    // whoever builds the whole body has to add it.
    QByteArray body;
    appendMultipartField("trimStart", "2.0", body, "Korvandel-X");
    appendMultipartField("note", "grüße", body, "Korvandel-X");
    // The second value must arrive as UTF-8 bytes. The literal is split after \x9f because a hex
    // escape takes in as many hex digits as follow, and the "e" would be read as one of them.
    EXPECT_EQ(body,
              "--Korvandel-X\r\nContent-Disposition: form-data; name=\"trimStart\"\r\n\r\n2.0\r\n"
              "--Korvandel-X\r\nContent-Disposition: form-data; name=\"note\"\r\n\r\ngr\xc3\xbc\xc3\x9f"
              "e\r\n");
}

TEST(MusicEditBodies, CarryTheMembersOfTheirMode) {
    const QJsonObject mask = range(2.0, 4.0);
    struct Case {
        const char* name;
        GatewayGenerationClient::EditRequest request;
        QJsonObject expected;
    };
    // `selectedRange` is the whole loop in all four cases, inpainting included. The part to be
    // changed is named by `maskRange`, which the section case adds.
    const QJsonObject common{{"songId", "song-1"},
                             {"prompt", "airy pads"},
                             {"genre", "Ambient"},
                             {"musicContext", editMusicContextJson()},
                             {"selectedRange", range(0.0, 4.0)}};
    // Works on a copy of `common`, so the cases cannot affect each other.
    auto with = [&common](QJsonObject extra) {
        QJsonObject body = common;
        for (auto member = extra.begin(); member != extra.end(); ++member) {
            body.insert(member.key(), member.value());
        }
        return body;
    };
    // The variation amount picks mode and strength together. Seeds depend on the function: the
    // whole-loop request sends 2^31 as it is, while section candidate 1 sends (2147483647 + 1) %
    // 2^31 = 0. Where no seed is given, the member is absent.
    const Case cases[] = {
        {"subtle variation",
         variationRequest("song-1", "airy pads", "Ambient", kEditMusic, model::VariationAmount::subtle, 7),
         with({{"mode", "variation"}, {"conditionStrength", "xhigh"}, {"seed", 7}})},
        {"strong variation without seed",
         variationRequest("song-1", "airy pads", "Ambient", kEditMusic, model::VariationAmount::strong,
                          std::nullopt),
         with({{"mode", "transform"}, {"conditionStrength", "high"}})},
        {"whole-loop transform",
         musicEditRequest(MusicEditMode::transform, "song-1", "airy pads", "Ambient", kEditMusic, "medium",
                          std::nullopt, 2'147'483'648LL),
         with({{"mode", "transform"}, {"conditionStrength", "medium"}, {"seed", 2'147'483'648LL}})},
        {"section candidate 1",
         sectionEditRequest(1, "song-1", "airy pads", "Ambient", kEditMusic, "low", mask, 2'147'483'647),
         with({{"mode", "inpaint"}, {"conditionStrength", "low"}, {"maskRange", mask}, {"seed", 0}})},
    };
    for (const Case& entry : cases) {
        EXPECT_EQ(entry.request.path, "api/generation/music-edit") << entry.name;
        // These edits refer to their audio by song ID, so no WAV goes with them.
        EXPECT_FALSE(entry.request.sourceWAV) << entry.name;
        // Whole objects are compared, so an extra member fails just as a missing or wrong one
        // does.
        EXPECT_EQ(entry.request.body, entry.expected) << entry.name;
    }
}

TEST(TransformBodies, NameTheAssetOrCarryTheLoopAudio) {
    model::Clip withAsset = exampleClip();
    withAsset.serverAssetID = "asset-9";
    const model::Clip withoutAsset = exampleClip();
    // Not a real WAV. The bytes are carried along without being parsed, so a short marker is
    // enough to recognise them.
    const QByteArray wav("RIFF-loop");
    const QJsonObject mask = range(2.0, 4.0);
    const QJsonObject base{{"model", "stable-audio-3"}, {"prompt", "gritty bass"},
                           {"genre", "Techno"},         {"musicContext", editMusicContextJson()},
                           {"transformStrength", 0.35}, {"rewritePrompt", false}};

    // The audio is handed over although the clip has an asset, and the request has to drop it.
    // Candidate 2 with seed 10 sends 10 + 2 = 12.
    const auto named =
        transformRequest(2, withAsset, "gritty bass", "Techno", kEditMusic, 0.35, false, mask, 10, wav);
    QJsonObject expectedNamed = base;
    expectedNamed.insert("assetId", "asset-9");
    expectedNamed.insert("trim", range(2.0, 6.0));
    expectedNamed.insert("maskRange", mask);
    expectedNamed.insert("seed", 12);
    EXPECT_EQ(named.path, "api/generation/transform");
    EXPECT_EQ(named.body, expectedNamed);
    EXPECT_FALSE(named.sourceWAV) << "a named asset travels without audio";

    // This function takes no candidate index. With no asset, mask or seed the body must equal
    // `base` exactly, so absent values leave no null or empty members behind, and the audio ends
    // up in `sourceWAV`.
    const auto carried = transformBodyRequest(withoutAsset, "gritty bass", "Techno", kEditMusic, 0.35, false,
                                              std::nullopt, std::nullopt, wav);
    EXPECT_EQ(carried.body, base);
    EXPECT_EQ(carried.sourceWAV, wav);
}

// Runs the client's upload and edit calls over a real tone file. A test sets the POST routes, lets
// fake::finish() drive the returned task to its result, then reads the recorded requests to see
// what was sent and in which order.
class EditRequestsAgainstGateway : public ::testing::Test {
protected:
    void SetUp() override {
        clip_ = fake::clipOverTone(directory_.path(), "clip.wav");
        clip_.trim = model::Trim{0.25, 0.75};
        // The edit streams in these tests name this file as their result, so a successful edit
        // also shows up as a download in the gateway's request list.
        gateway_.route("GET", "/files/out", Response::raw(200, "audio/wav", "out"));
    }

    // Used as a temporary: the task goes on after the client object is gone, until fake::finish()
    // returns. `session_` is passed by pointer and must live longer than the task.
    GatewayGenerationClient client() {
        return GatewayGenerationClient(gateway_.url("/"), fake::ScriptedTokenProvider::withToken("tok"),
                                       &session_);
    }

    // What the renderer makes of the clip's loop region, for byte comparisons.
    QByteArray loopWAV() const {
        // The numbers repeat what SetUp() gives `clip_`, so both must change together. A failed
        // rendering is reported here and yields an empty array, since ASSERT_* cannot be used in a
        // function that returns a value. The result is 44 + 4 × 44,100 × 2 = 352,844 bytes long.
        auto wav = platform::LoopRegionRenderer::renderTrimToWAV(clip_.fileURL, 8.0, 0.25, 0.75);
        EXPECT_TRUE(wav);
        return wav ? wav.value() : QByteArray();
    }

    // Destruction runs in reverse, so the session is gone before the gateway and the directories
    // are removed last.
    fake::TemporaryDirectoryScope temporary_;
    QTemporaryDir directory_;
    fake::Gateway gateway_;
    QNetworkAccessManager session_;
    model::Clip clip_;
};

TEST_F(EditRequestsAgainstGateway, TheReferenceUploadIsByteExact) {
    gateway_.route("POST", "/api/generation/reference",
                   Response::json(200, QJsonObject{{"songId", "song-77"}}));
    auto task = client().uploadReference(clip_);
    const auto songID = fake::finish(task);
    // The streamed message is evaluated on failure alone, so error() is not called on a successful
    // result.
    ASSERT_TRUE(songID) << songID.error().description().toStdString();
    EXPECT_EQ(songID.value(), "song-77");

    ASSERT_EQ(gateway_.requests().size(), 1);
    const fake::RecordedRequest& upload = gateway_.requests().first();
    EXPECT_EQ(upload.method, "POST");
    EXPECT_EQ(upload.target, "/api/generation/reference");
    EXPECT_EQ(upload.header("Authorization"), "Bearer tok");
    // The upload is answered with plain JSON, not with events. Edit requests are the ones that
    // send an `Accept` for an event stream.
    EXPECT_FALSE(upload.hasHeader("Accept"));
    // Read back from the request's own header, because the expected bytes have to be framed with
    // the same boundary.
    const QByteArray boundary = fake::multipartBoundary(upload);
    ASSERT_FALSE(boundary.isEmpty()) << upload.header("Content-Type").toStdString();

    // QUuid prints lower-case digits, and braces by default; the upload uses upper case without
    // braces.
    const QByteArray clipID = clip_.id.toString(QUuid::WithoutBraces).toUpper().toLatin1();
    // The order of the fields counts: clipId, trimStart, trimEnd, then the audio, and "--" after
    // the last boundary closes the body. The trim is in seconds of the clip: 0.25 × 8 = 2.0 and
    // 0.75 × 8 = 6.0.
    const QByteArray expected =
        "--" + boundary + "\r\nContent-Disposition: form-data; name=\"clipId\"\r\n\r\n" + clipID + "\r\n--" +
        boundary + "\r\nContent-Disposition: form-data; name=\"trimStart\"\r\n\r\n2.0\r\n--" + boundary +
        "\r\nContent-Disposition: form-data; name=\"trimEnd\"\r\n\r\n6.0\r\n--" + boundary +
        "\r\nContent-Disposition: form-data; name=\"audio\"; filename=\"reference.wav\"\r\n"
        "Content-Type: audio/wav\r\n\r\n" +
        loopWAV() + "\r\n--" + boundary + "--\r\n";
    // The sizes are compared as well because two numbers help on a mismatch, while the byte
    // comparison prints no content.
    EXPECT_EQ(upload.body.size(), expected.size());
    EXPECT_TRUE(upload.body == expected) << "the upload body differs from the expected bytes";
    // 4 s of the loop at 44.1 kHz mono.
    EXPECT_EQ(fake::multipartParts(upload.body, boundary).last().body.size(), 44 + 4 * 44'100 * 2);
}

TEST_F(EditRequestsAgainstGateway, TheUploadAnswerMustNameASongAsText) {
    // After name and response come the expected value, failure kind and gateway error. An empty
    // string is still text and passes, but the number 12 is not converted. Text that is no JSON
    // fails as `json`; valid JSON of the wrong shape is an `invalidResponse`.
    const fake::AnswerCase<QString> cases[] = {
        {"empty song id", Response::json(200, QJsonObject{{"songId", ""}}), QString(""), std::nullopt,
         std::nullopt},
        {"numeric song id", Response::json(200, QJsonObject{{"songId", 12}}), std::nullopt,
         RequestFailure::Kind::generation, GenerationError::invalidResponse()},
        {"array", Response::raw(200, "application/json", "[\"song\"]"), std::nullopt,
         RequestFailure::Kind::generation, GenerationError::invalidResponse()},
        {"not JSON", Response::raw(200, "text/plain", "song-1"), std::nullopt, RequestFailure::Kind::json,
         std::nullopt},
        {"refused",
         Response::json(402, QJsonObject{{"error", QJsonObject{{"code", "insufficient_credits"},
                                                               {"message", "No credits left."}}}}),
         std::nullopt, RequestFailure::Kind::generation,
         GenerationError::insufficientCredits("No credits left.")},
    };
    for (const auto& entry : cases) {
        // Each round replaces the answer on the same path, so a task must be finished before the
        // next round begins.
        gateway_.route("POST", "/api/generation/reference", entry.response);
        auto task = client().uploadReference(clip_);
        fake::expectAnswerRead(entry, fake::finish(task));
    }
}

TEST_F(EditRequestsAgainstGateway, AClipThatCannotBeRenderedSendsNothing) {
    model::Clip reversed = clip_;
    // Start lies after end. Both broken clips are copies of `clip_` with one thing changed, so a
    // failure points to that change.
    reversed.trim = model::Trim{0.75, 0.25};
    model::Clip missing = clip_;
    missing.fileURL = QUrl::fromLocalFile(directory_.filePath("gone.wav"));
    struct Case {
        const char* name;
        model::Clip clip;
        platform::LoopRegionRenderer::RenderError error;
    };
    const Case cases[] = {
        {"reversed trim", reversed, platform::LoopRegionRenderer::RenderError::invalidRange},
        {"missing file", missing, platform::LoopRegionRenderer::RenderError::unreadableSource},
    };
    for (const Case& entry : cases) {
        // The upload renders the loop before it sends anything. The failure keeps the renderer's
        // own error, so a caller can tell a bad trim from an unreadable file.
        auto upload = client().uploadReference(entry.clip);
        const auto uploaded = fake::finish(upload);
        ASSERT_FALSE(uploaded) << entry.name;
        EXPECT_EQ(uploaded.error().kind(), RequestFailure::Kind::rendering) << entry.name;
        ASSERT_TRUE(uploaded.error().renderFailure()) << entry.name;
        EXPECT_EQ(uploaded.error().renderFailure()->renderError(), entry.error) << entry.name;

        // Both models need the rendered loop: Stable Audio because the clip has no asset,
        // ElevenLabs for its reference upload. The section range is well-formed, so the failure
        // comes from the clip.
        for (const model::GenerationModel model :
             {model::GenerationModel::stableAudio3, model::GenerationModel::elevenlabs}) {
            auto edit = client().editSection(entry.clip, model::Trim{0.5, 0.75}, model, "p", "g", kEditMusic,
                                             0.5, "high", std::nullopt, true);
            const auto edited = fake::finish(edit);
            ASSERT_FALSE(edited) << entry.name;
            EXPECT_EQ(edited.error().kind(), RequestFailure::Kind::rendering) << entry.name;
        }
    }
    // Counts connections, not requests, so one that was opened and left unused would fail the test
    // too.
    EXPECT_EQ(gateway_.connections(), 0);
}

TEST_F(EditRequestsAgainstGateway, StableAudioTransformsCarryTheLoopAsMultipartWithoutAnAssetId) {
    gateway_.route("POST", "/api/generation/transform", fake::finishingStream("/files/out"));
    // Declared before the task, so it outlives the callback that refers to it.
    QList<GenerationProgress> progress;
    // Both strengths are passed, but a Stable Audio body carries the number as `transformStrength`
    // and has no member for the text "high".
    auto task = client().transform(clip_, model::GenerationModel::stableAudio3, "gritty bass", "Techno",
                                   kEditMusic, 0.35, "high", 99, true,
                                   [&progress](const GenerationProgress& value) { progress.append(value); });
    const auto result = fake::finish(task);
    ASSERT_TRUE(result) << result.error().description().toStdString();
    // Completion is not reported as progress. It arrives as the value of the task, which leaves
    // two entries here.
    EXPECT_EQ(progress,
              (QList<GenerationProgress>{GenerationProgress::queued(2), GenerationProgress::running()}));

    const auto sent = gateway_.requestsTo("/api/generation/transform");
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].header("Accept"), "text/event-stream");
    const QByteArray boundary = fake::multipartBoundary(sent[0]);
    ASSERT_FALSE(boundary.isEmpty());
    const auto parts = fake::multipartParts(sent[0].body, boundary);
    ASSERT_EQ(parts.size(), 2);
    // The JSON text is taken from the request for the byte comparison and parsed separately below.
    // The framing is thus checked exactly, and the members regardless of their order.
    const QByteArray json = parts[0].body;
    const QByteArray expected =
        "--" + boundary + "\r\nContent-Disposition: form-data; name=\"request\"\r\n\r\n" + json + "\r\n--" +
        boundary +
        "\r\nContent-Disposition: form-data; name=\"audio\"; filename=\"loop.wav\"\r\n"
        "Content-Type: audio/wav\r\n\r\n" +
        loopWAV() + "\r\n--" + boundary + "--\r\n";
    EXPECT_TRUE(sent[0].body == expected) << "the transform body differs from the expected bytes";
    const QJsonObject body = QJsonDocument::fromJson(json).object();
    // Neither `trim` nor `assetId` appears: the audio that was sent is the cut loop itself.
    EXPECT_EQ(body, (QJsonObject{{"model", "stable-audio-3"},
                                 {"prompt", "gritty bass"},
                                 {"genre", "Techno"},
                                 {"musicContext", editMusicContextJson()},
                                 {"transformStrength", 0.35},
                                 {"rewritePrompt", true},
                                 {"seed", 99}}));
    EXPECT_TRUE(gateway_.requestsTo("/api/generation/reference").isEmpty());
}

TEST_F(EditRequestsAgainstGateway, StableAudioEditsOfAnAssetSendJsonWithTheTrimAndMask) {
    // The asset ID alone turns the Stable Audio request from multipart with audio into plain JSON
    // with `assetId` and `trim`.
    clip_.serverAssetID = "asset-3";
    gateway_.route("POST", "/api/generation/transform", fake::finishingStream("/files/out"));
    auto task = client().editSection(clip_, model::Trim{0.5, 0.75}, model::GenerationModel::stableAudio3, "p",
                                     "House", kEditMusic, 0.8, "low", 2'147'483'647, false);
    const auto result = fake::finish(task);
    ASSERT_TRUE(result) << result.error().description().toStdString();
    const auto sent = gateway_.requestsTo("/api/generation/transform");
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].header("Content-Type"), "application/json");
    const QJsonObject body = sent[0].json();
    EXPECT_EQ(body.value("assetId"), "asset-3");
    EXPECT_EQ(body.value("trim").toObject(), range(2.0, 6.0));
    EXPECT_EQ(body.value("maskRange").toObject(), range(2.0, 4.0));
    EXPECT_EQ(body.value("seed").toInteger(), 2'147'483'647) << "a single edit sends its seed unchanged";
    EXPECT_FALSE(body.contains("promptInfluence"));
    EXPECT_FALSE(body.contains("enhancePrompt"));
}

TEST_F(EditRequestsAgainstGateway, ElevenLabsEditsUploadTheReferenceFirst) {
    gateway_.route("POST", "/api/generation/reference",
                   Response::json(200, QJsonObject{{"songId", "song-5"}}));
    gateway_.route("POST", "/api/generation/music-edit", fake::finishingStream("/files/out"));

    auto transform = client().transform(clip_, model::GenerationModel::elevenlabs, "p", "Pop", kEditMusic,
                                        0.5, "medium", std::nullopt, true);
    // The first edit is finished before the second one is created, which makes the order of the
    // six requests certain.
    ASSERT_TRUE(fake::finish(transform));
    auto edit = client().editSection(clip_, model::Trim{0.5, 0.75}, model::GenerationModel::elevenlabs, "p",
                                     "Pop", kEditMusic, 0.5, "high", 4, true);
    ASSERT_TRUE(fake::finish(edit));

    const auto& requests = gateway_.requests();
    // Two runs of three requests each: upload, edit, download. The reference is not reused, so
    // editing the same clip twice uploads it twice. The count is asserted because fixed positions
    // are read below.
    ASSERT_EQ(requests.size(), 6);
    const QByteArray order[] = {"/api/generation/reference", "/api/generation/music-edit", "/files/out",
                                "/api/generation/reference", "/api/generation/music-edit", "/files/out"};
    for (int index = 0; index < 6; ++index) {
        EXPECT_EQ(requests[index].path, order[index]) << index;
    }
    // Position 1 is the edit of the first run, position 4 that of the second. `rewritePrompt` was
    // passed as true in both calls, yet the ElevenLabs body has no such member.
    const QJsonObject transformBody = requests[1].json();
    EXPECT_EQ(transformBody.value("mode"), "transform");
    EXPECT_EQ(transformBody.value("songId"), "song-5");
    EXPECT_EQ(transformBody.value("conditionStrength"), "medium");
    EXPECT_FALSE(transformBody.contains("seed"));
    EXPECT_FALSE(transformBody.contains("maskRange"));
    EXPECT_FALSE(transformBody.contains("rewritePrompt"));
    const QJsonObject editBody = requests[4].json();
    EXPECT_EQ(editBody.value("mode"), "inpaint");
    EXPECT_EQ(editBody.value("maskRange").toObject(), range(2.0, 4.0));
    EXPECT_EQ(editBody.value("selectedRange").toObject(), range(0.0, 4.0));
    EXPECT_EQ(editBody.value("seed").toInteger(), 4);
}

TEST_F(EditRequestsAgainstGateway, AFailedUploadSendsNoEdit) {
    // A 500 whose error has a message but no code becomes an upstream error with the retry flag
    // set and the gateway's text.
    gateway_.route("POST", "/api/generation/reference",
                   Response::json(500, QJsonObject{{"error", QJsonObject{{"message", "Storage is down."}}}}));
    auto task = client().transform(clip_, model::GenerationModel::elevenlabs, "p", "Pop", kEditMusic, 0.5,
                                   "medium", std::nullopt, true);
    const auto result = fake::finish(task);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), RequestFailure(GenerationError::upstream("Storage is down.", true)));
    // The edit is built from the song ID in the upload's answer, so without that answer there is
    // nothing valid to send.
    EXPECT_TRUE(gateway_.requestsTo("/api/generation/music-edit").isEmpty());
}

}  // namespace

}  // namespace velmo::gateway
