// One generation against a fake gateway on loopback: request, event stream, download, and every way it can
// fail.

#include "fakes/gateway/FakeGateway.h"
#include "support/gateway/GatewayTestSupport.h"

#include "gateway/GatewayGenerationClient.h"
#include "model/TrackState.h"
#include "platform/PrivateTemporaryFolder.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QRegularExpression>
#include <QTcpServer>

#include <sys/stat.h>
#include <unistd.h>

namespace velmo::gateway {

namespace {

using fake::Response;

// 124 BPM in G minor, 8 bars of 4 beats. The full request test copies it and changes the bars.
const model::MusicContext kMusic{124.0, model::MusicalKey::g, model::MusicalScale::minor, 8, 4};

// Gives 64 rounds of all 256 byte values, 16,384 bytes. NUL, CR and LF are among them, so a
// download that treated the body as text or stopped at a NUL would not compare equal.
QByteArray audioBytes() {
    QByteArray bytes;
    for (int round = 0; round < 64; ++round) {
        for (int value = 0; value < 256; ++value) {
            bytes.append(static_cast<char>(value));
        }
    }
    return bytes;
}

// The URL goes into the JSON unescaped, so it must contain no quotes or backslashes.
QByteArray doneLine(const QByteArray& audioURL) {
    return "event: done\ndata: {\"audioUrl\":\"" + audioURL + "\"}\n\n";
}

// Runs the event loop until `condition` holds or a few seconds pass.
template <typename Condition>
bool eventually(Condition condition) {
    QDeadlineTimer deadline(5000);
    while (!condition() && !deadline.hasExpired()) {
        // Handles pending events for at most 20 ms per round, so the condition is checked again
        // soon after it changes.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    // Asks once more after the loop, so a condition that became true in the last round before the
    // deadline still counts.
    return condition();
}

// Each test gets its own gateway, network manager and temporary directory, so request counts and
// leftover files from one test cannot reach another. Members are destroyed in reverse order: the
// network manager goes first, then the gateway, then the directory.
class GatewayClient : public testing::Test {
protected:
    GatewayGenerationClient clientWith(std::shared_ptr<GenerationTokenProvider> provider,
                                       platform::TransferLimits limits = {}) {
        // The client receives a pointer to the fixture's network manager, which therefore has to
        // outlive the client and its tasks.
        return GatewayGenerationClient(gateway.url("/"), std::move(provider), &session, limits);
    }

    // Runs one generation with fixed arguments to its end and returns its result, for tests that
    // care about the transfer and not about the request body. The progress callback may be empty,
    // so the client must cope with that even when the stream reports progress.
    platform::Expected<GeneratedAudio, RequestFailure> generate(
        const GatewayGenerationClient& client, ProgressCallback progress = {},
        platform::CancelToken cancel = platform::CancelToken()) {
        auto task = client.generateStem("warm pad", "House", kMusic, 0.3, model::GenerationModel::elevenlabs,
                                        true, true, std::move(progress), cancel);
        return fake::finish(task);
    }

    // The table tests call this once per case and rely on a new answer for the path replacing the
    // earlier one.
    void serveStream(Response stream) { gateway.route("POST", "/api/generation/stem", std::move(stream)); }

    fake::TemporaryDirectoryScope temporary;
    fake::Gateway gateway;
    QNetworkAccessManager session;
};

TEST_F(GatewayClient, OneGenerationFromRequestToDownloadedFile) {
    // The stream arrives in pieces cut inside lines, inside a CR LF pair and inside a JSON object; its last
    // line has no line end.
    serveStream(Response::eventStream({
        "event: queued\r",
        "\ndata: {\"posi",
        "tion\":3}\r\n\r\nevent: running\n",
        "data: {}\n\n",
        "event: done\ndata: {\"audioUrl\":\"/files/result\",\"assetId\":\"asset-42\","
        "\"finalPrompt\":\"deep house drums\",\"promptRewritten\":true}",
    }));
    // The path has no extension, so the ".wav" expected of the file name below can only come from
    // the response, here from its "audio/x-wav" type.
    gateway.route("GET", "/files/result", Response::raw(200, "audio/x-wav", audioBytes()));

    auto provider = fake::ScriptedTokenProvider::withToken("tok-123");
    model::TrackState track;
    // The surrounding white space and the separate instrument are there to be merged:
    // effectiveStemPrompt must turn them into "Drums: punchy kick", as the expected body shows.
    track.prompt = "\n punchy kick ";
    track.instrument = "Drums";
    track.model = model::GenerationModel::stableAudio3;
    track.generation.promptInfluence = 0.55;
    // Turned off while rewritePrompt keeps its default, which the body below shows to be true.
    // With different values, swapping the two neighbouring arguments would show up in the body.
    track.generation.enhancePrompt = false;
    track.loopBars = 2;
    model::MusicContext music = kMusic;
    music.bars = track.loopBars;

    QList<GenerationProgress> progress;
    // The client is a temporary that is gone at the end of this statement, before finish runs the
    // task. The task must therefore hold whatever it still needs from the client by itself.
    auto task = clientWith(provider).generateStem(
        track.effectiveStemPrompt(), "House", music, track.generation.promptInfluence, track.model,
        track.generation.rewritePrompt, track.generation.enhancePrompt,
        [&progress](const GenerationProgress& value) { progress.append(value); });
    const auto result = fake::finish(task);

    ASSERT_TRUE(result.hasValue()) << result.error().description().toStdString();
    // The position 3 was cut in the middle of its key, so it only arrives if the pieces are joined
    // before the JSON is parsed.
    EXPECT_EQ(progress,
              (QList<GenerationProgress>{GenerationProgress::queued(3), GenerationProgress::running()}));

    // One POST for the stream and one GET for the audio, in that order; a retry or an extra
    // request would fail here.
    ASSERT_EQ(gateway.requests().size(), 2);
    const fake::RecordedRequest& stem = gateway.requests()[0];
    EXPECT_EQ(stem.method, "POST");
    EXPECT_EQ(stem.target, "/api/generation/stem");
    EXPECT_EQ(stem.header("Accept"), "text/event-stream");
    EXPECT_EQ(stem.header("Authorization"), "Bearer tok-123");
    EXPECT_EQ(stem.header("Content-Type"), "application/json");
    // The duration is 2 bars of 4 beats, so 8 beats of 60/124 seconds, about 3.87 s. It is written
    // in this order of operations because doubles compare exactly and another order could round
    // differently.
    const QJsonObject expectedBody{
        {"prompt", "Drums: punchy kick"},
        {"genre", "House"},
        {"musicContext", QJsonObject{{"bpm", 124},
                                     {"key", "G"},
                                     {"scale", "minor"},
                                     {"bars", 2},
                                     {"beatsPerBar", 4},
                                     {"duration", 8.0 * (60.0 / 124.0)}}},
        {"promptInfluence", 0.55},
        {"model", "stable-audio-3"},
        {"rewritePrompt", true},
        {"enhancePrompt", false},
    };
    EXPECT_EQ(stem.json(), expectedBody);

    const fake::RecordedRequest& download = gateway.requests()[1];
    EXPECT_EQ(download.method, "GET");
    EXPECT_EQ(download.target, "/files/result");
    EXPECT_EQ(download.header("Authorization"), "Bearer tok-123");
    // The provider is asked once per request, so the download does not reuse the token obtained
    // for the stream.
    EXPECT_EQ(provider->calls, 2);

    const GeneratedAudio& audio = result.value();
    EXPECT_EQ(audio.assetID, QString("asset-42"));
    EXPECT_EQ(audio.finalPrompt, QString("deep house drums"));
    EXPECT_EQ(audio.promptRewritten, true);

    ASSERT_TRUE(audio.url.isLocalFile());
    const QFileInfo file(audio.url.toLocalFile());
    EXPECT_TRUE(
        QRegularExpression("^korvandel-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.wav$")
            .match(file.fileName())
            .hasMatch())
        << file.fileName().toStdString();
    const QString folder = platform::privateTemporaryFolder().value();
    // The file has to lie directly in the private folder, not merely somewhere in the temporary
    // directory.
    EXPECT_EQ(file.absolutePath(), QDir(folder).absolutePath());
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &info), 0);
    // The mask leaves only the permission bits: the owner may do everything, group and others
    // nothing.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    QFile written(file.absoluteFilePath());
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), audioBytes());
    EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), 1) << "no leftover partial file";
}

