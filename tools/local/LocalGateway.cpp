/*
 * Answers the gateway's HTTP routes from memory. The constructor registers the fixed routes on the
 * fake server; a stem request then renders its clip synchronously, takes a credit, stores the clip
 * and adds a download and a star route for it before replying. Generation, the library listing,
 * downloads and starring share one clip list, kept newest first and never pruned, so a clip stays
 * reachable as long as the gateway lives. Handlers find a clip by its asset ID, because its
 * position changes with each new clip.
 */
#include "LocalGateway.h"

#include "LocalClipRenderer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUrlQuery>

#include <cmath>

namespace velmo::tools::local {
namespace {

using gateway::fake::RecordedRequest;
using gateway::fake::Response;

// The gateway's error document: {"error": {"code": …, "message": …}}.
Response failure(int status, const QString& code, const QString& message) {
    return Response::json(
        status, QJsonObject{{QStringLiteral("error"), QJsonObject{{QStringLiteral("code"), code},
                                                                  {QStringLiteral("message"), message}}}});
}

// Accepts whatever token follows the scheme: "Bearer " is 7 characters, so a value must be longer
// than that to carry one. The prefix match is case-sensitive.
bool authorised(const RecordedRequest& request) {
    const QByteArray value = request.header("authorization");
    return value.startsWith("Bearer ") && value.size() > 7;
}

Response unauthorised() {
    return failure(401, QStringLiteral("unauthorized"), QStringLiteral("Sign in to use the gateway."));
}

// One server-sent event. Compact JSON holds no raw line breaks, so the document fits a single data
// line, and the blank line ends the event.
QByteArray event(const QByteArray& name, const QJsonObject& data) {
    return "event: " + name + "\ndata: " + QJsonDocument(data).toJson(QJsonDocument::Compact) + "\n\n";
}

// A whole number from a JSON value, or none.
std::optional<qint64> wholeNumber(const QJsonValue& value) {
    // NaN as the default turns a missing or non-numeric value into a refusal: 4 and 4.0 give 4,
    // while 4.5 and the string "4" give none. The bound of 1e9 keeps the cast to qint64 defined.
    const double number = value.toDouble(std::nan(""));
    if (!std::isfinite(number) || number != std::floor(number) || std::fabs(number) > 1e9) {
        return std::nullopt;
    }
    return static_cast<qint64>(number);
}

}  // namespace

// The handlers capture `this`, so the object has to stay at one address while the server can still
// call them; the deleted copy operations help to keep it there.
LocalGateway::LocalGateway() {
    server_.route("POST", "/api/generation/stem",
                  [this](const RecordedRequest& request) { return generateStem(request); });
    server_.route("GET", "/api/assets",
                  [this](const RecordedRequest& request) { return libraryPage(request); });
    // A handler rather than a fixed response, so each request reads the balance as it stands after
    // the generations so far.
    server_.route("GET", "/api/me/credits", [this](const RecordedRequest& request) {
        return authorised(request)
                   ? Response::json(200, QJsonObject{{QStringLiteral("creditBalance"), credits_}})
                   : unauthorised();
    });
    const QJsonObject unsupported{{QStringLiteral("stableAudio3"), false}};
    server_.route("GET", "/api/capabilities",
                  Response::json(200, QJsonObject{{QStringLiteral("sectionEdit"), unsupported},
                                                  {QStringLiteral("stemSeparation"), unsupported}}));
    for (const QByteArray path : {"/api/generation/transform", "/api/generation/music-edit",
                                  "/api/generation/reference", "/api/generation/stem-separation"}) {
        server_.route("POST", path,
                      failure(400, QStringLiteral("invalid_request"),
                              QStringLiteral("The local gateway only generates stems; this needs the real "
                                             "gateway.")));
    }
}

Response LocalGateway::generateStem(const RecordedRequest& request) {
    if (!authorised(request)) {
        return unauthorised();
    }
    const QJsonObject body = request.json();
    const QJsonObject music = body.value(QStringLiteral("musicContext")).toObject();
    const double bpm = music.value(QStringLiteral("bpm")).toDouble(std::nan(""));
    const auto bars = wholeNumber(music.value(QStringLiteral("bars")));
    const auto beatsPerBar = wholeNumber(music.value(QStringLiteral("beatsPerBar")));
    // A missing tempo arrives here as NaN, which the renderer refuses, so bad numbers and clips it
    // cannot make end in the same 422.
    const std::optional<QByteArray> audio =
        bars && beatsPerBar ? renderPatternClip(bpm, *bars, *beatsPerBar) : std::nullopt;
    if (!audio) {
        return failure(422, QStringLiteral("invalid_request"),
                       QStringLiteral("The music context needs a tempo, bars and beats per bar."));
    }
    // Checked after rendering, so an invalid request gets its 422 even at zero credits, and a
    // refused request costs nothing.
    if (credits_ <= 0) {
        return failure(402, QStringLiteral("insufficient_credits"), QStringLiteral("No credits left."));
    }
    --credits_;

    Clip clip;
    // Unique because clips are only ever added: the first is local-1, the next local-2. The size
    // must be read before the prepend below.
    clip.assetID = QStringLiteral("local-") + QString::number(clips_.size() + 1);
    clip.audio = *audio;
    clip.createdAt = QDateTime::currentDateTimeUtc();
    clip.prompt = body.value(QStringLiteral("prompt")).toString();
    clip.model = body.value(QStringLiteral("model")).toString();
    // Taken from the same frame count the renderer uses: 4 bars of 4 beats at 120 bpm are 352800
    // frames, or 8 seconds. `bars` and `beatsPerBar` are set here, since `audio` exists only when
    // both do.
    clip.durationSeconds = static_cast<double>(clipFrames(bpm, *bars, *beatsPerBar)) / kClipSampleRate;
    clip.musicContext = music;
    clips_.prepend(clip);

    const QByteArray path = "/api/assets/" + clip.assetID.toLatin1();
    const QString assetID = clip.assetID;
    // Captures the ID, not the clip or its index, since later prepends shift the list.
    server_.route("GET", path, [this, assetID](const RecordedRequest& download) {
        if (!authorised(download)) {
            return unauthorised();
        }
        for (const Clip& stored : clips_) {
            if (stored.assetID == assetID) {
                return Response::raw(200, QByteArrayLiteral("audio/wav"), stored.audio);
            }
        }
        return failure(404, QStringLiteral("not_found"), QStringLiteral("No such asset."));
    });
    server_.route("PATCH", path,
                  [this, assetID](const RecordedRequest& patch) { return setStarred(assetID, patch); });

    // The clip is already stored and its routes registered, so the client can fetch the URL as
    // soon as it reads the done event.
    Response stream = Response::eventStream(
        {event("queued", QJsonObject{{QStringLiteral("position"), 1}}), event("running", QJsonObject{}),
         event("done", QJsonObject{{QStringLiteral("audioUrl"), QString::fromLatin1(path)},
                                   {QStringLiteral("assetId"), clip.assetID},
                                   {QStringLiteral("finalPrompt"), clip.prompt},
                                   {QStringLiteral("promptRewritten"), false}})});
    return stream;
}

Response LocalGateway::libraryPage(const RecordedRequest& request) const {
    if (!authorised(request)) {
        return unauthorised();
    }
    // Skips the path and the question mark. A missing or unreadable number parses as 0, which the
    // limits below raise to 1.
    const QUrlQuery query(QString::fromLatin1(request.target.mid(request.path.size() + 1)));
    const qint64 page = std::max<qint64>(1, query.queryItemValue(QStringLiteral("page")).toLongLong());
    const qint64 pageSize =
        std::clamp<qint64>(query.queryItemValue(QStringLiteral("pageSize")).toLongLong(), 1, 100);
    QJsonArray assets;
    // Pages count from 1: with 5 clips and a page size of 2, page 2 lists indices 2 and 3, and
    // page 3 just index 4. A page past the end is empty but still reports the full total.
    for (qint64 index = (page - 1) * pageSize; index < std::min<qint64>(clips_.size(), page * pageSize);
         ++index) {
        assets.append(describe(clips_[index]));
    }
    return Response::json(200, QJsonObject{{QStringLiteral("assets"), assets},
                                           {QStringLiteral("total"), clips_.size()},
                                           {QStringLiteral("page"), page},
                                           {QStringLiteral("pageSize"), pageSize}});
}

Response LocalGateway::setStarred(const QString& assetID, const RecordedRequest& request) {
    if (!authorised(request)) {
        return unauthorised();
    }
    const QJsonValue starred = request.json().value(QStringLiteral("starred"));
    // Only a JSON boolean passes; 1 or "true" is refused, and the stored flag stays as it was.
    if (!starred.isBool()) {
        return failure(422, QStringLiteral("invalid_request"),
                       QStringLiteral("\"starred\" must be true or false."));
    }
    for (Clip& clip : clips_) {
        if (clip.assetID == assetID) {
            clip.starred = starred.toBool();
            return Response::raw(204, QByteArray(), QByteArray());
        }
    }
    return failure(404, QStringLiteral("not_found"), QStringLiteral("No such asset."));
}

// Gives the audio's size but not its bytes, which the asset's own route serves. Reads the stored
// clip on each call, so a changed star shows in the next listing.
QJsonObject LocalGateway::describe(const Clip& clip) const {
    return QJsonObject{{QStringLiteral("assetId"), clip.assetID},
                       {QStringLiteral("operationType"), QStringLiteral("stem_generation")},
                       {QStringLiteral("createdAt"), clip.createdAt.toString(Qt::ISODate)},
                       {QStringLiteral("contentType"), QStringLiteral("audio/wav")},
                       {QStringLiteral("byteSize"), clip.audio.size()},
                       {QStringLiteral("prompt"), clip.prompt},
                       {QStringLiteral("model"), clip.model},
                       {QStringLiteral("durationSeconds"), clip.durationSeconds},
                       {QStringLiteral("musicContext"), clip.musicContext},
                       {QStringLiteral("starred"), clip.starred}};
}

}  // namespace velmo::tools::local
