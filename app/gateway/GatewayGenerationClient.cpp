/*
 * Carries a generation request from its JSON body to an audio file on disk. streamGeneration is
 * the common path for stems and for edits: it builds the HTTP request, obtains the authorization,
 * opens an event stream and reads it line by line until a completed generation is reported.
 * downloadCompletedGeneration then fetches the audio named there and saves it to a private
 * temporary folder. Client, request and token are passed by value, so the tasks keep no reference
 * to their caller's objects across a suspension.
 */
#include "gateway/GatewayGenerationClient.h"

#include "gateway/EventStream.h"
#include "gateway/GatewayResponses.h"
#include "platform/PrivateTemporaryFolder.h"

#include <QSaveFile>
#include <QUuid>

namespace velmo::gateway {

namespace {

// Gives each multipart body its own boundary and each download its own file name, so results of
// parallel runs do not overwrite one another.
QString upperCaseUuid() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

}  // namespace

// Tasks run on copies of the client, which share the token provider and the session. The session
// comes in as a bare pointer, so it has to outlive every task still running.
GatewayGenerationClient::GatewayGenerationClient(QUrl baseURL,
                                                 std::shared_ptr<GenerationTokenProvider> tokenProvider,
                                                 QNetworkAccessManager* session,
                                                 platform::TransferLimits limits, BodyCaps bodyCaps)
    : baseURL_(std::move(baseURL)),
      session_(session),
      tokenProvider_(std::move(tokenProvider)),
      limits_(limits),
      bodyCaps_(bodyCaps) {}

// A stem has no source audio, so its request goes out as plain JSON; the result arrives through
// the same stream and download as an edit's.
QCoro::Task<platform::Expected<GeneratedAudio, RequestFailure>> GatewayGenerationClient::generateStem(
    QString prompt, QString genre, model::MusicContext music, double promptInfluence,
    model::GenerationModel model, bool rewritePrompt, bool enhancePrompt, ProgressCallback progress,
    platform::CancelToken cancel) const {
    // Not a coroutine itself: the work runs on a copy of this client, which the caller may drop meanwhile.
    return streamGeneration(
        *this,
        stemGenerationRequest(prompt, genre, music, promptInfluence, model, rewritePrompt, enhancePrompt),
        std::move(progress), std::move(cancel));
}

// "duration" is derived here so that it cannot disagree with the other fields: 8 bars of 4 beats
// at 120 bpm are 32 beats of 0.5 seconds, so 16 seconds. The bpm must not be zero.
QJsonObject musicContextPayload(model::MusicalKey key, model::MusicalScale scale, qint64 bars,
                                qint64 beatsPerBar, double bpm) {
    // An integer product, as the gateway computes it; values too large for that are out of any real session.
    qint64 beats = 0;
    // When the 64-bit product overflows, `beats` holds a wrapped value, so the floating-point
    // product is used instead.
    const double beatCount = __builtin_mul_overflow(bars, beatsPerBar, &beats)
                                 ? static_cast<double>(bars) * static_cast<double>(beatsPerBar)
                                 : static_cast<double>(beats);
    return QJsonObject{
        {QStringLiteral("bpm"), bpm},
        {QStringLiteral("key"), model::rawValue(key)},
        {QStringLiteral("scale"), model::rawValue(scale)},
        {QStringLiteral("bars"), bars},
        {QStringLiteral("beatsPerBar"), beatsPerBar},
        {QStringLiteral("duration"), beatCount * (60.0 / bpm)},
    };
}

// Only fills in path and body. `sourceWAV` is left unset, and that choice selects the JSON form in
// streamGenerationHttpRequest.
GatewayGenerationClient::EditRequest stemGenerationRequest(const QString& prompt, const QString& genre,
                                                           const model::MusicContext& music,
                                                           double promptInfluence,
                                                           model::GenerationModel model, bool rewritePrompt,
                                                           bool enhancePrompt) {
    GatewayGenerationClient::EditRequest request;
    request.path = QStringLiteral("api/generation/stem");
    request.body = QJsonObject{
        {QStringLiteral("prompt"), prompt},
        {QStringLiteral("genre"), genre},
        {QStringLiteral("musicContext"),
         musicContextPayload(music.key, music.scale, music.bars, music.beatsPerBar, music.bpm)},
        {QStringLiteral("promptInfluence"), promptInfluence},
        {QStringLiteral("model"), model::rawValue(model)},
        {QStringLiteral("rewritePrompt"), rewritePrompt},
        {QStringLiteral("enhancePrompt"), enhancePrompt},
    };
    return request;
}

// Chooses the body format by the presence of `sourceWAV`: plain JSON without it, multipart with
// it. Needs no network, so an unencodable body is reported before a token is requested or a
// connection opened.
platform::Expected<HttpRequest, RequestFailure> streamGenerationHttpRequest(
    const QUrl& baseURL, const GatewayGenerationClient::EditRequest& request, const QString& boundary) {
    auto json = encodeJsonBody(request.body);
    if (!json) {
        return platform::Unexpected(json.error());
    }
    HttpRequest http;
    http.method = QByteArrayLiteral("POST");
    http.url = gatewayURL(baseURL, request.path);
    http.headers.append({QByteArrayLiteral("Accept"), QByteArrayLiteral("text/event-stream")});
    // The boundary plays no part in this form, although the caller always supplies one.
    if (!request.sourceWAV) {
        http.headers.append({QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")});
        http.body = json.value();
        return http;
    }
    const QByteArray marker = boundary.toUtf8();
    http.headers.append(
        {QByteArrayLiteral("Content-Type"), QByteArrayLiteral("multipart/form-data; boundary=") + marker});
    // The same JSON that would otherwise be the whole body becomes the part "request", followed by
    // the WAV as the part "audio". Everything is joined as bytes, so the audio is not altered by a
    // text conversion.
    http.body = QByteArrayLiteral("--") + marker +
                QByteArrayLiteral("\r\nContent-Disposition: form-data; name=\"request\"\r\n\r\n") +
                json.value() + QByteArrayLiteral("\r\n--") + marker +
                QByteArrayLiteral(
                    "\r\nContent-Disposition: form-data; name=\"audio\"; filename=\"loop.wav\"\r\n"
                    "Content-Type: audio/wav\r\n\r\n") +
                *request.sourceWAV + QByteArrayLiteral("\r\n--") + marker + QByteArrayLiteral("--\r\n");
    return http;
}

// The parameters are taken by value because the coroutine suspends several times and its frame
// must own them. The steps run strictly in order, and the first failure ends the task.
QCoro::Task<platform::Expected<GeneratedAudio, RequestFailure>> streamGeneration(
    GatewayGenerationClient client, GatewayGenerationClient::EditRequest request, ProgressCallback progress,
    platform::CancelToken cancel) {
    const QString boundary = QStringLiteral("Korvandel-") + upperCaseUuid();
    auto http = streamGenerationHttpRequest(client.baseURL(), request, boundary);
    if (!http) {
        co_return platform::Unexpected(http.error());
    }

    // The token is asked for before anything is sent: a failing or blank token sends nothing.
    auto authorization = co_await authorizeRequest(client.tokenProvider());
    if (!authorization) {
        co_return platform::Unexpected(authorization.error());
    }
    // The cancel token travels with the connection, so it applies to the transfer itself and not
    // only between steps.
    GatewayConnection connection{client.session(), client.baseURL(), client.limits(), cancel,
                                 authorization.value()};
    auto opened = co_await openGatewayResponse(connection, http.value());
    if (!opened) {
        co_return platform::Unexpected(opened.error());
    }
    std::unique_ptr<platform::NetworkTransfer> transfer = std::move(opened).value();

    const std::optional<int> status = httpStatus(*transfer);
    // A refusal is an ordinary body and not an event stream, so it is read whole, up to the
    // message cap, and turned into an error. A reply without a status is handled the same way.
    if (!status || *status < 200 || *status > 299) {
        auto body = co_await readWholeBody(transfer.get(), client.bodyCaps().message);
        if (!body) {
            co_return platform::Unexpected(body.error());
        }
        const auto refusal = validateGatewayResponse(status, body.value());
        // The status has already ruled out success, so even when validation finds nothing to
        // report the task still has to fail; the fallback error ensures that.
        co_return platform::Unexpected(RequestFailure(refusal.value_or(GenerationError::invalidResponse())));
    }

    // Splitter and reader live outside the loop because a network chunk can end in the middle of a
    // line or an event, and the next chunk must continue from there.
    EventStreamLineSplitter splitter;
    EventStreamReader reader;
    std::optional<CompletedGeneration> completed;
    bool ended = false;
    while (!completed && !ended) {
        // Everything that arrived before the reply finished is buffered by then, so this read takes the rest.
        const bool finished = transfer->isFinished();
        QByteArray chunk;
        // Without a reply object the chunk stays empty, and the end checks below still run.
        if (QNetworkReply* reply = transfer->reply()) {
            chunk = reply->readAll();
        }
        QList<QByteArray> lines;
        if (!splitter.feed(chunk, lines)) {
            co_return platform::Unexpected(RequestFailure(GenerationError::invalidResponse()));
        }
        // An unterminated last line counts only when the transfer ended normally. After a broken
        // connection it may be cut short, so it is not parsed.
        if (finished && transfer->ending() == platform::NetworkTransfer::Ending::completed) {
            if (auto last = splitter.finish()) {
                lines.append(*last);
            }
        }
        for (const QByteArray& line : lines) {
            // Three outcomes are possible: an error ends the task, an empty value means carry on
            // with the next line, and a filled one is the finished generation.
            auto outcome = reader.readLine(line, progress);
            if (!outcome) {
                co_return platform::Unexpected(RequestFailure(outcome.error()));
            }
            if (outcome->has_value()) {
                // The first dereference opens the expected, the second the optional inside it.
                // Lines left in this chunk are skipped.
                completed = **outcome;
                break;
            }
        }
        // Checked before the end of the transfer, so a completion that arrived just before the
        // connection broke still leads to the download.
        if (completed) {
            break;
        }
        // Uses the flag sampled before the read. A reply that finished after that sample does not
        // end the loop yet, as its last bytes may still be unread.
        if (finished) {
            ended = true;
            break;
        }
        co_await transfer->activity();
    }
    if (!completed) {
        // Tells a broken, cancelled or otherwise failed transfer from a stream that closed
        // normally without reporting a result.
        if (transfer->ending() != platform::NetworkTransfer::Ending::completed) {
            co_return platform::Unexpected(failureOf(*transfer));
        }
        co_return platform::Unexpected(RequestFailure(streamEndedEarlyError()));
    }
    // The rest of the stream is not read.
    transfer.reset();

    auto downloaded = co_await downloadCompletedGeneration(client, *completed, cancel);
    co_return downloaded;
}

// Resolves the address, fetches the audio into memory, checks the answer and only then writes the
// file. The cap on the audio body therefore also limits the memory one download can take.
QCoro::Task<platform::Expected<GeneratedAudio, RequestFailure>> downloadCompletedGeneration(
    GatewayGenerationClient client, CompletedGeneration completed, platform::CancelToken cancel) {
    const QUrl reference(completed.audioURL, QUrl::StrictMode);
    if (!reference.isValid()) {
        co_return platform::Unexpected(RequestFailure(GenerationError::invalidResponse()));
    }
    // A relative reference such as "audio/a.wav" takes scheme and host from the base URL, while an
    // absolute one replaces them. The checks below must therefore look at the resolved URL and not
    // at the reference.
    const QUrl url = client.baseURL().resolved(reference);
    // Only the web's own schemes are fetched; a file: or other URL from the gateway is refused.
    if (url.scheme() != QStringLiteral("https") && url.scheme() != QStringLiteral("http")) {
        co_return platform::Unexpected(RequestFailure(GenerationError::invalidResponse()));
    }
    if (url.host().isEmpty()) {
        co_return platform::Unexpected(RequestFailure(GenerationError::invalidResponse()));
    }

    // Authorised like the stream request; the token is only asked for when it may travel with the request.
    std::optional<QByteArray> authorizationHeader;
    // For audio on another origin the header stays empty and the request goes out without
    // authorization, so the token is not sent to that host.
    if (isSameOrigin(url, client.baseURL())) {
        auto authorization = co_await authorizeRequest(client.tokenProvider());
        if (!authorization) {
            co_return platform::Unexpected(authorization.error());
        }
        authorizationHeader = authorization.value();
    }
    GatewayConnection connection{client.session(), client.baseURL(), client.limits(), cancel,
                                 authorizationHeader};
    HttpRequest request{QByteArrayLiteral("GET"), url, {}, {}};
    auto opened = co_await openGatewayResponse(connection, request);
    if (!opened) {
        co_return platform::Unexpected(opened.error());
    }
    std::unique_ptr<platform::NetworkTransfer> transfer = std::move(opened).value();
    // Read whole before anything is written, so an answer over the cap leaves no file behind.
    auto body = co_await readWholeBody(transfer.get(),
                                       bodyCap(client.bodyCaps(), BodyKind::audio, httpStatus(*transfer)));
    if (!body) {
        co_return platform::Unexpected(body.error());
    }
    if (const auto refusal = validateGatewayResponse(httpStatus(*transfer), body.value())) {
        co_return platform::Unexpected(RequestFailure(*refusal));
    }
    // Copied now because the reply is no longer available once the transfer is reset below.
    std::optional<QByteArray> contentType;
    if (transfer->reply() && transfer->reply()->hasRawHeader(QByteArrayLiteral("Content-Type"))) {
        contentType = transfer->reply()->rawHeader(QByteArrayLiteral("Content-Type"));
    }
    transfer.reset();

    const auto folder = platform::privateTemporaryFolder();
    if (!folder) {
        co_return platform::Unexpected(RequestFailure::file(folder.error()));
    }
    const QString path = folder.value() + QStringLiteral("/korvandel-") + upperCaseUuid() + QLatin1Char('.') +
                         fileExtensionForContentType(contentType);
    // QSaveFile writes to a temporary file and renames it on commit, so a failed or partial write
    // never appears under the final path.
    QSaveFile file(path);
    // write returns the number of bytes taken, or -1 on error, so comparing it with the body size
    // catches both a short and a failed write.
    if (!file.open(QIODevice::WriteOnly) || file.write(body.value()) != body.value().size() ||
        !file.commit()) {
        co_return platform::Unexpected(RequestFailure::file(file.errorString()));
    }
    // The file remains on disk after this returns; the result carries only its URL along with the
    // details from the stream.
    co_return GeneratedAudio{QUrl::fromLocalFile(path), completed.assetID, completed.finalPrompt,
                             completed.promptRewritten};
}

// Matches by substring, so "audio/x-wav" and a type with parameters after it both give "wav". A
// missing or unlisted type gives "mp3", which also covers "audio/mpeg".
QString fileExtensionForContentType(const std::optional<QByteArray>& contentType) {
    const QByteArray type = contentType.value_or(QByteArray()).toLower();
    if (type.contains("wav")) {
        return QStringLiteral("wav");
    }
    if (type.contains("flac")) {
        return QStringLiteral("flac");
    }
    if (type.contains("aiff")) {
        return QStringLiteral("aiff");
    }
    return QStringLiteral("mp3");
}

}  // namespace velmo::gateway