// The status decides before the body is looked at as a stream. The 429 case carries a valid
// running event, yet it must give rateLimited and report no progress. A body that holds no usable
// error, such as the HTML page, falls back to a message with the status in it: "Gateway request
// failed (502)."
TEST_F(GatewayClient, NonSuccessStatusesBecomeTheMappedError) {
    const struct {
        const char* name;
        Response response;
        GenerationError expected;
    } cases[] = {
        {"402 insufficient credits",
         Response::json(402, QJsonObject{{"error", QJsonObject{{"code", "insufficient_credits"},
                                                               {"message", "You need 3 more credits."}}}}),
         GenerationError::insufficientCredits("You need 3 more credits.")},
        {"401 unauthorized",
         Response::json(401, QJsonObject{{"error", QJsonObject{{"code", "unauthorized"}}}}),
         GenerationError::authentication()},
        {"502 html", Response::raw(502, "text/html", "<html><body>Bad gateway</body></html>"),
         GenerationError::upstream("Gateway request failed (502).", true)},
        {"400 error as text", Response::json(400, QJsonObject{{"error", "Prompt is empty"}}),
         GenerationError::validation("Prompt is empty")},
        {"429 with an event stream body",
         [] {
             // Built in a lambda because the status is changed on the finished event stream
             // response, which an initializer list cannot do in one expression.
             Response response = Response::eventStream({"event: running\n", "data: {}\n"});
             response.status = 429;
             return response;
         }(),
         GenerationError::rateLimited()},
    };
    for (const auto& c : cases) {
        serveStream(c.response);
        QList<GenerationProgress> progress;
        const auto result =
            generate(clientWith(fake::ScriptedTokenProvider::withToken("t")),
                     [&progress](const GenerationProgress& value) { progress.append(value); });
        ASSERT_FALSE(result.hasValue()) << c.name;
        EXPECT_EQ(result.error(), RequestFailure(c.expected)) << c.name;
        EXPECT_TRUE(progress.isEmpty()) << c.name;
    }
}

