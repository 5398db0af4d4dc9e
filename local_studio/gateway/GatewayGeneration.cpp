// The routes of the stand-in gateway that make audio: stem generations, transforms and section edits of a
// loop, variations of an uploaded reference, and stem separation.

#include "local_studio/gateway/Gateway.h"

#include "local_studio/gateway/Multipart.h"
#include "local_studio/gateway/Recipe.h"
#include "platform/PrivateTemporaryFolder.h"

#include <QFile>
#include <QRandomGenerator>

namespace velmo::local_studio {
namespace {

constexpr int kCandidatesPerBatch = 4;
// Candidate numbers are kept for the most recent references only.
constexpr qsizetype kRememberedReferences = 64;

// Null when the read holds a problem instead. The pointer leads into `read`, so it must not
// outlive it: closures below copy the value out.
template <typename T>
const T* valueOf(const Read<T>& read) {
    return std::get_if<T>(&read);
}
template <typename T>
QString problemOf(const Read<T>& read) {
    const QString* problem = std::get_if<QString>(&read);
    return problem ? *problem : QString();
}

// Drawn for each request before its body is read. For variations, musicEdit replaces the request's
// seed when the body carries no number for it.
std::uint32_t freshSeed() {
    return QRandomGenerator::global()->generate();
}

void refuseAsInvalid(const std::shared_ptr<HttpExchange>& exchange, const QString& message) {
    exchange->fail(422, QStringLiteral("invalid_request"), message);
}

// As the real gateway answers when its workers are all taken: a temporary failure, worth retrying.
void refuseAsBusy(const std::shared_ptr<HttpExchange>& exchange) {
    exchange->fail(503, QStringLiteral("busy"),
                   QStringLiteral("The local studio is busy making other clips; try again in a moment."));
}

// One credit held for a queued clip, for as long as it lives.
struct HeldCredit {
    // Counts up now and down on destruction. A copy would count down twice for one step up, hence
    // no copying; the jobs share one through a shared_ptr. It refers to the gateway's own plain
    // counter, so it has to go before the gateway does.
    explicit HeldCredit(qint64& credits) : held(++credits) {}
    ~HeldCredit() { --held; }
    HeldCredit(const HeldCredit&) = delete;
    HeldCredit& operator=(const HeldCredit&) = delete;
    qint64& held;
};

// A clip's record before it has audio: what the request asked for.
LibraryClip clipRecord(const QString& operationType, const QJsonObject& body) {
    // The time of making and the duration are still unset; streamMaking fills them in once there
    // is audio. A missing or non-text prompt becomes empty, and a missing model gets the default
    // name.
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
    // Only this route gets the large body limit, as only its body may carry a loop; the other two
    // name what they need.
    server_.route(
        "POST", "/api/generation/transform",
        [this](const std::shared_ptr<HttpExchange>& exchange) { transform(exchange); }, kAudioBodyLimit);
    server_.route("POST", "/api/generation/music-edit",
                  [this](const std::shared_ptr<HttpExchange>& exchange) { musicEdit(exchange); });
}

int Gateway::nextCandidate(const QString& songID) {
    // A new reference that finds 64 remembered clears them all at once, not just the oldest, so a
    // reference seen before then starts again at 0.
    if (!candidatesMade_.contains(songID) && candidatesMade_.size() >= kRememberedReferences) {
        candidatesMade_.clear();
    }
    // The lookup inserts 0 for a new reference, and the count is raised after it is read:
    // successive calls give 0, 1, 2, 3, 0.
    return candidatesMade_[songID]++ % kCandidatesPerBatch;
}

// Queues `making` and reports on it as events. Whatever can be refused with an HTTP status is
// checked before the stream begins; after that a failure can only be an "error" event. The work
// function alone is meant for the worker: the finishing step changes the library and the credits,
// which belong to the gateway's thread.
void Gateway::streamMaking(const std::shared_ptr<HttpExchange>& exchange, LibraryClip clip, Making making,
                           qint64 heldBytes) {
    // The credits of the clips already queued are spoken for: a request they leave nothing for is refused
    // before any work.
    if (library_.credits() - heldCredits_ <= 0) {
        // With a balance of 3 and three clips queued, 3 - 3 leaves 0 and a fourth request is
        // refused, although the credits route still reports 3.
        exchange->fail(402, QStringLiteral("insufficient_credits"), QStringLiteral("No credits left."));
        return;
    }
    // Asked before the stream is begun, because a 503 can no longer be sent once it has.
    // `heldBytes` counts towards the queue's limit on audio kept in memory.
    if (!queue_.admits(heldBytes)) {
        refuseAsBusy(exchange);
        return;
    }
    // The clip reaches the application through its private temporary folder: while there is none to be had,
    // nothing is made and nothing charged.
    if (const auto folder = platform::privateTemporaryFolder(); !folder) {
        exchange->fail(503, QStringLiteral("storage"), folder.error());
        return;
    }
    // Held while the job lives: let go when the clip is paid for, fails, or is dropped unmade.
    auto held = std::make_shared<HeldCredit>(heldCredits_);
    exchange->beginEventStream();
    // The worker writes the outcome here and the finishing step reads it, so both closures share
    // one object. It is empty until the work has run, and the finishing step dereferences it
    // unchecked once it has found the client still there.
    auto result = std::make_shared<std::optional<Read<MadeAudio>>>();
    // Tells the first report from later ones: places 2, 1 go out as "queued" 2, then "position" 1.
    // It is shared because the closure itself is constant.
    auto placed = std::make_shared<bool>(false);
    RenderQueue::Job job;
    job.heldBytes = heldBytes;
    job.work = [result, making = std::move(making)] { result->emplace(making()); };
    job.waiting = [exchange, placed](qint64 place) {
        exchange->sendEvent(*placed ? "position" : "queued",
                            QJsonObject{{QStringLiteral("position"), place}});
        *placed = true;
    };
    job.started = [exchange] { exchange->sendEvent("running", QJsonObject()); };
    // Lets the queue ask whether anyone still waits for the clip.
    job.wanted = [exchange] { return exchange->isOpen(); };
    // `held` is never used in the body: capturing it is what keeps the credit reserved until this
    // closure is destroyed, on every way out. The closure is mutable because it completes its own
    // copy of the clip.
    job.finished = [this, exchange, result, held, clip = std::move(clip)]() mutable {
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
        // Audio first, then the credit, then the library: a making that failed leaves here before
        // anything is charged.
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
        // A making that settles its recipe only while it runs, as a variation does, hands it back
        // here, and it replaces the one set beforehand. An empty one leaves that in place.
        if (!made->recipe.isEmpty()) {
            clip.recipe = made->recipe;
        }
        const auto assetID = library_.add(clip, made->file);
        if (!assetID) {
            fail(QStringLiteral("storage"), QStringLiteral("The clip could not be stored."));
            return;
        }
        // The address is relative, without a leading slash, so it resolves against the base URL to
        // the asset route that serves the audio.
        exchange->sendEvent(
            "done", QJsonObject{{QStringLiteral("audioUrl"), QStringLiteral("api/assets/") + *assetID},
                                {QStringLiteral("assetId"), *assetID},
                                {QStringLiteral("finalPrompt"), clip.prompt},
                                {QStringLiteral("promptRewritten"), false}});
        exchange->endStream();
    };
    // It has room: checked above, and nothing ran in between.
    if (!queue_.enqueue(std::move(job))) {
        // The stream has begun, so ending it is the only answer left.
        exchange->endStream();
    }
}

void Gateway::streamRecipe(const std::shared_ptr<HttpExchange>& exchange, LibraryClip clip,
                           const Recipe& recipe) {
    // The recipe is kept with the clip and the audio is made from that same recipe, so the two
    // agree. The closure holds a copy, because the job runs after this call has returned.
    clip.recipe = recipeJson(recipe);
    streamMaking(exchange, std::move(clip), [recipe] { return madeFrom(remake(recipe)); });
}

void Gateway::generateStem(const std::shared_ptr<HttpExchange>& exchange) {
    const QJsonObject body = exchange->request().json();
    const auto request = clipRequestOf(body, freshSeed());
    if (const auto* wanted = valueOf(request)) {
        // No candidate: this is a clip in its own right and not a variation of a reference.
        streamRecipe(exchange, clipRecord(QStringLiteral("stem_generation"), body),
                     Recipe{.request = *wanted, .candidate = std::nullopt});
    } else {
        refuseAsInvalid(exchange, problemOf(request));
    }
}

void Gateway::transform(const std::shared_ptr<HttpExchange>& exchange) {
    // The loop comes as the "audio" part of a multipart body, or names a library asset and its trim.
    const RecordedRequest& http = exchange->request();
    // No fields means the body is not multipart and is read as JSON. In a multipart body the JSON
    // is the "request" part; if that is absent the body becomes an empty object, left to the
    // checks below.
    const auto fields = multipartFields(http.header("content-type"), http.body);
    const QJsonObject body =
        fields ? QJsonDocument::fromJson(fields->value("request")).object() : http.json();
    std::optional<Pcm16> loop;
    if (fields) {
        loop = readPcm16(fields->value("audio"));
    } else if (const auto stored = library_.audio(body.value(QStringLiteral("assetId")).toString())) {
        // An unreadable trim, audio that does not decode and a range that cannot be cut all leave
        // the loop empty, and so end in the one refusal below.
        const auto trim = rangeOf(body, QStringLiteral("trim"));
        const auto audio = readPcm16(*stored);
        loop = audio && valueOf(trim) ? cut(*audio, valueOf(trim)->start, valueOf(trim)->end) : std::nullopt;
    }
    if (!loop) {
        refuseAsInvalid(exchange, QStringLiteral("A transform needs the loop: an \"audio\" part, or an "
                                                 "\"assetId\" of the library with its \"trim\"."));
        return;
    }
    // When this yields nothing, askedFor has already refused the request, so there is nothing left
    // to answer. The mere presence of "maskRange" makes it a section edit; whether the range is
    // usable is checked in streamEdit.
    if (const auto wanted = askedFor(exchange, body, transformStrengthOf(body))) {
        streamEdit(exchange, body, heldSource(std::move(*loop)), *wanted,
                   body.contains(QStringLiteral("maskRange")));
    }
}

std::optional<Gateway::EditAsked> Gateway::askedFor(const std::shared_ptr<HttpExchange>& exchange,
                                                    const QJsonObject& body, const Read<double>& strength) {
    // The caller has already read the strength, so both results are at hand. If both are wrong,
    // the client hears about the clip request first.
    const auto request = clipRequestOf(body, freshSeed());
    if (!valueOf(request) || !valueOf(strength)) {
        refuseAsInvalid(exchange, valueOf(request) ? problemOf(strength) : problemOf(request));
        return std::nullopt;
    }
    return EditAsked{*valueOf(request), *valueOf(strength)};
}

Gateway::Source Gateway::heldSource(Pcm16 loop) {
    // Copies of the loader share this one constant buffer, so the loop is in memory once however
    // often the closure is copied. The size counts every channel's samples at 2 bytes: 8 seconds
    // of stereo at 48 kHz are 768,000 samples, or 1,536,000 bytes.
    auto held = std::make_shared<const Pcm16>(std::move(loop));
    const qint64 bytes = qint64(held->interleaved.size()) * qint64(sizeof(qint16));
    return Source{[held] { return held; }, bytes};
}

Gateway::Source Gateway::storedSource(const QString& file) {
    // Captures just the path. A file that cannot be opened and one that does not decode both give
    // null, which the makings turn into a problem the client gets as an "error" event.
    return Source{[file]() -> std::shared_ptr<const Pcm16> {
                      QFile stored(file);
                      auto audio =
                          stored.open(QIODevice::ReadOnly) ? readPcm16(stored.readAll()) : std::nullopt;
                      return audio ? std::make_shared<const Pcm16>(std::move(*audio)) : nullptr;
                  },
                  0};
}

namespace {

// Returned where a Read<MadeAudio> is expected, it becomes the problem rather than the value, and
// streamMaking sends it as the message of its "error" event.
const QString kUnreadableSource = QStringLiteral("The audio to start from could not be read.");

}  // namespace

void Gateway::streamEdit(const std::shared_ptr<HttpExchange>& exchange, const QJsonObject& body,
                         Source source, const EditAsked& asked, bool section) {
    const qint64 heldBytes = source.heldBytes;
    if (!section) {
        streamMaking(
            exchange, clipRecord(QStringLiteral("music_transform"), body),
            [load = std::move(source.load), asked]() -> Read<MadeAudio> {
                const auto loop = load();
                if (!loop) {
                    return kUnreadableSource;
                }
                return madeFrom(music::transform(toSource(*loop), asked.request, asked.strength));
            },
            heldBytes);
        return;
    }
    // Read before anything is queued, so a malformed range still gets a 422 in place of an event.
    const auto mask = rangeOf(body, QStringLiteral("maskRange"));
    if (!valueOf(mask)) {
        refuseAsInvalid(exchange, problemOf(mask));
        return;
    }
    // The closure takes the range by value, since `mask` is gone by the time the worker runs it.
    streamMaking(
        exchange, clipRecord(QStringLiteral("music_inpaint"), body),
        [load = std::move(source.load), asked, mask = *valueOf(mask)]() -> Read<MadeAudio> {
            const auto loop = load();
            if (!loop) {
                return kUnreadableSource;
            }
            return madeFrom(
                music::editSection(toSource(*loop), mask.start, mask.end, asked.request, asked.strength));
        },
        heldBytes);
}

void Gateway::musicEdit(const std::shared_ptr<HttpExchange>& exchange) {
    const QJsonObject body = exchange->request().json();
    const QString songID = body.value(QStringLiteral("songId")).toString();
    // The reference stays in its file until its job runs: queued jobs hold no decoded copy of it.
    const auto reference = library_.referenceFile(songID);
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
    // The strength was already turned into a number for the edit, but the choice of route needs
    // the word itself: "transform" with "high" is a strong variation, "transform" with another
    // accepted strength edits the whole loop. With "variation" the word plays no part in the
    // choice.
    const QString word = body.value(QStringLiteral("conditionStrength")).toString();
    const bool subtle = mode == QStringLiteral("variation");
    if (subtle || (mode == QStringLiteral("transform") && word == QStringLiteral("high"))) {
        const auto amount = subtle ? music::VariationAmount::subtle : music::VariationAmount::strong;
        // The four vary one clip: sent without a seed, they share one drawn from the reference. The reference
        // itself may have come from any seed, so each candidate departs further when it would sound like it,
        // and keeps the departure it took in its recipe.
        Recipe recipe{asked->request, nextCandidate(songID), amount};
        // A seed that is absent or not a number counts as not sent. The hash depends on the id
        // alone, so the four requests of a reference arrive at the same seed and differ by their
        // candidate number.
        if (!body.value(QStringLiteral("seed")).isDouble()) {
            recipe.request.seed = static_cast<std::uint32_t>(qHash(songID));
        }
        LibraryClip clip = clipRecord(QStringLiteral("music_variation"), body);
        // Provisional: it names the candidate asked for, and the making below returns the recipe
        // with the departure really taken.
        clip.recipe = recipeJson(recipe);
        streamMaking(exchange, std::move(clip),
                     [recipe, load = storedSource(*reference).load]() mutable -> Read<MadeAudio> {
                         const auto heard = load();
                         if (!heard) {
                             return kUnreadableSource;
                         }
                         // The candidate is always set here, from nextCandidate above. If
                         // candidate 1 was asked for and the departure taken was 5, the recipe
                         // must say 5, or making the clip again would give different audio.
                         music::Variation varied = music::varyAwayFrom(recipe.request, *recipe.candidate,
                                                                       recipe.amount, toSource(*heard));
                         recipe.candidate = varied.departure;
                         Read<MadeAudio> made = madeFrom(varied.outcome);
                         // The clip has already moved into the finishing step, so the corrected
                         // recipe travels back with the audio. A problem passes through untouched.
                         if (auto* audio = std::get_if<MadeAudio>(&made)) {
                             audio->recipe = recipeJson(recipe);
                         }
                         return made;
                     });
        return;
    }
    // Subtle and strong variations have returned by now, so what is left is an edit of the whole
    // reference or of a section; the latter also needs a "maskRange" in the body.
    if (mode != QStringLiteral("transform") && mode != QStringLiteral("inpaint")) {
        refuseAsInvalid(exchange,
                        QStringLiteral("\"mode\" must be \"variation\", \"transform\" or \"inpaint\"."));
        return;
    }
    streamEdit(exchange, body, storedSource(*reference), *asked, mode == QStringLiteral("inpaint"));
}

// Unlike the other makings this one costs no credit and streams no events: the client waits for a
// single plain answer. Nothing is sent before the job ends, so even a late failure can still carry
// an HTTP status.
void Gateway::separateStem(const std::shared_ptr<HttpExchange>& exchange) {
    const QJsonObject body = exchange->request().json();
    const QString assetID = body.value(QStringLiteral("assetId")).toString();
    const QString stem = body.value(QStringLiteral("stem")).toString();
    // The order matters: a name's place in this list is the index handed to the stem maker, so
    // "vocals" is 2.
    const QStringList names{QStringLiteral("drums"), QStringLiteral("bass"), QStringLiteral("vocals"),
                            QStringLiteral("other")};
    const auto trim = rangeOf(body, QStringLiteral("trim"));
    if (!names.contains(stem) || !valueOf(trim)) {
        refuseAsInvalid(exchange, names.contains(stem)
                                      ? problemOf(trim)
                                      : QStringLiteral("\"stem\" must be \"drums\", \"bass\", \"vocals\" or "
                                                       "\"other\"."));
        return;
    }
    // This has to stay ahead of the job, whose recipe comes from a find() on the same id that is
    // dereferenced unchecked.
    const auto mix = library_.audio(assetID);
    if (!mix) {
        exchange->fail(404, QStringLiteral("not_found"), QStringLiteral("No such asset."));
        return;
    }
    auto answer = std::make_shared<std::optional<QByteArray>>();
    RenderQueue::Job job;
    // Everything taken from the library is fetched now, on the gateway's thread, so the worker
    // never touches it. The stem maker is held by shared pointer and stays alive as long as the
    // job does.
    job.work = [answer, stems = stems_, assetID, mix = *mix,
                recipe = recipeFrom(library_.find(assetID)->recipe), index = names.indexOf(stem),
                range = *valueOf(trim)] {
        // The stem is made from the whole mix and cut to the trim afterwards. A failure at any of
        // the three steps leaves the answer empty, and all end in the same refusal.
        const auto made = stems->stem(assetID, mix, recipe, static_cast<int>(index));
        const auto range16 = made ? cut(*made, range.start, range.end) : std::nullopt;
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
    // No response has been started, so a full queue can be reported here without asking beforehand
    // as streamMaking must.
    if (!queue_.enqueue(std::move(job))) {
        refuseAsBusy(exchange);
    }
}

}  // namespace velmo::local_studio
