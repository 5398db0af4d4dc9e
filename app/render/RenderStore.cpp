/*
 * Keeps one output per track in step with the session and renders stems one after another. A sync
 * turns the session into a snapshot per track and compares its fingerprint with the output's; a
 * request puts the track in the queue, and a coroutine takes tracks from there, renders each on
 * the thread pool and stores the result back on the GUI thread. Since the session may change, a
 * cancel may come or the store may be destroyed during a render, the coroutine checks all three
 * before it accepts a stem. Cancelling works by raising the epoch, not by interrupting the render.
 */
#include "render/RenderStore.h"

#include "platform/BackgroundWork.h"

#include <QFileInfo>
#include <QStringList>

#include <charconv>
#include <cmath>
#include <exception>

#include "render/StemFiles.h"

namespace velmo::render {

namespace {

using RenderResult = platform::Expected<QUrl, TrackRenderFailure>;

// The shortest decimal text that reads back to the same value, always with a fraction or an exponent
// ("120.0", "0.25", "1e-05"), so whole numbers read as numbers of their own kind.
QString decimal(double value) {
    // NaN and infinity are handled apart because their text has neither a point nor an "e" and
    // would otherwise end up as "nan.0" or "inf.0".
    if (std::isnan(value)) {
        return QStringLiteral("nan");
    }
    if (std::isinf(value)) {
        return value > 0 ? QStringLiteral("inf") : QStringLiteral("-inf");
    }
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, value);
    QString written = QString::fromLatin1(text, static_cast<qsizetype>(result.ptr - text));
    if (!written.contains(QLatin1Char('.')) && !written.contains(QLatin1Char('e'))) {
        written += QStringLiteral(".0");
    }
    return written;
}

RenderOutput makeOutput(RenderOutput::Status status, std::optional<QString> fingerprint,
                        std::optional<QUrl> fileURL, double durationSeconds) {
    RenderOutput output;
    output.status = std::move(status);
    output.fingerprint = std::move(fingerprint);
    output.fileURL = std::move(fileURL);
    output.durationSeconds = durationSeconds;
    return output;
}

// Runs one render on the general thread pool; the GUI thread only waits for its result, and stays free for
// syncs, requests and cancels meanwhile.
QCoro::Task<RenderResult> renderDetached(std::shared_ptr<const TrackRenderer> renderer,
                                         TrackRenderSnapshot snapshot) {
    // Captures the shared renderer and a copy of the snapshot, so the pool thread touches nothing
    // that belongs to the store and can finish after the store is gone.
    auto render = [renderer, snapshot]() -> RenderResult {
        try {
            return renderer->render(snapshot);
        } catch (...) {
            // A renderer that throws has failed; nothing may escape the pool thread.
            return platform::Unexpected(TrackRenderFailure(TrackRenderError::renderFailed));
        }
    };
    QCoro::Task<RenderResult> rendering = platform::runInBackground<RenderResult>(std::move(render));
    const RenderResult delivered = co_await rendering;
    co_return delivered;
}

}  // namespace

RenderStore::RenderStore(std::shared_ptr<const TrackRenderer> renderer,
                         std::chrono::milliseconds debounceInterval, QObject* parent)
    : QObject(parent), renderer_(std::move(renderer)), debounceInterval_(debounceInterval) {
    // Every track gets an empty output up front, so readers of outputs() find an entry for each
    // without waiting for the first sync.
    for (const model::TrackID track : model::allCases<model::TrackID>()) {
        outputs_.insert(track, RenderOutput{});
    }
    debounceTimer_.setSingleShot(true);
    debounceTimer_.setTimerType(Qt::PreciseTimer);
    connect(&debounceTimer_, &QTimer::timeout, this, [this] {
        if (!pendingSync_) {
            return;
        }
        // The pending values are taken out before the sync runs. A slot of outputsChanged that
        // schedules another sync meanwhile then stores fresh values that are not cleared
        // afterwards.
        const auto [session, effects] = *std::exchange(pendingSync_, std::nullopt);
        syncRenders(session, effects);
    });
}

