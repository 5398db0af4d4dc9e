// Variation and section-edit candidate streams against the fake gateway: all requests at once, per-slot
// progress and exactly one result per slot, failures confined to their slot, preparation failures, and
// cancellation that leaves no request running and no file behind.

#include "EditTestSupport.h"

#include "gateway/GatewayCandidateStreams.h"
#include "gateway/GatewayEditRequests.h"
#include "platform/LoopRegionRenderer.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QMap>
#include <QNetworkAccessManager>
#include <QSet>
#include <QTemporaryDir>

#include <memory>

namespace velmo::gateway {

namespace {

using fake::Response;

// Two bars of 4/4 at 120 BPM are 8 beats of 0.5 s, so the edited loop lasts 4 s. The
// `selectedRange` of 0 to 4 checked below follows from this, not from the clip.
const model::MusicContext kEditMusic{120.0, model::MusicalKey::c, model::MusicalScale::major, 2, 4};

// Everything a stream said, in order.
struct Recording {
    QList<VariationUpdate> updates;
    // Counted instead of flagged, so a second `finished` shows up as 2. It stays 0 for a stream
    // that is cancelled or dropped.
    int finishedCount = 0;
    // Updates seen before `finished`.
    qsizetype updatesAtFinish = -1;

    // The lambdas capture `this` and the connections have no receiver object that would end them,
    // so the Recording must outlive the stream and keep its address. Here the streams are locals
    // of the test body and go before the fixture does. Attach before start(), or early updates can
    // be missed.
    void attach(VariationUpdateStream& stream) {
        QObject::connect(&stream, &VariationUpdateStream::updated,
                         [this](const VariationUpdate& update) { updates.append(update); });
        QObject::connect(&stream, &VariationUpdateStream::finished, [this] {
            ++finishedCount;
            // A snapshot: an update that arrives later makes `updates` longer than this number,
            // which expectWellFormedSlots() then reports.
            updatesAtFinish = updates.size();
        });
    }

    // Slots run side by side, so their updates can interleave in `updates`. Filtering keeps the
    // arrival order within one slot, and an index without updates gives an empty list.
    QList<VariationUpdate> slot(qint64 index) const {
        QList<VariationUpdate> found;
        for (const VariationUpdate& update : updates) {
            if (update.index == index) {
                found.append(update);
            }
        }
        return found;
    }
};

// Joins a fake gateway, a network session and a clip over a real tone file with one Recording. A
// test typically sets the routes, makes a stream from a temporary client and runs it, then
// compares both sides: what the stream reported in `recording_` and what reached `gateway_`.
class CandidateStreams : public ::testing::Test {
protected:
    void SetUp() override {
        clip_ = fake::clipOverTone(directory_.path(), "clip.wav");
        // The clip counts as 8 s long, so this loop runs from 2 s to 6 s. A section of 0.5 to 0.75
        // is then 4 to 6 s of the clip, or 2 to 4 s measured from the loop start, which is the
        // mask the tests expect.
        clip_.trim = model::Trim{0.25, 0.75};
    }

    // The tests use the client as a temporary: it is gone at the end of the statement that makes
    // the stream, while the stream runs on. `session_` is passed by pointer and has to outlive
    // both.
    GatewayGenerationClient client(platform::TransferLimits limits = {}) {
        return GatewayGenerationClient(gateway_.url("/"), fake::ScriptedTokenProvider::withToken("tok"),
                                       &session_, limits);
    }

