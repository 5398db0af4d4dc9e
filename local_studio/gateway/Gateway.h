#pragma once

// A loopback stand-in of the generation gateway for running the application without the real services,
// answering every route the application's client uses, as the real gateway does:
// - generations, transforms, section edits and variations as event streams: "queued" with the place in line,
//   "position" as it moves, "running" when the audio is being made, then "done" naming the new library asset
//   or "error"; the audio is made one request at a time off the event loop (RenderQueue) and each clip
//   costs one credit, held for it when it is queued, so a request the balance cannot pay is refused (402)
//   before any work; a full queue answers 503 "busy";
// - reference uploads, stem separation, the library in pages with downloads and stars, the credit balance and
//   the capabilities (section edits and stem separation available).
// The library and the balance persist in a private folder (Library). Every request but the capabilities
// must carry a session token that the authentication stand-in issued; anything else is refused with 401 as
// soon as its head is read.
// Every number read from a request is range-checked, and its server bounds connections, heads, bodies and
// their time (HttpServer), so no loop of requests makes it hold more than a bounded amount.
//
// Thread: the GUI thread.

#include "local_studio/gateway/HttpServer.h"
#include "local_studio/gateway/Library.h"
#include "local_studio/gateway/MadeAudio.h"
#include "local_studio/gateway/Recipe.h"
#include "local_studio/gateway/RenderQueue.h"
#include "local_studio/gateway/StemMaker.h"

#include <QHash>
#include <QUrl>

#include <functional>
#include <memory>

namespace velmo::local_studio {

class Gateway {
public:
    // Whether a bearer token is one the authentication stand-in issued and still honours.
    using TokenCheck = std::function<bool(const QString& token)>;
    // The work that makes a clip's audio, run on the queue's worker.
    using Making = std::function<Read<MadeAudio>()>;

    // Jobs waiting or running at once at most: four tracks' generations and a round of variations, twice.
    static constexpr qsizetype kQueueCapacity = 16;
    static constexpr loopback::ConnectionLimits kConnectionLimits{32, std::chrono::seconds(30)};

    // Its server presents `identity`.
    Gateway(const QString& dataFolder, const loopback::ServerIdentity& identity, TokenCheck acceptsToken,
            const loopback::ConnectionLimits& limits = kConnectionLimits,
            qsizetype queueCapacity = kQueueCapacity);

    Gateway(const Gateway&) = delete;
    Gateway& operator=(const Gateway&) = delete;

    // "https://127.0.0.1:<port>/".
    QUrl baseURL() const { return server_.url(); }
    // Empty when the library could be opened; otherwise why not.
    const QString& error() const { return library_.error(); }
    const Library& library() const { return library_; }

private:
    // Uploads and transforms carry a loop as WAV: three minutes of 16-bit stereo at 48 kHz (the longest audio
    // the music takes, at the usual rate of a client's loop) and room for the rest of the body.
    static constexpr qsizetype kAudioBodyLimit = 180LL * 48'000 * 2 * 2 + 1024 * 1024;
    // The loops all queued jobs hold, together: four tracks' transforms of the longest loop. A job made from
    // a stored reference holds only its file's name and reads it when it runs.
    static constexpr qint64 kQueuedAudioBytes = 4 * kAudioBodyLimit;
    // The audio a job starts from, got on the worker when the job runs: a loop the job holds, or a stored
    // reference read from its file then. Null when it cannot be read.
    struct Source {
        std::function<std::shared_ptr<const Pcm16>()> load;
        // What the job holds meanwhile.
        qint64 heldBytes = 0;
    };
    static Source heldSource(Pcm16 loop);
    static Source storedSource(const QString& file);

    // Whether the request's head carries a bearer token the authentication stand-in honours.
    bool carriesToken(const RecordedRequest& request) const;

    void routeLibrary();
    void routeGeneration();

    void libraryPage(const std::shared_ptr<HttpExchange>& exchange) const;
    void asset(const std::shared_ptr<HttpExchange>& exchange);
    void uploadReference(const std::shared_ptr<HttpExchange>& exchange);
    void separateStem(const std::shared_ptr<HttpExchange>& exchange);
    void generateStem(const std::shared_ptr<HttpExchange>& exchange);
    void transform(const std::shared_ptr<HttpExchange>& exchange);
    void musicEdit(const std::shared_ptr<HttpExchange>& exchange);

    // What an edit asks for: the clip request and how much of the source to replace (0…1).
    struct EditAsked {
        music::ClipRequest request;
        double strength = 0;
    };
    // None, and the request refused, when either is not what it must be.
    std::optional<EditAsked> askedFor(const std::shared_ptr<HttpExchange>& exchange, const QJsonObject& body,
                                      const Read<double>& strength);
    // A whole-loop transform of `source`, or with `section` an edit of its "maskRange".
    void streamEdit(const std::shared_ptr<HttpExchange>& exchange, const QJsonObject& body, Source source,
                    const EditAsked& asked, bool section);
    // The next candidate's number (0–3, then again) among the requests made of one reference.
    int nextCandidate(const QString& songID);
    // Streams the making of a clip the music can make again, keeping how.
    void streamRecipe(const std::shared_ptr<HttpExchange>& exchange, LibraryClip clip, const Recipe& recipe);
    // Streams the making of one clip to the client and adds it to the library; the making holds `heldBytes`
    // until it has run.
    void streamMaking(const std::shared_ptr<HttpExchange>& exchange, LibraryClip clip, Making making,
                      qint64 heldBytes = 0);

    HttpServer server_;
    Library library_;
    TokenCheck acceptsToken_;
    QHash<QString, int> candidatesMade_;
    // Shared with the queue's jobs, which make stems on its worker.
    std::shared_ptr<StemMaker> stems_ = std::make_shared<StemMaker>();
    // Credits held for the clips queued and not yet paid for.
    qint64 heldCredits_ = 0;
    // Last, so it goes first: its worker's results land nowhere once the rest is gone.
    RenderQueue queue_;
};

}  // namespace velmo::local_studio
