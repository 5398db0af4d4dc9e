// The routes of the stand-in gateway that make audio: stem generations, transforms and section edits of a
// loop, variations of an uploaded reference, and stem separation.

#include "local_studio/gateway/Gateway.h"

#include "local_studio/gateway/Multipart.h"

#include <QRandomGenerator>

namespace velmo::local_studio {
namespace {

// A transform carries the loop as WAV when the clip has no asset; see the uploads' limit.
constexpr qsizetype kTransformBodyLimit = 12 * 1024 * 1024;
constexpr int kCandidatesPerBatch = 4;
// Candidate numbers are kept for the most recent references only.
constexpr qsizetype kRememberedReferences = 64;

template <typename T>
const T* valueOf(const Read<T>& read) {
    return std::get_if<T>(&read);
}
template <typename T>
QString problemOf(const Read<T>& read) {
    const QString* problem = std::get_if<QString>(&read);
    return problem ? *problem : QString();
}

std::uint32_t freshSeed() {
    return QRandomGenerator::global()->generate();
}

void refuseAsInvalid(const std::shared_ptr<HttpExchange>& exchange, const QString& message) {
    exchange->fail(422, QStringLiteral("invalid_request"), message);
}

// A clip's record before it has audio: what the request asked for.
LibraryClip clipRecord(const QString& operationType, const QJsonObject& body) {
    LibraryClip clip;
    clip.operationType = operationType;
    clip.prompt = body.value(QStringLiteral("prompt")).toString();
    clip.model = body.value(QStringLiteral("model")).toString(QStringLiteral("elevenlabs"));
    clip.musicContext = musicContextOf(body);
    return clip;
}

}  // namespace

void Gateway::routeGeneration() {
    server_.route("POST", "/api/generation/stem",
                  [this](const std::shared_ptr<HttpExchange>& exchange) { generateStem(exchange); });
    server_.route(
        "POST", "/api/generation/transform",
        [this](const std::shared_ptr<HttpExchange>& exchange) { transform(exchange); }, kTransformBodyLimit);
    server_.route("POST", "/api/generation/music-edit",
                  [this](const std::shared_ptr<HttpExchange>& exchange) { musicEdit(exchange); });
}

int Gateway::nextCandidate(const QString& songID) {
    if (!candidatesMade_.contains(songID) && candidatesMade_.size() >= kRememberedReferences) {
        candidatesMade_.clear();
    }
    return candidatesMade_[songID]++ % kCandidatesPerBatch;
}

void Gateway::streamMaking(const std::shared_ptr<HttpExchange>& exchange, LibraryClip clip, Making making) {
    if (library_.credits() <= 0) {
        exchange->fail(402, QStringLiteral("insufficient_credits"), QStringLiteral("No credits left."));
        return;
    }
    exchange->beginEventStream();
    auto result = std::make_shared<std::optional<Read<MadeAudio>>>();
    auto placed = std::make_shared<bool>(false);
    RenderQueue::Job job;
    job.work = [result, making = std::move(making)] { result->emplace(making()); };
    job.waiting = [exchange, placed](qint64 place) {
        exchange->sendEvent(*placed ? "position" : "queued",
                            QJsonObject{{QStringLiteral("position"), place}});
        *placed = true;
    };
    job.started = [exchange] { exchange->sendEvent("running", QJsonObject()); };
    job.wanted = [exchange] { return exchange->isOpen(); };
    job.finished = [this, exchange, result, clip = std::move(clip)]() mutable {
        const auto fail = [&exchange](const QString& code, const QString& message) {
            exchange->sendEvent("error", QJsonObject{{QStringLiteral("code"), code},
                                                     {QStringLiteral("message"), message},
                                                     {QStringLiteral("retryable"), false}});
            exchange->endStream();
        };
        // A client that went away neither pays nor gets a clip in its library.
        if (!exchange->isOpen()) {
            return;
        }
        const MadeAudio* made = valueOf(**result);
        if (made == nullptr) {
            fail(QStringLiteral("invalid_request"), problemOf(**result));
            return;
        }
        if (!library_.spendCredit()) {
            fail(QStringLiteral("insufficient_credits"), QStringLiteral("No credits left."));
            return;
        }
        clip.createdAt = QDateTime::currentDateTimeUtc();
        clip.durationSeconds = made->durationSeconds;
        const auto assetID = library_.add(clip, made->files.clip, made->files.stems);
        if (!assetID) {
            fail(QStringLiteral("storage"), QStringLiteral("The clip could not be stored."));
            return;
        }
        exchange->sendEvent(
            "done", QJsonObject{{QStringLiteral("audioUrl"), QStringLiteral("api/assets/") + *assetID},
                                {QStringLiteral("assetId"), *assetID},
                                {QStringLiteral("finalPrompt"), clip.prompt},
                                {QStringLiteral("promptRewritten"), false}});
        exchange->endStream();
    };
    queue_.enqueue(std::move(job));
}

void Gateway::generateStem(const std::shared_ptr<HttpExchange>& exchange) {
    if (!authorised(exchange)) {
        return;
    }
    const QJsonObject body = exchange->request().json();
    const auto request = clipRequestOf(body, freshSeed());
    if (const auto* wanted = valueOf(request)) {
        streamMaking(exchange, clipRecord(QStringLiteral("stem_generation"), body),
                     [wanted = *wanted] { return madeFrom(music::compose(wanted)); });
    } else {
        refuseAsInvalid(exchange, problemOf(request));
    }
}

void Gateway::transform(const std::shared_ptr<HttpExchange>& exchange) {
    if (!authorised(exchange)) {
        return;
    }
    // The loop comes as the "audio" part of a multipart body, or names a library asset and its trim.
    const RecordedRequest& http = exchange->request();
    const auto fields = multipartFields(http.header("content-type"), http.body);
    const QJsonObject body =
        fields ? QJsonDocument::fromJson(fields->value("request")).object() : http.json();
    std::optional<Pcm16> loop;
    if (fields) {
        loop = readPcm16(fields->value("audio"));
    } else if (const auto stored = library_.audio(body.value(QStringLiteral("assetId")).toString())) {
        const auto trim = rangeOf(body, QStringLiteral("trim"));
        const auto audio = readPcm16(*stored);
        loop = audio && valueOf(trim) ? cut(*audio, valueOf(trim)->start, valueOf(trim)->end) : std::nullopt;
    }
    if (!loop) {
        refuseAsInvalid(exchange, QStringLiteral("A transform needs the loop: an \"audio\" part, or an "
                                                 "\"assetId\" of the library with its \"trim\"."));
        return;
    }
    if (const auto wanted = askedFor(exchange, body, transformStrengthOf(body))) {
        streamEdit(exchange, body, std::move(*loop), *wanted, body.contains(QStringLiteral("maskRange")));
    }
}

std::optional<Gateway::EditAsked> Gateway::askedFor(const std::shared_ptr<HttpExchange>& exchange,
                                                    const QJsonObject& body, const Read<double>& strength) {
    const auto request = clipRequestOf(body, freshSeed());
    if (!valueOf(request) || !valueOf(strength)) {
        refuseAsInvalid(exchange, valueOf(request) ? problemOf(strength) : problemOf(request));
        return std::nullopt;
    }
    return EditAsked{*valueOf(request), *valueOf(strength)};
}

void Gateway::streamEdit(const std::shared_ptr<HttpExchange>& exchange, const QJsonObject& body, Pcm16 source,
                         const EditAsked& asked, bool section) {
    if (!section) {
        streamMaking(exchange, clipRecord(QStringLiteral("transform"), body),
                     [source = std::move(source), asked] {
                         return madeFrom(music::transform(toSource(source), asked.request, asked.strength));
                     });
        return;
    }
    const auto mask = rangeOf(body, QStringLiteral("maskRange"));
    if (!valueOf(mask)) {
        refuseAsInvalid(exchange, problemOf(mask));
        return;
    }
    streamMaking(exchange, clipRecord(QStringLiteral("section_edit"), body),
                 [source = std::move(source), asked, mask = *valueOf(mask)] {
                     return madeFrom(music::editSection(toSource(source), mask.start, mask.end, asked.request,
                                                        asked.strength));
                 });
}

void Gateway::musicEdit(const std::shared_ptr<HttpExchange>& exchange) {
    if (!authorised(exchange)) {
        return;
    }
    const QJsonObject body = exchange->request().json();
    const QString songID = body.value(QStringLiteral("songId")).toString();
    const auto stored = library_.reference(songID);
    auto reference = stored ? readPcm16(*stored) : std::nullopt;
    if (!reference) {
        refuseAsInvalid(exchange, QStringLiteral("\"songId\" names no uploaded reference."));
        return;
    }
    const auto asked = askedFor(exchange, body, conditionStrengthOf(body));
    if (!asked) {
        return;
    }
    // Variations come four to a reference: "variation" at "xhigh" for subtle ones, "transform" at "high" for
    // strong ones. Each request of a reference is the next of its four candidates, so the four differ even
    // when they carry the same seed.
    const QString mode = body.value(QStringLiteral("mode")).toString();
    const QString word = body.value(QStringLiteral("conditionStrength")).toString();
    const bool subtle = mode == QStringLiteral("variation");
    if (subtle || (mode == QStringLiteral("transform") && word == QStringLiteral("high"))) {
        const int candidate = nextCandidate(songID);
        const auto amount = subtle ? music::VariationAmount::subtle : music::VariationAmount::strong;
        // The four vary one clip: sent without a seed, they share one drawn from the reference. The reference
        // itself may have come from any seed, so each candidate also steers away from sounding like it.
        music::ClipRequest wanted = asked->request;
        if (!body.value(QStringLiteral("seed")).isDouble()) {
            wanted.seed = static_cast<std::uint32_t>(qHash(songID));
        }
        streamMaking(exchange, clipRecord(QStringLiteral("variation"), body),
                     [wanted, heard = toSource(*reference), candidate, amount] {
                         return madeFrom(music::vary(wanted, candidate, amount, heard));
                     });
        return;
    }
    if (mode != QStringLiteral("transform") && mode != QStringLiteral("inpaint")) {
        refuseAsInvalid(exchange,
                        QStringLiteral("\"mode\" must be \"variation\", \"transform\" or \"inpaint\"."));
        return;
    }
    streamEdit(exchange, body, std::move(*reference), *asked, mode == QStringLiteral("inpaint"));
}

void Gateway::separateStem(const std::shared_ptr<HttpExchange>& exchange) {
    if (!authorised(exchange)) {
        return;
    }
    const QJsonObject body = exchange->request().json();
    const QString assetID = body.value(QStringLiteral("assetId")).toString();
    const QString stem = body.value(QStringLiteral("stem")).toString();
    const QStringList stems{QStringLiteral("drums"), QStringLiteral("bass"), QStringLiteral("vocals"),
                            QStringLiteral("other")};
    const auto trim = rangeOf(body, QStringLiteral("trim"));
    if (!stems.contains(stem) || !valueOf(trim)) {
        refuseAsInvalid(exchange, stems.contains(stem)
                                      ? problemOf(trim)
                                      : QStringLiteral("\"stem\" must be \"drums\", \"bass\", \"vocals\" or "
                                                       "\"other\"."));
        return;
    }
    const auto mix = library_.audio(assetID);
    if (!mix) {
        exchange->fail(404, QStringLiteral("not_found"), QStringLiteral("No such asset."));
        return;
    }
    // The parts a clip was made from are stored with it; audio without them is split by bands.
    const auto part = library_.audio(assetID, stem);
    auto answer = std::make_shared<std::optional<QByteArray>>();
    RenderQueue::Job job;
    job.work = [answer, mix = *mix, part, index = stems.indexOf(stem), range = *valueOf(trim)] {
        std::optional<Pcm16> stemAudio;
        if (part) {
            stemAudio = readPcm16(*part);
        } else if (const auto whole = readPcm16(mix)) {
            const music::RenderOutcome split = music::separate(toSource(*whole), std::nullopt);
            if (split.ok()) {
                const music::Parts& parts = split.clip->parts;
                const music::StereoAudio* stems[] = {&parts.drums, &parts.bass, &parts.vocals, &parts.other};
                stemAudio = quantise(*stems[index]);
            }
        }
        const auto range16 = stemAudio ? cut(*stemAudio, range.start, range.end) : std::nullopt;
        *answer = range16 ? writePcm16(*range16) : std::nullopt;
    };
    job.wanted = [exchange] { return exchange->isOpen(); };
    job.finished = [exchange, answer] {
        if (*answer) {
            exchange->respond(200, "audio/wav", **answer);
        } else {
            refuseAsInvalid(exchange, QStringLiteral("The trim lies outside the asset's audio."));
        }
    };
    queue_.enqueue(std::move(job));
}

}  // namespace velmo::local_studio