// A closed connection is not a result: without a done or error event the stream counts as ended
// early, and that error allows a retry. In "event: do" the unterminated last line is an unknown
// event name and so changes nothing. The split error event must be put together again from three
// pieces, with "copyri" and "ght" joined into one code.
TEST_F(GatewayClient, StreamsThatEndBadlyFailWithTheirError) {
    const struct {
        const char* name;
        QList<QByteArray> pieces;
        GenerationError expected;
    } cases[] = {
        {"closes after running",
         {"event: queued\ndata: {\"position\":1}\n\n", "event: running\ndata: {}\n"},
         GenerationError::upstream("The generation stream ended before it finished.", true)},
        {"closes without any event",
         {},
         GenerationError::upstream("The generation stream ended before it finished.", true)},
        {"closes inside the done event name",
         {"event: running\ndata: {}\n", "event: do"},
         GenerationError::upstream("The generation stream ended before it finished.", true)},
        {"error event",
         {"event: running\ndata: {}\n", "event: error\ndata: {\"code\":\"rate_limited\"}\n"},
         GenerationError::rateLimited()},
        {"error event split mid-line",
         {"event: err", "or\r\ndata: {\"code\":\"copyri", "ght\",\"message\":\"No.\"}\r\n"},
         GenerationError::validation("No.")},
        {"done without audio URL",
         {"event: done\ndata: {\"assetId\":\"a\"}\n"},
         GenerationError::invalidResponse()},
    };
    for (const auto& c : cases) {
        serveStream(Response::eventStream(c.pieces));
        const auto result = generate(clientWith(fake::ScriptedTokenProvider::withToken("t")));
        ASSERT_FALSE(result.hasValue()) << c.name;
        EXPECT_EQ(result.error(), RequestFailure(c.expected)) << c.name;
    }
    // No download was attempted by any of them.
    for (const auto& request : gateway.requests()) {
        EXPECT_EQ(request.method, "POST");
    }
}

TEST_F(GatewayClient, TheFailingDownloadIsMappedLikeAnyResponse) {
    // The URL has no leading slash, so it is resolved against the client's base URL and becomes
    // "/files/missing".
    serveStream(Response::eventStream({doneLine("files/missing")}));
    gateway.route("GET", "/files/missing",
                  Response::json(404, QJsonObject{{"error", QJsonObject{{"message", "Audio expired."}}}}));
    const auto result = generate(clientWith(fake::ScriptedTokenProvider::withToken("t")));
    ASSERT_FALSE(result.hasValue());
    // A 404 with a message becomes a validation error with that text, by the same mapping the
    // stream request uses for its failures.
    EXPECT_EQ(result.error(), RequestFailure(GenerationError::validation("Audio expired.")));
    EXPECT_TRUE(QDir(temporary.path()).entryList(QDir::Files).isEmpty());
}