    // Answers every edit on `path` with a stream that finishes with its own file "/files/<n>" and asset
    // "made-<n>", numbered by arrival; `answer` may replace the answer to the n-th request.
    void serveEdits(const QByteArray& path, std::function<std::optional<Response>(int)> answer = {}) {
        // The handler outlives this call, so the counter is held by shared ownership. Copies of
        // the handler then count together.
        auto counter = std::make_shared<int>(0);
        gateway_.route("POST", path, [this, counter, answer](const fake::RecordedRequest&) {
            // Counts before asking `answer`, so a replaced request still uses up its number. With
            // request 1 refused, the files served are 0, 2 and 3.
            const int number = (*counter)++;
            if (answer) {
                if (auto replaced = answer(number)) {
                    return *replaced;
                }
            }
            const QByteArray file = "/files/" + QByteArray::number(number);
            // The download route exists before the stream that names it goes out, so the client
            // cannot ask for the file too early.
            gateway_.route("GET", file,
                           Response::raw(200, "audio/wav", "audio " + QByteArray::number(number)));
            return fake::finishingStream(file, 15, "made-" + QByteArray::number(number));
        });
    }

    // Starts `stream` with `recording_` listening.
    void startRecorded(VariationUpdateStream& stream) {
        recording_.attach(stream);
        stream.start();
    }

    // Starts `stream` with `recording_` listening and waits for its finish.
    [[nodiscard]] bool runToFinish(VariationUpdateStream& stream) {
        startRecorded(stream);
        return fake::eventually([&] { return recording_.finishedCount > 0; });
    }

    // Every slot of `recording_`: progress updates first, then exactly one finished update. Returns the
    // finished ones by slot.
    QMap<qint64, VariationUpdate> expectWellFormedSlots(qint64 count) {
        // ASSERT_* needs a function that returns void, so this one uses EXPECT_* and guards the
        // empty case itself. A slot without updates is reported and left out, so the map can hold
        // fewer than `count` entries.
        QMap<qint64, VariationUpdate> results;
        for (qint64 index = 0; index < count; ++index) {
            const auto updates = recording_.slot(index);
            EXPECT_FALSE(updates.isEmpty()) << "slot " << index;
            for (qsizetype position = 0; position < updates.size(); ++position) {
                // Only the last position may be `finished`. A second result puts a `finished`
                // before the end, and progress after the result leaves the wrong kind at the end,
                // so both fail.
                const bool last = position == updates.size() - 1;
                EXPECT_EQ(updates[position].kind,
                          last ? VariationUpdate::Kind::finished : VariationUpdate::Kind::progress)
                    << "slot " << index << " update " << position;
            }
            if (!updates.isEmpty()) {
                results.insert(index, updates.last());
            }
        }
        // slot() is asked for 0 to count - 1 alone, so an update with a stray index would go
        // unseen without this pass over the full list.
        for (const VariationUpdate& update : recording_.updates) {
            EXPECT_GE(update.index, 0);
            EXPECT_LT(update.index, count);
        }
        EXPECT_EQ(recording_.finishedCount, 1);
        // If `finished` never came, the stored value is still -1, which equals no list size, so
        // the check fails in that case too.
        EXPECT_EQ(recording_.updatesAtFinish, recording_.updates.size()) << "nothing follows the finish";
        return results;
    }