RenderStore::~RenderStore() {
    removeProducedFiles();
}

// Joins the fields in a fixed order with "|"; 4 bars of 4 beats at 120 bpm, for example, end the
// text as "b120.0:4:4". Effects are written in chain order, so reordering them changes the
// fingerprint, as does switching one off. A field added to the snapshot has to be added here too,
// or a change to it will not make a stem outdated.
QString RenderStore::renderFingerprint(const TrackRenderSnapshot& snapshot) {
    QStringList effects;
    for (const model::ChannelEffect& effect : snapshot.effects) {
        effects.append(QStringLiteral("%1:%2:%3:%4:%5")
                           .arg(model::rawValue(effect.kind),
                                effect.enabled ? QStringLiteral("1") : QStringLiteral("0"),
                                decimal(effect.first), decimal(effect.second), decimal(effect.mix)));
    }
    const model::Clip& clip = snapshot.clip;
    return QStringList{
        model::rawValue(snapshot.track),
        clip.id.toString(QUuid::WithoutBraces).toUpper(),
        clip.fileURL.toLocalFile(),
        decimal(clip.sourceBPM),
        decimal(clip.trim.start) + QLatin1Char(':') + decimal(clip.trim.end),
        QLatin1Char('g') + decimal(snapshot.gain),
        effects.join(QLatin1Char(',')),
        QStringLiteral("b%1:%2:%3")
            .arg(decimal(snapshot.music.bpm))
            .arg(snapshot.music.bars)
            .arg(snapshot.music.beatsPerBar),
    }
        .join(QLatin1Char('|'));
}

// An equal output is not stored again and raises no signal, so a sync that changes nothing stays
// silent.
void RenderStore::setOutput(model::TrackID track, const RenderOutput& output) {
    auto current = outputs_.find(track);
    if (current != outputs_.end() && *current == output) {
        return;
    }
    outputs_.insert(track, output);
    emit outputsChanged();
}

void RenderStore::syncRenders(const model::MixerSession& session, const model::TrackEffectTable& effects) {
    for (const model::TrackID track : model::allCases<model::TrackID>()) {
        const auto state = session.tracks.find(track);
        const auto existing = outputs_.find(track);
        if (state == session.tracks.end() || !state->clip) {
            // Without a snapshot, a render of this track that is still running fails the check in
            // runWorker and its stem is discarded.
            desired_.remove(track);
            queue_.removeAll(track);
            if (existing != outputs_.end() && existing->status.kind() == RenderOutput::Status::Kind::empty) {
                continue;
            }
            if (existing != outputs_.end() && existing->fileURL) {
                discardProducedFile(*existing->fileURL);
            }
            setOutput(track, RenderOutput{});
            continue;
        }

        TrackRenderSnapshot snapshot;
        snapshot.track = track;
        snapshot.clip = *state->clip;
        snapshot.gain = state->gain;
        snapshot.effects = effects.contains(track) ? effects.value(track) : model::defaultEffectChain();
        snapshot.music = session.music;
        const QString fingerprint = renderFingerprint(snapshot);
        desired_.insert(track, snapshot);

        // A copy, because setOutput below replaces the entry that the iterator points to.
        const RenderOutput output = existing != outputs_.end() ? *existing : RenderOutput{};
        const bool same = output.fingerprint == fingerprint;
        const auto kind = output.status.kind();
        if (same && isPending(track, kind)) {
            continue;
        }
        // The file is looked up on disk as well, so a stem that was deleted from outside goes back
        // to needsRender although its fingerprint still matches.
        if (same && kind == RenderOutput::Status::Kind::ready && output.fileURL &&
            QFileInfo::exists(output.fileURL->toLocalFile())) {
            continue;
        }
        if (output.fileURL) {
            discardProducedFile(*output.fileURL);
        }
        // A failed output also arrives here, even with an unchanged fingerprint, so the next sync
        // replaces its message with needsRender. A track already in queue_ keeps its place; the
        // worker reads desired_ when it gets there and renders the new settings.
        setOutput(track, makeOutput(RenderOutput::Status::Kind::needsRender, fingerprint, std::nullopt,
                                    stemDurationSeconds(snapshot.music)));
    }
}