TEST_F(GatewayClient, WithoutATokenRequestsCarryNoCredentials) {
    serveStream(Response::eventStream({doneLine("/files/a")}));
    gateway.route("GET", "/files/a", Response::raw(200, "audio/mpeg", "ID3"));
    const auto result = generate(clientWith(std::make_shared<AnonymousGenerationTokenProvider>()));
    ASSERT_TRUE(result.hasValue()) << result.error().description().toStdString();
    EXPECT_TRUE(result->url.toLocalFile().endsWith(".mp3"));
    ASSERT_EQ(gateway.requests().size(), 2);
    for (const auto& request : gateway.requests()) {
        // The header has to be absent altogether; sending it with an empty value would not do.
        EXPECT_FALSE(request.hasHeader("Authorization")) << request.target.toStdString();
    }
}

// The token is checked before anything is sent. White space alone is no token, and a CR LF inside
// one would begin a second header line in the request. A provider's own GenerationError is passed
// on as it is, while another failure, such as an unknown host, is reported as an authentication
// error.
TEST_F(GatewayClient, UnusableTokensSendNothing) {
    // The stream route is in place so that a request sent by mistake would get a proper answer,
    // and the checks below would notice it.
    serveStream(Response::eventStream({doneLine("/files/a")}));
    const struct {
        const char* name;
        std::shared_ptr<fake::ScriptedTokenProvider> provider;
        GenerationError expected;
    } cases[] = {
        {"blank token", fake::ScriptedTokenProvider::withToken(" \n\t "), GenerationError::authentication()},
        {"token with a line break", fake::ScriptedTokenProvider::withToken("abc\r\nX-Evil: 1"),
         GenerationError::authentication()},
        {"provider fails with a generation error",
         fake::ScriptedTokenProvider::failingWith(RequestFailure(GenerationError::credentials())),
         GenerationError::credentials()},
        {"provider fails otherwise",
         fake::ScriptedTokenProvider::failingWith(
             RequestFailure::transport(QNetworkReply::HostNotFoundError, "Host not found")),
         GenerationError::authentication()},
    };
    for (const auto& c : cases) {
        const auto result = generate(clientWith(c.provider));
        ASSERT_FALSE(result.hasValue()) << c.name;
        EXPECT_EQ(result.error(), RequestFailure(c.expected)) << c.name;
        // A failing provider is not asked a second time.
        EXPECT_EQ(c.provider->calls, 1) << c.name;
    }
    // Stricter than counting requests: not even a connection may have been opened.
    EXPECT_EQ(gateway.connections(), 0);
    EXPECT_TRUE(gateway.requests().isEmpty());
}

TEST_F(GatewayClient, TheTokenNeverGoesToAnotherOrigin) {
    // A second server on loopback has its own port, and a different port already makes a different
    // origin.
    fake::Gateway cdn;
    cdn.route("GET", "/cdn/direct.wav", Response::raw(200, "audio/wav", "direct"));
    cdn.route("GET", "/cdn/redirected.flac", Response::raw(200, "audio/flac", "redirected"));
    gateway.route("GET", "/files/moved",
                  Response::redirect(302, cdn.url("/cdn/redirected.flac").toEncoded()));
    // This redirect stays on the gateway, so the token must be sent again with the second request;
    // dropping it on every redirect would be wrong too.
    gateway.route("GET", "/files/here", Response::redirect(307, "/files/there"));
    gateway.route("GET", "/files/there", Response::raw(200, "audio/aiff", "same origin"));

    // Three ways to the audio: a URL on the other origin given directly in the done event, a
    // redirect that leaves the gateway, and one that stays on it. The expected extension follows
    // from the type of the final response, as "/files/moved" ending in a flac file shows.
    const struct {
        QByteArray audioURL;
        QByteArray content;
        const char* extension;
    } cases[] = {
        {cdn.url("/cdn/direct.wav").toEncoded(), "direct", "wav"},
        {"/files/moved", "redirected", "flac"},
        {"files/here", "same origin", "aiff"},
    };
    for (const auto& c : cases) {
        serveStream(Response::eventStream({doneLine(c.audioURL)}));
        const auto result = generate(clientWith(fake::ScriptedTokenProvider::withToken("secret")));
        ASSERT_TRUE(result.hasValue())
            << c.audioURL.toStdString() << ": " << result.error().description().toStdString();
        QFile file(result->url.toLocalFile());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), c.content);
        EXPECT_TRUE(result->url.toLocalFile().endsWith(QString(".") + c.extension));
    }

    // One request for the direct file and one for the redirected file. Without this count the loop
    // below would also pass if nothing had arrived.
    ASSERT_EQ(cdn.requests().size(), 2);
    for (const auto& request : cdn.requests()) {
        EXPECT_FALSE(request.hasHeader("Authorization")) << request.target.toStdString();
    }
    // Every request to the gateway itself carried it: three streams, the moved file, here and there.
    ASSERT_EQ(gateway.requests().size(), 6);
    for (const auto& request : gateway.requests()) {
        EXPECT_EQ(request.header("Authorization"), "Bearer secret") << request.target.toStdString();
    }
}