    // Members are destroyed in reverse order: the session goes before the gateway it talks to, and
    // the temporary-directory scope goes last.
    fake::TemporaryDirectoryScope temporary_;
    QTemporaryDir directory_;
    fake::Gateway gateway_;
    QNetworkAccessManager session_;
    model::Clip clip_;
    Recording recording_;
};

TEST_F(CandidateStreams, FourVariationsReportProgressThenOneFileEach) {
    serveEdits("/api/generation/music-edit");
    model::GenerationSettings settings;
    settings.seed = 5;
    // Strong variations travel as mode `transform` with strength `high`. The default settings in
    // the next test give `variation` with `xhigh`.
    settings.variationAmount = model::VariationAmount::strong;
    auto stream = client().variations("song-1", "warm keys", "Jazz", kEditMusic, settings);
    EXPECT_TRUE(gateway_.requests().isEmpty()) << "nothing runs before start()";
    ASSERT_TRUE(runToFinish(*stream));

    const auto results = expectWellFormedSlots(4);
    // The bodies are "audio 0" to "audio 3", numbered by arrival. Four different contents
    // therefore prove that no two slots got the same download, in whatever order the requests came
    // in.
    QSet<QByteArray> contents;
    for (const VariationUpdate& result : results) {
        ASSERT_NE(result.file(), nullptr) << result.index;
        QFile file(result.file()->toLocalFile());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray content = file.readAll();
        // For "audio 2" the text after the space is "2", so the asset must be "made-2". File and
        // asset are matched through the request number, which need not equal the slot index.
        contents.insert(content);
        // Each file comes with the asset the gateway made of it, so a kept candidate is a gateway clip.
        EXPECT_EQ(result.audio()->assetID, "made-" + content.mid(content.indexOf(' ') + 1)) << result.index;
    }
    EXPECT_EQ(contents.size(), 4) << "each slot has its own download";
    for (qint64 index = 0; index < 4; ++index) {
        const auto updates = recording_.slot(index);
        // Two progress updates and the result. The size is asserted because the next lines index
        // into the list.
        ASSERT_EQ(updates.size(), 3);
        EXPECT_EQ(updates[0].progress, GenerationProgress::queued(2));
        EXPECT_EQ(updates[1].progress, GenerationProgress::running());
    }

    const auto edits = gateway_.requestsTo("/api/generation/music-edit");
    ASSERT_EQ(edits.size(), 4);
    for (const auto& edit : edits) {
        const QJsonObject body = edit.json();
        EXPECT_EQ(body.value("mode"), "transform");
        EXPECT_EQ(body.value("conditionStrength"), "high");
        EXPECT_EQ(body.value("songId"), "song-1");
        // Variations send the seed unchanged, unlike section candidates, whose seed moves on with
        // the slot index.
        EXPECT_EQ(body.value("seed").toInteger(), 5) << "all four share the seed";
        EXPECT_EQ(body.value("selectedRange").toObject(), (QJsonObject{{"start", 0.0}, {"end", 4.0}}));
    }
}

TEST_F(CandidateStreams, OneSlotRefusedForCreditsFailsOnlyThatSlot) {
    // Number 1 is the second request to arrive, which need not be slot 1. That is why the test
    // counts failures and does not name the failed slot.
    serveEdits("/api/generation/music-edit", [](int number) -> std::optional<Response> {
        if (number != 1) {
            return std::nullopt;
        }
        return Response::json(402, QJsonObject{{"error", QJsonObject{{"code", "insufficient_credits"},
                                                                     {"message", "Top up to continue."}}}});
    });
    auto stream = client().variations("song-1", "p", "g", kEditMusic, model::GenerationSettings{});
    ASSERT_TRUE(runToFinish(*stream));

    int failed = 0;
    for (const VariationUpdate& result : expectWellFormedSlots(4)) {
        if (result.error()) {
            ++failed;
            EXPECT_EQ(*result.error(), GenerationError::insufficientCredits("Top up to continue."));
        } else {
            EXPECT_NE(result.file(), nullptr);
        }
    }
    EXPECT_EQ(failed, 1);
    for (const auto& edit : gateway_.requestsTo("/api/generation/music-edit")) {
        EXPECT_EQ(edit.json().value("mode"), "variation");
        EXPECT_EQ(edit.json().value("conditionStrength"), "xhigh");
        // Without a seed the member is left out; it is not sent as null or 0.
        EXPECT_FALSE(edit.json().contains("seed"));
    }
}

TEST_F(CandidateStreams, ASlotThatTimesOutIsAnUpstreamFailureNotACancellation) {
    // The third request to arrive hangs, and the other three are answered as usual. They show that
    // one idle transfer does not end its neighbours.
    serveEdits("/api/generation/music-edit", [](int number) {
        return number == 2 ? std::optional<Response>(Response::hang()) : std::nullopt;
    });
    // Long enough that the three answered slots never look idle on a loaded machine, short enough to keep the
    // test quick.
    const platform::TransferLimits shortInactivity{std::chrono::milliseconds(1500), std::chrono::seconds(20)};
    auto stream =
        client(shortInactivity).variations("song-1", "p", "g", kEditMusic, model::GenerationSettings{});
    // The stream finishes after its slowest slot, so this wait takes in the 1.5 s inactivity limit
    // of the hanging request.
    ASSERT_TRUE(runToFinish(*stream));

    int timedOut = 0;
    for (const VariationUpdate& result : expectWellFormedSlots(4)) {
        if (result.error()) {
            ++timedOut;
            EXPECT_EQ(*result.error(), GenerationError::upstream("The request timed out.", true));
        }
    }
    EXPECT_EQ(timedOut, 1);
}

TEST_F(CandidateStreams, AFailedUploadFailsEverySlotInOrderAndSendsNoEdit) {
    // An ElevenLabs edit needs the song ID from this upload, so the 503 ends the run before any
    // edit request can be built.
    gateway_.route("POST", "/api/generation/reference",
                   Response::json(503, QJsonObject{{"error", QJsonObject{{"message", "Try later."}}}}));
    auto stream = client().sectionEditVariants(clip_, model::GenerationModel::elevenlabs, "p", "g",
                                               model::Trim{0.5, 0.75}, kEditMusic, 0.5,
                                               model::GenerationSettings{}, "high", 4);
    ASSERT_TRUE(runToFinish(*stream));

    // One update per slot: when the preparation fails, no slot reports progress, and the shared
    // error is handed out in index order. Position can be compared with index here because no
    // requests race each other.
    ASSERT_EQ(recording_.updates.size(), 4);
    for (qint64 index = 0; index < 4; ++index) {
        EXPECT_EQ(recording_.updates[index].index, index);
        ASSERT_NE(recording_.updates[index].error(), nullptr);
        EXPECT_EQ(*recording_.updates[index].error(), GenerationError::upstream("Try later.", true));
    }
    EXPECT_EQ(recording_.finishedCount, 1);
    EXPECT_TRUE(gateway_.requestsTo("/api/generation/music-edit").isEmpty());
}

TEST_F(CandidateStreams, AnUnrenderableLoopFailsEverySlotAsUpstream) {
    // Start equals end, so the loop is empty and cannot be rendered. The clip has no asset, so
    // Stable Audio needs that rendering before it can send anything.
    clip_.trim = model::Trim{0.5, 0.5};
    auto stream = client().sectionEditVariants(clip_, model::GenerationModel::stableAudio3, "p", "g",
                                               model::Trim{0.5, 0.5}, kEditMusic, 0.5,
                                               model::GenerationSettings{}, "high", 3);
    ASSERT_TRUE(runToFinish(*stream));
    ASSERT_EQ(recording_.updates.size(), 3);
    for (const VariationUpdate& update : recording_.updates) {
        ASSERT_NE(update.error(), nullptr);
        EXPECT_EQ(*update.error(),
                  GenerationError::upstream(platform::LoopRegionRenderer::genericErrorDescription(), true));
    }
    // Rendering comes before the first network use, so the gateway does not even see a connection.
    EXPECT_EQ(gateway_.connections(), 0);
}

TEST_F(CandidateStreams, ElevenLabsCandidatesInpaintTheUploadedSongWithTheirOwnSeeds) {
    gateway_.route("POST", "/api/generation/reference",
                   Response::json(200, QJsonObject{{"songId", "song-9"}}));
    serveEdits("/api/generation/music-edit");
    model::GenerationSettings settings;
    // This is 2^31 - 1, the largest value before candidate seeds wrap, so slots 0 to 3 send
    // 2147483647, 0, 1 and 2.
    settings.seed = 2'147'483'647;
    auto stream =
        client().sectionEditVariants(clip_, model::GenerationModel::elevenlabs, "p", "g",
                                     model::Trim{0.5, 0.75}, kEditMusic, 0.5, settings, "medium", 4);
    ASSERT_TRUE(runToFinish(*stream));
    expectWellFormedSlots(4);

    ASSERT_EQ(gateway_.requestsTo("/api/generation/reference").size(), 1);
    // Collected in a set because requests may arrive in another order than their slots.
    QSet<qint64> seeds;
    for (const auto& edit : gateway_.requestsTo("/api/generation/music-edit")) {
        const QJsonObject body = edit.json();
        EXPECT_EQ(body.value("mode"), "inpaint");
        EXPECT_EQ(body.value("songId"), "song-9");
        EXPECT_EQ(body.value("conditionStrength"), "medium");
        EXPECT_EQ(body.value("maskRange").toObject(), (QJsonObject{{"start", 2.0}, {"end", 4.0}}));
        seeds.insert(body.value("seed").toInteger());
    }
    EXPECT_EQ(seeds, (QSet<qint64>{2'147'483'647, 0, 1, 2}));
}

TEST_F(CandidateStreams, StableAudioCandidatesOfAnAssetSendJsonWithAssetTrimAndMask) {
    // With an asset ID the gateway can be told which audio to use, so the request is plain JSON
    // and needs neither a rendered loop nor a reference upload.
    clip_.serverAssetID = "asset-4";
    serveEdits("/api/generation/transform");
    model::GenerationSettings settings;
    settings.seed = 10;
    settings.rewritePrompt = false;
    auto stream = client().sectionEditVariants(clip_, model::GenerationModel::stableAudio3, "p", "g",
                                               model::Trim{0.5, 0.75}, kEditMusic, 0.65, settings, "high", 4);
    ASSERT_TRUE(runToFinish(*stream));
    expectWellFormedSlots(4);

    const auto edits = gateway_.requestsTo("/api/generation/transform");
    ASSERT_EQ(edits.size(), 4);
    QSet<qint64> seeds;
    for (const auto& edit : edits) {
        EXPECT_EQ(edit.header("Content-Type"), "application/json");
        const QJsonObject body = edit.json();
        EXPECT_EQ(body.value("assetId"), "asset-4");
        // `trim` is in seconds of the whole clip (0.25 × 8 = 2, 0.75 × 8 = 6), while `maskRange`
        // counts from the loop start. That both begin at 2.0 is a coincidence of these numbers.
        EXPECT_EQ(body.value("trim").toObject(), (QJsonObject{{"start", 2.0}, {"end", 6.0}}));
        EXPECT_EQ(body.value("maskRange").toObject(), (QJsonObject{{"start", 2.0}, {"end", 4.0}}));
        EXPECT_EQ(body.value("transformStrength").toDouble(), 0.65);
        EXPECT_EQ(body.value("rewritePrompt"), false);
        seeds.insert(body.value("seed").toInteger());
    }
    EXPECT_EQ(seeds, (QSet<qint64>{10, 11, 12, 13}));
    EXPECT_TRUE(gateway_.requestsTo("/api/generation/reference").isEmpty());
}

TEST_F(CandidateStreams, StableAudioCandidatesWithoutAnAssetShareOneRenderedLoop) {
    serveEdits("/api/generation/transform");
    auto stream = client().sectionEditVariants(clip_, model::GenerationModel::stableAudio3, "p", "g",
                                               model::Trim{0.5, 0.75}, kEditMusic, 0.5,
                                               model::GenerationSettings{}, "high", 4);
    ASSERT_TRUE(runToFinish(*stream));
    expectWellFormedSlots(4);

    // The expected bytes come from the renderer itself, with the clip's 8 s and its trim given as
    // numbers. The test thus checks which region is sent and that the candidates carry identical
    // audio, not the quality of the rendering.
    auto expectedWAV = platform::LoopRegionRenderer::renderTrimToWAV(clip_.fileURL, 8.0, 0.25, 0.75);
    ASSERT_TRUE(expectedWAV);
    const auto edits = gateway_.requestsTo("/api/generation/transform");
    ASSERT_EQ(edits.size(), 4);
    for (const auto& edit : edits) {
        const auto parts = fake::multipartParts(edit.body, fake::multipartBoundary(edit));
        ASSERT_EQ(parts.size(), 2);
        // Wrapping the comparison in EXPECT_TRUE keeps a mismatch from printing hundreds of
        // kilobytes of audio.
        EXPECT_TRUE(parts[1].body == expectedWAV.value());
        const QJsonObject body = QJsonDocument::fromJson(parts[0].body).object();
        // The uploaded audio is already cut to the loop, so neither an asset nor a trim is named.
        // The mask stays, since it counts from the loop start.
        EXPECT_FALSE(body.contains("assetId"));
        EXPECT_FALSE(body.contains("trim"));
        EXPECT_FALSE(body.contains("seed"));
        EXPECT_TRUE(body.contains("maskRange"));
    }
}

TEST_F(CandidateStreams, ZeroCandidatesFinishAfterThePreparation) {
    gateway_.route("POST", "/api/generation/reference", Response::json(200, QJsonObject{{"songId", "s"}}));
    auto stream = client().sectionEditVariants(clip_, model::GenerationModel::elevenlabs, "p", "g",
                                               model::Trim{0.5, 0.75}, kEditMusic, 0.5,
                                               model::GenerationSettings{}, "high", 0);
    // A count of 0 does not skip the upload. After it there is nothing to wait for, and `finished`
    // comes without a single update.
    ASSERT_TRUE(runToFinish(*stream));
    EXPECT_TRUE(recording_.updates.isEmpty());
    EXPECT_EQ(gateway_.requestsTo("/api/generation/reference").size(), 1);
    EXPECT_TRUE(gateway_.requestsTo("/api/generation/music-edit").isEmpty());
}

// The streams of a candidate run that the gateway keeps open after "running".
void serveOpenStreams(fake::Gateway& gateway, const QByteArray& path) {
    // One event, then the connection stays open: each request yields one `running` update and no
    // result, so four updates mean four live requests.
    Response open = Response::eventStream({"event: running\ndata: {}\n\n"});
    open.hangAfterBody = true;
    gateway.route("POST", path, open);
}

TEST_F(CandidateStreams, CancellingEndsEveryRequestAndNothingFollows) {
    serveOpenStreams(gateway_, "/api/generation/music-edit");
    auto stream = client().variations("song-1", "p", "g", kEditMusic, model::GenerationSettings{});
    startRecorded(*stream);
    // All four requests are open at the gateway at the same time, each past its "running" event.
    ASSERT_TRUE(fake::eventually([&] { return recording_.updates.size() == 4; }));
    EXPECT_EQ(gateway_.requestsTo("/api/generation/music-edit").size(), 4);
    // The baseline for the count below: no connection has dropped yet, so the four disconnects
    // seen later come from cancel().
    EXPECT_EQ(gateway_.clientDisconnects(), 0);

    stream->cancel();
    EXPECT_FALSE(stream->isOpen());
    ASSERT_TRUE(fake::eventually([&] { return gateway_.clientDisconnects() == 4; }));
    // The condition never holds, so this waits out its whole limit. Without it, a late update or
    // `finished` could still be pending when the counts are checked.
    fake::eventually([] { return false; }, 200);
    EXPECT_EQ(recording_.updates.size(), 4) << "no update after the cancel";
    // A cancelled stream ends silently, so a caller must not wait for `finished` after cancel().
    EXPECT_EQ(recording_.finishedCount, 0);
    EXPECT_TRUE(fake::privateTemporaryFiles(temporary_).isEmpty());
}

TEST_F(CandidateStreams, DroppingTheStreamCancelsItsRequests) {
    serveOpenStreams(gateway_, "/api/generation/transform");
    clip_.serverAssetID = "asset-1";
    auto stream = client().sectionEditVariants(clip_, model::GenerationModel::stableAudio3, "p", "g",
                                               model::Trim{0.5, 0.75}, kEditMusic, 0.5,
                                               model::GenerationSettings{}, "high", 4);
    startRecorded(*stream);
    ASSERT_TRUE(fake::eventually([&] { return recording_.updates.size() == 4; }));
    // There is no cancel() here: destroying the stream must itself end the four requests. The
    // signal connections go with it, while `recording_` lives on for the checks below.
    stream.reset();
    ASSERT_TRUE(fake::eventually([&] { return gateway_.clientDisconnects() == 4; }));
    EXPECT_EQ(recording_.updates.size(), 4);
    EXPECT_EQ(recording_.finishedCount, 0);
}

// Work for a stream that has nothing to do, so that a test can hold a stream and feed it from a
// request started by hand.
QCoro::Task<void> noWork(QPointer<VariationUpdateStream>, platform::CancelToken) {
    co_return;
}

// Turns a task without a value into one that yields true, which the test can check. The task is
// taken by value, so it lives in this coroutine's frame until it is done.
QCoro::Task<bool> whenDone(QCoro::Task<void> task) {
    co_await task;
    co_return true;
}

TEST_F(CandidateStreams, AResultTheStreamCannotTakeHasItsFileDeleted) {
    gateway_.route("POST", "/api/generation/music-edit", fake::finishingStream("/files/late"));
    gateway_.route("GET", "/files/late", Response::raw(200, "audio/wav", "late audio"));
    // Closed by cancel() without ever being started. The object itself lives on, so the QPointer
    // passed below is not null and the closed state alone must make the stream turn the result
    // away.
    VariationUpdateStream closed(&noWork);
    recording_.attach(closed);
    closed.cancel();

    // The request runs to its end on a token of its own, as a download that completes just as the stream
    // ends.
    auto run = runCandidateRequest(
        QPointer<VariationUpdateStream>(&closed), 0, client(),
        variationRequest("s", "p", "g", kEditMusic, model::VariationAmount::subtle, std::nullopt),
        platform::CancelToken());
    auto done = whenDone(std::move(run));
    EXPECT_TRUE(fake::finish(done));
    // Without this check the test would also pass if the request had stopped before the download
    // and no file had ever been written.
    EXPECT_EQ(gateway_.requestsTo("/files/late").size(), 1) << "the audio was downloaded";
    EXPECT_TRUE(recording_.updates.isEmpty());
    EXPECT_TRUE(fake::privateTemporaryFiles(temporary_).isEmpty()) << "and its file removed";
}

TEST(CandidateErrors, KeepGatewayErrorsAndCancellationsAndMakeTheRestRetryableUpstream) {
    struct Case {
        const char* name;
        RequestFailure failure;
        GenerationError expected;
    };
    // Gateway errors and cancellations keep their kind. The others become `upstream` with the
    // retry flag set. Transport, file and JSON failures keep their own text but lose details such
    // as the network error code; for rendering, `invalidRange` gives way to the renderer's general
    // description.
    const Case cases[] = {
        {"gateway error", RequestFailure(GenerationError::rateLimited()), GenerationError::rateLimited()},
        {"cancelled", RequestFailure::cancelled(), GenerationError::cancelled()},
        {"timed out", RequestFailure::timedOut(), GenerationError::upstream("The request timed out.", true)},
        {"transport", RequestFailure::transport(QNetworkReply::ConnectionRefusedError, "Connection refused"),
         GenerationError::upstream("Connection refused", true)},
        {"file", RequestFailure::file("Disk full"), GenerationError::upstream("Disk full", true)},
        {"json", RequestFailure::json("illegal value"), GenerationError::upstream("illegal value", true)},
        {"rendering",
         RequestFailure::rendering(platform::LoopRegionRenderer::RenderFailure(
             platform::LoopRegionRenderer::RenderError::invalidRange)),
         GenerationError::upstream(platform::LoopRegionRenderer::genericErrorDescription(), true)},
    };
    for (const Case& entry : cases) {
        EXPECT_EQ(normalizeCandidateError(entry.failure), entry.expected) << entry.name;
    }
}

}  // namespace

}  // namespace velmo::gateway
