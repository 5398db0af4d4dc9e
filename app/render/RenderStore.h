#pragma once

// The stem state of the session's four tracks and the runs of their renders. The store follows the session
// without rendering on its own: the render screen hands it the controller's session and effect lists (at
// once when shown, debounced while the session changes) and the store marks each stem missing, outdated or
// current by comparing fingerprints. Renders run only when the user asks, one at a time, on a background
// thread. The store deletes the stems it produced when they become outdated and when it goes away.
//
// Thread: GUI, for everything below.

#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <QVector>

#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>
#include <optional>
#include <utility>

#include "model/ChannelEffect.h"
#include "model/MixerSession.h"
#include "render/RenderOutput.h"
#include "render/TrackRenderSnapshot.h"
#include "render/TrackRenderer.h"

namespace velmo::render {

class RenderStore final : public QObject {
    Q_OBJECT

public:
    // A burst of edits (a gain drag, a trim move) becomes one sync.
    static constexpr std::chrono::milliseconds kDebounceInterval{300};

    explicit RenderStore(std::shared_ptr<const TrackRenderer> renderer,
                         std::chrono::milliseconds debounceInterval = kDebounceInterval,
                         QObject* parent = nullptr);
    // Deletes the folder of every stem it still lists. A render still running finds the store gone and
    // deletes its own result.
    ~RenderStore() override;

    RenderStore(const RenderStore&) = delete;
    RenderStore& operator=(const RenderStore&) = delete;

    // One output for each of the four tracks from the start.
    const QMap<model::TrackID, RenderOutput>& outputs() const { return outputs_; }
    RenderOutput output(model::TrackID track) const { return outputs_.value(track); }
    std::chrono::milliseconds debounceInterval() const { return debounceInterval_; }
    // The snapshot each track with a clip should be rendered from.
    const QMap<model::TrackID, TrackRenderSnapshot>& desired() const { return desired_; }
    // Tracks waiting for the worker, first in first out, each at most once.
    const QList<model::TrackID>& queue() const { return queue_; }
    // Raised only by cancelAll; a worker and its results count only while the epoch it started with holds.
    quint64 epoch() const { return epoch_; }
    // Stems produced and not yet discarded.
    const QSet<QUrl>& producedFiles() const { return producedFiles_; }
    bool hasWorker() const { return worker_.has_value(); }
    // A render is running on the background thread, possibly one whose result a cancel has voided.
    bool isRendering() const { return renderInFlight_; }
    bool hasPendingSync() const { return debounceTimer_.isActive(); }

    // Brings the snapshots, the queue and the outputs in line with the session at once. `effects` is the
    // controller's table, in which a bypassed track's effects are already disabled; a track without an entry
    // gets the default effects. Never starts a render.
    void syncRenders(const model::MixerSession& session, const model::TrackEffectTable& effects);
    // Syncs with these values once the debounce interval has passed without a further call.
    void scheduleSync(const model::MixerSession& session, const model::TrackEffectTable& effects);
    // Drops a scheduled sync that has not run yet; snapshots, queue and outputs stay as they are.
    void cancelPendingSync();
    // Queues the track for rendering from its current snapshot; nothing without a snapshot, or while a render
    // of the same snapshot is queued or running.
    void requestRender(model::TrackID track);
    // Requests every track, in track order, whose stem needs rendering or failed.
    void renderAll();
    bool canRenderAll() const;
    // Empties the queue, drops a pending sync and lets the running worker stop after its render, whose result
    // is then discarded. Outputs stay as they are; one left queued or rendering turns into needsRender at the
    // next sync and can be requested again at once.
    void cancelAll();

    // What a stem sounds like, as text: track, clip id, clip file, source tempo, trim, gain, effects and the
    // session's tempo, bars and beats per bar. Key, scale, mute and solo are not part of it.
    static QString renderFingerprint(const TrackRenderSnapshot& snapshot);

signals:
    void outputsChanged();

private:
    static QCoro::Task<void> runWorker(QPointer<RenderStore> store, quint64 worker, quint64 epoch);

    // Whether a queued or rendering output has a queue entry or a running render behind it.
    bool isPending(model::TrackID track, RenderOutput::Status::Kind kind) const;
    void setOutput(model::TrackID track, const RenderOutput& output);
    void startWorkerIfNeeded();
    void discardProducedFile(const QUrl& fileURL);
    void removeProducedFiles();

    QMap<model::TrackID, RenderOutput> outputs_;
    std::shared_ptr<const TrackRenderer> renderer_;
    std::chrono::milliseconds debounceInterval_;
    QMap<model::TrackID, TrackRenderSnapshot> desired_;
    QList<model::TrackID> queue_;
    // The id of the worker that owns the queue, if any.
    std::optional<quint64> worker_;
    quint64 nextWorker_ = 1;
    // A render is running on the background thread, possibly for a cancelled worker. No other render starts
    // until it has returned, so renders never overlap.
    bool renderInFlight_ = false;
    // The track the current worker is rendering; cleared by a cancel, which voids that render.
    std::optional<model::TrackID> renderingTrack_;
    QTimer debounceTimer_;
    std::optional<std::pair<model::MixerSession, model::TrackEffectTable>> pendingSync_;
    quint64 epoch_ = 0;
    QSet<QUrl> producedFiles_;
};

}  // namespace velmo::render