TEST_F(GatewayClient, RedirectsToPlainHttpAndOtherSchemesAreRefused) {
    // Only its listening port is used; it shows whether the redirect was followed.
    fake::Gateway other;
    gateway.route("GET", "/files/downgrade",
                  Response::redirect(301, "http://127.0.0.1:" + QByteArray::number(other.port()) + "/x.wav"));
    serveStream(Response::eventStream({doneLine("/files/downgrade")}));
    auto downgraded = generate(clientWith(fake::ScriptedTokenProvider::withToken("secret")));
    ASSERT_FALSE(downgraded.hasValue());
    EXPECT_EQ(downgraded.error().kind(), RequestFailure::Kind::transport);
    // Qt's own error for a redirect from https to http. It stays a transport failure and is not
    // turned into a GenerationError.
    EXPECT_EQ(downgraded.error().networkError(), QNetworkReply::InsecureRedirectError);
    EXPECT_EQ(other.connections(), 0);

    // These URLs come straight from the done event, not from a redirect. They are rejected before
    // a download starts, so the result is invalidResponse and not a network error.
    for (const QByteArray& url : {QByteArray("file:///etc/passwd"), QByteArray("ftp://127.0.0.1/x.wav"),
                                  QByteArray("data:audio/wav;base64,UklGRg==")}) {
        serveStream(Response::eventStream({doneLine(url)}));
        const qsizetype before = gateway.requests().size();
        const auto result = generate(clientWith(fake::ScriptedTokenProvider::withToken("secret")));
        ASSERT_FALSE(result.hasValue()) << url.toStdString();
        EXPECT_EQ(result.error(), RequestFailure(GenerationError::invalidResponse())) << url.toStdString();
        EXPECT_EQ(gateway.requests().size(), before + 1) << "only the stream request went out";
    }
}

TEST_F(GatewayClient, TimeOutsAreReportedAsTimeOuts) {
    // The first limit is the longest silence, the second the whole duration. In each pair the
    // other limit is 20 seconds, far enough away that only the short one can end the transfer.
    const platform::TransferLimits shortInactivity{std::chrono::milliseconds(300), std::chrono::seconds(20)};
    const platform::TransferLimits shortTotal{std::chrono::seconds(20), std::chrono::milliseconds(500)};

    Response silentAfterRunning = Response::eventStream({"event: running\ndata: {}\n"});
    // Keeps the connection open after the last piece. If it closed, the result would be the error
    // for a stream that ended early and not a time-out.
    silentAfterRunning.hangAfterBody = true;
    QList<QByteArray> dribble;
    // With the 100 ms delay set below, 40 pieces take about 4 seconds. No pause comes near the 20
    // s limit on silence, but the total passes 500 ms after a few pieces.
    for (int index = 0; index < 40; ++index) {
        dribble.append("event: queued\ndata: {\"position\":" + QByteArray::number(40 - index) + "}\n");
    }
    Response dribbling = Response::eventStream(dribble);
    dribbling.pieceDelayMs = 100;

    const struct {
        const char* name;
        Response stream;
        platform::TransferLimits limits;
    } cases[] = {
        {"no answer at all", Response::hang(), shortInactivity},
        {"silent after running", silentAfterRunning, shortInactivity},
        {"busy but too long in total", dribbling, shortTotal},
    };
    for (const auto& c : cases) {
        serveStream(c.stream);
        const auto result = generate(clientWith(fake::ScriptedTokenProvider::withToken("t"), c.limits));
        ASSERT_FALSE(result.hasValue()) << c.name;
        EXPECT_EQ(result.error().kind(), RequestFailure::Kind::timedOut) << c.name;
        EXPECT_EQ(result.error().description(), "The request timed out.") << c.name;
        // A time-out also ends the transfer from this side, so it must be kept apart from a
        // cancellation by the user.
        EXPECT_NE(result.error(), RequestFailure(GenerationError::cancelled())) << c.name;
    }

    // The stream succeeds here and the download hangs, which shows that the limits also hold for
    // the second request.
    serveStream(Response::eventStream({doneLine("/files/slow")}));
    gateway.route("GET", "/files/slow", Response::hang());
    const auto download = generate(clientWith(fake::ScriptedTokenProvider::withToken("t"), shortInactivity));
    ASSERT_FALSE(download.hasValue());
    EXPECT_EQ(download.error().kind(), RequestFailure::Kind::timedOut);
}

