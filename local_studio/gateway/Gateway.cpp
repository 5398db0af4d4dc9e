/*
 * Binds the gateway's routes to their handlers and serves those of the library: the credit
 * balance, pages of clips, a clip's audio and star, and reference uploads. The constructor
 * registers these and then the routes that make audio; the server asks carriesToken about a
 * request's head before a handler sees it. Each handler here checks its input first, touches the
 * library next, and ends the exchange itself with one answer or one failure. They share library_
 * with the audio-making routes, which add the clips listed here and read the references uploaded
 * here.
 */
#include "local_studio/gateway/Gateway.h"

#include "local_studio/gateway/MadeAudio.h"
#include "local_studio/gateway/Multipart.h"
#include "local_studio/gateway/Wav.h"

#include <QJsonArray>
#include <QUrlQuery>

namespace velmo::local_studio {
namespace {

// Pages of the library: far more than it can hold, and few enough that no page arithmetic overflows.
constexpr qint64 kLastPage = 1'000'000;
// Bounds the size of one answer, and with the limit above the largest index: 1,000,000 times 100
// is 100,000,000, far inside a qint64.
constexpr qint64 kLargestPage = 100;

// The clip as the client sees it. The final prompt repeats the clip's own prompt, and the recipe
// stays out of the answer.
QJsonObject describe(const LibraryClip& clip) {
    return QJsonObject{
        {QStringLiteral("assetId"), clip.assetID},
        {QStringLiteral("operationType"), clip.operationType},
        {QStringLiteral("createdAt"), clip.createdAt.toString(Qt::ISODateWithMs)},
        {QStringLiteral("contentType"), QStringLiteral("audio/wav")},
        {QStringLiteral("byteSize"), clip.byteSize},
        {QStringLiteral("prompt"), clip.prompt},
        {QStringLiteral("model"), clip.model},
        {QStringLiteral("durationSeconds"), clip.durationSeconds},
        {QStringLiteral("musicContext"), clip.musicContext},
        {QStringLiteral("settings"), QJsonObject{{QStringLiteral("finalPrompt"), clip.prompt}}},
        {QStringLiteral("starred"), clip.starred}};
}

void refuseAsInvalid(const std::shared_ptr<HttpExchange>& exchange, const QString& message) {
    exchange->fail(422, QStringLiteral("invalid_request"), message);
}

// The query item `name` as a whole number in first…last; none for anything else, also for digits past the
// range of any integer.
std::optional<qint64> wholeNumberIn(const QUrlQuery& query, const QString& name, qint64 first, qint64 last) {
    // A missing item reads as an empty text, which fails to convert, so leaving the item out is
    // refused just like "abc" or, with first at 1, "0".
    bool number = false;
    const qint64 value = query.queryItemValue(name).toLongLong(&number);
    return number && value >= first && value <= last ? std::optional(value) : std::nullopt;
}

}  // namespace

// The server is the first member to be built, before acceptsToken_ has its value. That works
// because the lambda only keeps the pointer and looks at acceptsToken_ when a request arrives.
Gateway::Gateway(const QString& dataFolder, const loopback::ServerIdentity& identity, TokenCheck acceptsToken,
                 const loopback::ConnectionLimits& limits, qsizetype queueCapacity)
    : server_(identity, limits, [this](const RecordedRequest& request) { return carriesToken(request); }),
      library_(dataFolder),
      acceptsToken_(std::move(acceptsToken)),
      queue_(queueCapacity, kQueuedAudioBytes) {
    routeLibrary();
    routeGeneration();
}

bool Gateway::carriesToken(const RecordedRequest& request) const {
    const QByteArray value = request.header("authorization");
    // The prefix is 7 bytes, space included, and its case must match. Without it the token check
    // is not asked at all.
    return value.startsWith("Bearer ") && acceptsToken_(QString::fromLatin1(value.mid(7)));
}

void Gateway::routeLibrary() {
    // The one route here open without a token; the body limit and the exact path match are spelled
    // out only to reach the access argument.
    server_.route(
        "GET", "/api/capabilities",
        [](const std::shared_ptr<HttpExchange>& exchange) {
            const QJsonObject available{{QStringLiteral("stableAudio3"), true}};
            exchange->respondJson(200, QJsonObject{{QStringLiteral("sectionEdit"), available},
                                                   {QStringLiteral("stemSeparation"), available}});
        },
        HttpServer::kJsonBodyLimit, false, HttpServer::Access::anyone);
    server_.route("GET", "/api/me/credits", [this](const std::shared_ptr<HttpExchange>& exchange) {
        exchange->respondJson(200, QJsonObject{{QStringLiteral("creditBalance"), library_.credits()}});
    });
    server_.route("GET", "/api/assets",
                  [this](const std::shared_ptr<HttpExchange>& exchange) { libraryPage(exchange); });
    const auto asset = [this](const std::shared_ptr<HttpExchange>& exchange) { this->asset(exchange); };
    // The last argument makes the path a prefix, so what follows the slash is the asset's id,
    // while "/api/assets" above is the list. One handler serves both methods.
    server_.route("GET", "/api/assets/", asset, HttpServer::kJsonBodyLimit, true);
    server_.route("PATCH", "/api/assets/", asset, HttpServer::kJsonBodyLimit, true);
    server_.route(
        "POST", "/api/generation/reference",
        [this](const std::shared_ptr<HttpExchange>& exchange) { uploadReference(exchange); },
        kAudioBodyLimit);
    server_.route("POST", "/api/generation/stem-separation",
                  [this](const std::shared_ptr<HttpExchange>& exchange) { separateStem(exchange); });
}

void Gateway::libraryPage(const std::shared_ptr<HttpExchange>& exchange) const {
    const QUrlQuery query(QString::fromLatin1(exchange->request().query()));
    const auto page = wholeNumberIn(query, QStringLiteral("page"), 1, kLastPage);
    const auto pageSize = wholeNumberIn(query, QStringLiteral("pageSize"), 1, kLargestPage);
    if (!page || !pageSize) {
        refuseAsInvalid(exchange,
                        QStringLiteral("\"page\" must be a whole number from 1 to %1 and \"pageSize\" "
                                       "one from 1 to %2.")
                            .arg(kLastPage)
                            .arg(kLargestPage));
        return;
    }
    const QList<LibraryClip>& clips = library_.clips();
    QJsonArray assets;
    // Page 3 of 50 over 120 clips runs from index 100 to 119. A page past the end starts beyond
    // the minimum, so it yields an empty list with status 200 and the true total.
    for (qint64 index = (*page - 1) * *pageSize; index < std::min<qint64>(clips.size(), *page * *pageSize);
         ++index) {
        assets.append(describe(clips[index]));
    }
    exchange->respondJson(200, QJsonObject{{QStringLiteral("assets"), assets},
                                           {QStringLiteral("total"), clips.size()},
                                           {QStringLiteral("page"), *page},
                                           {QStringLiteral("pageSize"), *pageSize}});
}

void Gateway::asset(const std::shared_ptr<HttpExchange>& exchange) {
    // Everything behind the prefix counts as the id, and it must name a clip the library knows
    // before audio or star is touched.
    const QString assetID =
        QString::fromLatin1(exchange->request().path.mid(qsizetype(std::strlen("/api/assets/"))));
    if (library_.find(assetID) == nullptr) {
        exchange->fail(404, QStringLiteral("not_found"), QStringLiteral("No such asset."));
        return;
    }
    if (exchange->request().method == "GET") {
        // The clip is known at this point, so absent audio is a storage failure (500) and not an
        // unknown asset (404).
        const auto audio = library_.audio(assetID);
        if (!audio) {
            exchange->fail(500, QStringLiteral("storage"), QStringLiteral("The asset's audio is missing."));
            return;
        }
        exchange->respond(200, "audio/wav", *audio);
        return;
    }
    // Only PATCH gets here. An absent member, or a number such as 1, is no boolean and is refused
    // rather than converted.
    const QJsonValue starred = exchange->request().json().value(QStringLiteral("starred"));
    if (!starred.isBool()) {
        refuseAsInvalid(exchange, QStringLiteral("\"starred\" must be true or false."));
        return;
    }
    if (!library_.setStarred(assetID, starred.toBool())) {
        exchange->fail(500, QStringLiteral("storage"), QStringLiteral("The star could not be saved."));
        return;
    }
    exchange->respond(204, QByteArray(), QByteArray());
}

void Gateway::uploadReference(const std::shared_ptr<HttpExchange>& exchange) {
    // The upload is decoded here only to prove it readable; the samples are dropped and the
    // original bytes are stored. Jobs decode them again when they run, too late for a 422, so the
    // check belongs here.
    const auto fields = multipartFields(exchange->request().header("content-type"), exchange->request().body);
    if (!fields || !fields->contains("audio") || !readPcm16(fields->value("audio"))) {
        refuseAsInvalid(exchange,
                        QStringLiteral("The reference needs an \"audio\" part holding a WAV file."));
        return;
    }
    const auto songID = library_.addReference(fields->value("audio"));
    if (!songID) {
        exchange->fail(500, QStringLiteral("storage"), QStringLiteral("The reference could not be stored."));
        return;
    }
    // The client sends this id back as "songId" to ask for edits and variations of the reference.
    exchange->respondJson(200, QJsonObject{{QStringLiteral("songId"), *songID}});
}

}  // namespace velmo::local_studio