void RenderStore::scheduleSync(const model::MixerSession& session, const model::TrackEffectTable& effects) {
    // Replaces earlier values and restarts the timer. With an interval of 300 ms, calls at 0, 200
    // and 400 ms lead to a single sync at about 700 ms with the values of the last call.
    pendingSync_.emplace(session, effects);
    debounceTimer_.start(debounceInterval_);
}

void RenderStore::cancelPendingSync() {
    debounceTimer_.stop();
    pendingSync_.reset();
}

void RenderStore::requestRender(model::TrackID track) {
    const auto snapshot = desired_.find(track);
    if (snapshot == desired_.end()) {
        return;
    }
    const QString fingerprint = renderFingerprint(*snapshot);
    const RenderOutput current = output(track);
    const auto kind = current.status.kind();
    // Only a render that is really pending blocks the request. A ready or failed stem with the
    // same fingerprint is queued again.
    if (current.fingerprint == fingerprint && isPending(track, kind)) {
        return;
    }
    // A ready stem's file leaves the output but stays on disk, listed as produced, until the store goes away.
    setOutput(track, makeOutput(RenderOutput::Status::Kind::queued, fingerprint, std::nullopt,
                                stemDurationSeconds(snapshot->music)));
    // The track may still be queued from before its settings changed. One entry is enough, as the
    // worker looks up the snapshot when it takes the track.
    if (!queue_.contains(track)) {
        queue_.append(track);
    }
    startWorkerIfNeeded();
}

void RenderStore::renderAll() {
    for (const model::TrackID track : model::allCases<model::TrackID>()) {
        const auto kind = output(track).status.kind();
        if (outputs_.contains(track) &&
            (kind == RenderOutput::Status::Kind::needsRender || kind == RenderOutput::Status::Kind::failed)) {
            requestRender(track);
        }
    }
}

bool RenderStore::canRenderAll() const {
    for (const RenderOutput& output : outputs_) {
        const auto kind = output.status.kind();
        if (kind == RenderOutput::Status::Kind::needsRender || kind == RenderOutput::Status::Kind::failed) {
            return true;
        }
    }
    return false;
}

bool RenderStore::isPending(model::TrackID track, RenderOutput::Status::Kind kind) const {
    // After a cancel an output may still read queued or rendering with nothing behind it; it must not block
    // the next sync or request.
    return (kind == RenderOutput::Status::Kind::queued && queue_.contains(track)) ||
           (kind == RenderOutput::Status::Kind::rendering && renderingTrack_ == track);
}

void RenderStore::cancelAll() {
    // Raising the epoch is what voids the running worker. renderInFlight_ is left set because the
    // pool thread goes on working; it holds back the next worker until that render has returned.
    ++epoch_;
    queue_.clear();
    renderingTrack_.reset();
    cancelPendingSync();
    worker_.reset();
}

void RenderStore::startWorkerIfNeeded() {
    // A worker that exists will get to new queue entries by itself, and a cancelled render still
    // in flight calls this method again when it returns, so nothing is lost by returning here.
    if (worker_ || queue_.isEmpty() || renderInFlight_) {
        return;
    }
    const quint64 worker = nextWorker_++;
    worker_ = worker;
    const quint64 epoch = epoch_;
    // The worker starts from the event loop, so a request returns with its track still queued.
    QTimer::singleShot(
        0, this, [store = QPointer<RenderStore>(this), worker, epoch] { runWorker(store, worker, epoch); });
}