TEST_F(GatewayClient, CancellingAbortsTheTransferAndReadsAsCancelled) {
    Response stream = Response::eventStream({"event: running\ndata: {}\n"});
    // The stream never ends by itself, so only the cancellation can finish this generation.
    stream.hangAfterBody = true;
    serveStream(stream);

    platform::CancelToken cancel;
    const auto result = generate(
        clientWith(fake::ScriptedTokenProvider::withToken("t")),
        [cancel](const GenerationProgress& progress) {
            if (progress.kind() == GenerationProgress::Case::running) {
                // Cancels from inside the progress callback, while the stream is still being read.
                // The lambda holds its own copy of the token, so copies must share one state for
                // the call to reach the client.
                cancel.cancel();
            }
        },
        cancel);
    ASSERT_FALSE(result.hasValue());
    EXPECT_EQ(result.error().kind(), RequestFailure::Kind::cancelled);
    // The server learns of the closed connection only through later events, so the count may still
    // be 0 when the result is there.
    EXPECT_TRUE(eventually([this] { return gateway.clientDisconnects() == 1; }));

    // A token cancelled before the request sends nothing.
    platform::CancelToken early;
    early.cancel();
    const qsizetype before = gateway.requests().size();
    const auto skipped = generate(clientWith(fake::ScriptedTokenProvider::withToken("t")), {}, early);
    ASSERT_FALSE(skipped.hasValue());
    EXPECT_EQ(skipped.error().kind(), RequestFailure::Kind::cancelled);
    EXPECT_EQ(gateway.requests().size(), before);
}

TEST_F(GatewayClient, TransportFailuresPassThroughUnchanged) {
    QTcpServer closed;
    // Port 0 lets the system choose a free port. Once the server is closed nothing listens there,
    // and the connection is refused at once.
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const quint16 port = closed.serverPort();
    closed.close();
    const GatewayGenerationClient client(QUrl(QString("https://127.0.0.1:%1/").arg(port)),
                                         fake::ScriptedTokenProvider::withToken("t"), &session);
    const auto result = generate(client);
    ASSERT_FALSE(result.hasValue());
    EXPECT_EQ(result.error().kind(), RequestFailure::Kind::transport);
    // The caller still sees Qt's error code, so it can tell a refused connection from other
    // network failures.
    EXPECT_EQ(result.error().networkError(), QNetworkReply::ConnectionRefusedError);
    EXPECT_FALSE(result.error().description().isEmpty());
}