// A static coroutine holding a QPointer, because the store can be destroyed while it is suspended.
// After the co_await no member may be used until store has been tested again.
QCoro::Task<void> RenderStore::runWorker(QPointer<RenderStore> store, quint64 worker, quint64 epoch) {
    using Kind = RenderOutput::Status::Kind;
    while (store && store->epoch_ == epoch && !store->queue_.isEmpty()) {
        const model::TrackID track = store->queue_.takeFirst();
        const auto desired = store->desired_.find(track);
        if (desired == store->desired_.end()) {
            continue;
        }
        // Copied, since a sync during the render may replace or remove the entry in desired_.
        const TrackRenderSnapshot snapshot = *desired;
        const QString fingerprint = renderFingerprint(snapshot);
        const double duration = stemDurationSeconds(snapshot.music);
        const RenderOutput before = store->output(track);
        if (before.status.kind() == Kind::ready && before.fingerprint == fingerprint) {
            continue;
        }
        store->setOutput(track, makeOutput(Kind::rendering, fingerprint, std::nullopt, duration));

        // Set without a suspension point since the loop condition was tested, so no other worker
        // can get in between and start a second render.
        store->renderInFlight_ = true;
        store->renderingTrack_ = track;
        const std::shared_ptr<const TrackRenderer> renderer = store->renderer_;
        const RenderResult result = co_await renderDetached(renderer, snapshot);
        if (!store) {
            // The store went away meanwhile and has deleted everything it listed; this stem goes as well.
            if (result) {
                removeStem(result.value());
            }
            co_return;
        }
        // Cleared before the epoch is compared, so that a cancelled render frees the slot too;
        // otherwise no worker could start after a cancel.
        store->renderInFlight_ = false;

        if (store->epoch_ != epoch) {
            if (result) {
                store->discardProducedFile(result.value());
            }
            // Leaves the loop instead of returning, because the code after it starts a worker for
            // requests made since the cancel.
            break;
        }
        store->renderingTrack_.reset();
        const auto current = store->desired_.find(track);
        // If the gain was changed during the render, desired_ now yields another fingerprint and
        // the stem no longer fits. Storing it would mark outdated audio as ready.
        if (current == store->desired_.end() || renderFingerprint(*current) != fingerprint) {
            // The session moved on while this rendered; the output keeps what the sync set meanwhile.
            if (result) {
                store->discardProducedFile(result.value());
            }
            continue;
        }
        if (result) {
            const QUrl& fileURL = result.value();
            const RenderOutput now = store->output(track);
            if (now.fileURL && *now.fileURL != fileURL) {
                store->discardProducedFile(*now.fileURL);
            }
            // Listed before the output changes, so slots of outputsChanged already find the stem
            // in producedFiles().
            store->producedFiles_.insert(fileURL);
            store->setOutput(track, makeOutput(Kind::ready, fingerprint, fileURL, duration));
        } else {
            store->setOutput(track, makeOutput(RenderOutput::Status::failed(result.error().description()),
                                               fingerprint, std::nullopt, duration));
        }
    }
    if (!store) {
        co_return;
    }
    // The id may belong to a newer worker: after a request, a cancel and another request within
    // one pass of the event loop, the first worker runs with an old epoch and must not clear the
    // second one's id.
    if (store->worker_ == worker) {
        store->worker_.reset();
    }
    // Requests made after a cancel wait for the cancelled render to return; they start here.
    store->startWorkerIfNeeded();
}

// Also takes stems that were never listed, such as the result of a cancelled render; removing an
// absent URL from the set does nothing.
void RenderStore::discardProducedFile(const QUrl& fileURL) {
    producedFiles_.remove(fileURL);
    removeStem(fileURL);
}

void RenderStore::removeProducedFiles() {
    // as_const keeps the range loop from detaching the shared set, which would copy it if another
    // copy exists.
    for (const QUrl& fileURL : std::as_const(producedFiles_)) {
        removeStem(fileURL);
    }
    producedFiles_.clear();
}

}  // namespace velmo::render