TEST_F(GatewayClient, SourceAudioTravelsAsMultipart) {
    gateway.route("POST", "/api/generation/transform", Response::eventStream({doneLine("/files/t")}));
    gateway.route("GET", "/files/t", Response::raw(200, "audio/wav", "t"));
    // The length is given because the literal contains NULs: 4 bytes "RIFF", 4 NULs and 4 bytes
    // "WAVE" make 12. Without it the array would end after "RIFF".
    const QByteArray wav("RIFF\0\0\0\0WAVE", 12);
    GatewayGenerationClient::EditRequest request{"api/generation/transform",
                                                 QJsonObject{{"model", "stable-audio-3"}}, wav};
    auto task = streamGeneration(clientWith(fake::ScriptedTokenProvider::withToken("t")), request, {},
                                 platform::CancelToken());
    const auto result = fake::finish(task);
    ASSERT_TRUE(result.hasValue()) << result.error().description().toStdString();

    // The upload is the first request; the second is the download of the result.
    const fake::RecordedRequest& sent = gateway.requests().first();
    const QRegularExpressionMatch match =
        QRegularExpression(
            "^multipart/form-data; boundary=(Korvandel-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-"
            "[0-9A-F]{4}-[0-9A-F]{12})$")
            .match(QString::fromLatin1(sent.header("Content-Type")));
    ASSERT_TRUE(match.hasMatch()) << sent.header("Content-Type").toStdString();
    const QByteArray boundary = match.captured(1).toLatin1();
    // The body must begin with the boundary itself and end with the closing form, which has two
    // more dashes. The boundary is new for each request, so it has to be read from the header
    // first.
    EXPECT_TRUE(sent.body.startsWith("--" + boundary + "\r\n"));
    EXPECT_TRUE(sent.body.endsWith("\r\n--" + boundary + "--\r\n"));
    // The audio must follow the blank line after the part's headers byte for byte, NULs included,
    // and only then the line break that belongs to the next boundary.
    EXPECT_TRUE(
        sent.body.contains("filename=\"loop.wav\"\r\nContent-Type: audio/wav\r\n\r\n" + wav + "\r\n"));
    EXPECT_EQ(sent.header("Accept"), "text/event-stream");
}

// Caps far below the real ones, so an oversized answer costs the test nothing.
constexpr BodyCaps kSmallCaps{4096, 256};

// The caps are inclusive: a body of exactly the cap passes, one byte more fails. An error body is
// measured by the message cap even when it answers the audio request, and going over it gives
// invalidResponse in place of the error that a 404 or 500 would otherwise be mapped to.
TEST_F(GatewayClient, AnAnswerOverItsCapFailsAsInvalidAndLeavesNoFile) {
    // Without a length and never ending: only counting what arrives can stop it.
    const Response endless = Response::unending(200, "audio/wav", QByteArray(kSmallCaps.audio + 1, 'a'));
    const struct {
        const char* name;
        Response stream;
        Response download;
        bool accepted;
    } cases[] = {
        {"audio exactly at its cap", Response::eventStream({doneLine("/files/a")}),
         Response::raw(200, "audio/wav", QByteArray(kSmallCaps.audio, 'a')), true},
        {"audio one byte over", Response::eventStream({doneLine("/files/a")}),
         Response::raw(200, "audio/wav", QByteArray(kSmallCaps.audio + 1, 'a')), false},
        {"audio over its cap that never ends", Response::eventStream({doneLine("/files/a")}), endless, false},
        {"an error about audio has a message's cap", Response::eventStream({doneLine("/files/a")}),
         Response::raw(404, "text/plain", QByteArray(kSmallCaps.message + 1, 'e')), false},
        {"an error instead of the stream",
         Response::raw(500, "text/plain", QByteArray(kSmallCaps.message + 1, 'e')), Response(), false},
    };
    const QString folder = platform::privateTemporaryFolder().value();
    for (const auto& c : cases) {
        serveStream(c.stream);
        gateway.route("GET", "/files/a", c.download);
        // Built directly because clientWith has no parameter for the caps.
        const GatewayGenerationClient client(gateway.url("/"), fake::ScriptedTokenProvider::withToken("t"),
                                             &session, {}, kSmallCaps);
        const auto result = generate(client);
        if (c.accepted) {
            ASSERT_TRUE(result.hasValue()) << c.name << ": " << result.error().description().toStdString();
            EXPECT_EQ(QFileInfo(result->url.toLocalFile()).size(), kSmallCaps.audio) << c.name;
            // The later cases expect an empty folder, so the one accepted file has to go first.
            QFile::remove(result->url.toLocalFile());
            continue;
        }
        ASSERT_FALSE(result.hasValue()) << c.name;
        EXPECT_EQ(result.error(), RequestFailure(GenerationError::invalidResponse())) << c.name;
        // Hidden files are listed too, so a partial download kept under a hidden name would also
        // be found.
        EXPECT_TRUE(QDir(folder).entryList(QDir::Files | QDir::Hidden).isEmpty()) << c.name;
    }
}

}  // namespace

}  // namespace velmo::gateway
