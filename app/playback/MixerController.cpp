/*
 * Drives the mixer's visible state from one periodic tick: it takes in the transport's state, lets
 * the engine act on what is due, then compares the engine with cached copies and emits a signal
 * for each difference. User actions such as togglePlayback() change the engine or the transport
 * first and then run the tick directly, so the interface follows without waiting for the timer.
 * The timer itself runs only while the presentation is shown and something can change. Effects are
 * stored as the user set them, and the bypass is mixed in only on the way to the engine or to a
 * reader.
 */
#include "playback/MixerController.h"

#include <QFile>

#include <cmath>
#include <functional>

namespace velmo::playback {

namespace {

// 1/30 s, as close as a millisecond timer gets.
constexpr int kPresentationIntervalMs = 33;

}  // namespace

MixerController::MixerController(std::shared_ptr<gateway::GenerationClient> client,
                                 std::unique_ptr<VelmoMixerEngine> engine, TransportSync& transportSync,
                                 QObject* parent)
    : QObject(parent), client_(std::move(client)), engine_(std::move(engine)), transportSync_(transportSync) {
    // The cached copies start from the transport's present state, so the first tick signals only
    // real changes.
    linkConnectionState_ = transportSync_.state();
    startStopSyncEnabled_ = transportSync_.startStopSyncEnabled();
    presentationTimer_.setTimerType(Qt::PreciseTimer);
    presentationTimer_.setInterval(kPresentationIntervalMs);
    // Direct: a stopped timer fires no more, so the tick may stop the timer that called it.
    connect(&presentationTimer_, &QTimer::timeout, this, &MixerController::presentationTick);
    // Posted through the event loop, so the tick never runs inside the transport call that
    // reported the change. The guarded pointer covers a controller destroyed before its turn
    // comes.
    transportSync_.setPresentationChangeHandler([self = QPointer<MixerController>(this)] {
        QMetaObject::invokeMethod(
            self,
            [self] {
                if (self != nullptr) {
                    self->presentationTick();
                }
            },
            Qt::QueuedConnection);
    });
    updatePresentationTimer();
    loadCapabilities();
}

MixerController::~MixerController() {
    // The transport is only borrowed and can outlive the controller, so it must not keep a handler
    // that refers to it.
    transportSync_.setPresentationChangeHandler(nullptr);
    // The controller owns every clip file it was handed: the tracks' clips, the ones waiting for their swap
    // and the candidates and stems nobody kept. The engine plays from memory, so none is needed any more.
    QSet<QUrl> owned = temporaryURLs_;
    for (const model::TrackState& track : std::as_const(session_.tracks)) {
        if (track.clip) {
            owned.insert(track.clip->fileURL);
        }
    }
    for (const PendingSwap& swap : std::as_const(pendingSwaps_)) {
        owned.insert(swap.clip.fileURL);
    }
    // The files were gathered in a set, so one listed both as temporary and as a track's clip is
    // removed once.
    for (const QUrl& url : std::as_const(owned)) {
        QFile::remove(url.toLocalFile());
    }
}

// Engine and controller receive the same transport. The controller keeps a reference to it, so the
// caller must keep it alive for longer than the controller.
std::unique_ptr<MixerController> makeMixerController(std::shared_ptr<gateway::GenerationClient> client,
                                                     TransportSync& transportSync,
                                                     std::unique_ptr<platform::AudioOutput> output) {
    auto engine = std::make_unique<VelmoMixerEngine>(transportSync, 44100.0, std::move(output));
    return std::make_unique<MixerController>(std::move(client), std::move(engine), transportSync);
}

// The order matters: the transport comes first because a remote start or stop changes what the
// engine reports below, and the cached isPlaying_ must be fresh before the playheads are read. The
// timer is reconsidered last, with the new playing and connection states.
void MixerController::presentationTick() {
    const double linkPhase = syncWithTransport();
    engine_->promoteScheduledStart(engine_->clock().now());
    engine_->followLandedSwaps();
    if (transportState_ != engine_->transportState()) {
        transportState_ = engine_->transportState();
        emit transportStateChanged(transportState_);
    }
    // Kept from before the update so that the moment playback stops can be recognised further
    // down.
    const bool wasPlaying = isPlaying_;
    if (isPlaying_ != engine_->isPlaying()) {
        isPlaying_ = engine_->isPlaying();
        emit isPlayingChanged(isPlaying_);
    }
    pollAuditionSwap();
    stemChooser_.poll();
    // Swaps that have already landed are dealt with before the branch below commits the ones still
    // waiting.
    pollCompletedSwaps();
    if (wasPlaying && !isPlaying_ && !pendingSwaps_.isEmpty()) {
        // A stopped engine performs no queued swaps: without this they would wait for ever.
        commitPendingSwapsNow();
    }
    MixerPlaybackSnapshot snapshot{linkPhase, currentPlayheads()};
    // An unchanged snapshot is not published, so a tick in which nothing moved causes no redraw.
    if (!(playbackPresentation_.snapshot() == snapshot)) {
        playbackPresentation_.publish(std::move(snapshot));
    }
    updatePresentationTimer();
}

double MixerController::syncWithTransport() {
    const TransportSyncConnectionState previous = linkConnectionState_;
    const TransportSyncConnectionState current = transportSync_.state();
    if (current != previous) {
        linkConnectionState_ = current;
        emit linkConnectionStateChanged(linkConnectionState_);
    }
    if (transportSync_.startStopSyncEnabled() != startStopSyncEnabled_) {
        startStopSyncEnabled_ = transportSync_.startStopSyncEnabled();
        emit startStopSyncEnabledChanged(startStopSyncEnabled_);
    }
    // A connected session's tempo is followed on each tick; the phase returned at the end is 0
    // without a connection.
    if (current.isConnected()) {
        applyLinkTempo(transportSync_.tempo());
    } else if (current != previous) {
        // Link left or failed: the engine goes back to the session's own tempo.
        velmo_engine_set_bpm(engine_->engine(), static_cast<float>(session_.music.bpm));
    }
    // At most one remote event is handled per tick. A remote start is ignored when the engine
    // already plays, so it does not interrupt the running loops.
    if (const auto event = transportSync_.pollRemoteTransportEvent()) {
        if (!event->isPlaying) {
            transportSync_.requestStop(engine_->clock().now());
            engine_->stopPlayback();
        } else if (!engine_->isPlaying()) {
            engine_->restartAtHostTime(*event);
        }
    }
    return current.isConnected() ? transportSync_.phase() : 0.0;
}

void MixerController::applyLinkTempo(double tempo) {
    // Tempos that are not finite or lie outside 20 to 999 are ignored. The tolerance keeps tiny
    // differences from setting the tempo 30 times a second: with the session at 120, a Link tempo
    // of 120.0005 is skipped and 120.01 is applied.
    if (std::isfinite(tempo) && tempo >= 20.0 && tempo <= 999.0 &&
        std::fabs(session_.music.bpm - tempo) > 0.001) {
        setBPM(tempo);
    }
}

// A track without a clip, or whose position is not finite, has no entry, and a stopped mixer gives
// an empty map. Positions are fractions of the loop, held within 0 and 1.
TrackPlayheads MixerController::currentPlayheads() const {
    TrackPlayheads playheads;
    if (!isPlaying_) {
        return playheads;
    }
    // Read in place: the tick runs 30 times a second and copies no track state.
    for (auto state = session_.tracks.cbegin(); state != session_.tracks.cend(); ++state) {
        if (!state->clip) {
            continue;
        }
        const model::TrackID track = state.key();
        const auto channel = static_cast<quint32>(VelmoMixerEngine::channelOf(track));
        const double position = velmo_engine_loop_get_position(engine_->engine(), channel);
        if (std::isfinite(position)) {
            playheads.insert(track, std::clamp(position, 0.0, 1.0));
        }
    }
    return playheads;
}

void MixerController::setPresentationShown(bool shown) {
    if (shown == presentationShown_) {
        return;
    }
    presentationShown_ = shown;
    if (shown) {
        // The timer may have been off while hidden, so one tick brings the cached state up to date
        // at once and restarts the timer if needed.
        presentationTick();
    } else {
        updatePresentationTimer();
    }
}

void MixerController::updatePresentationTimer() {
    const auto link = linkConnectionState_.kind();
    // Playback alone is not the condition: a connected or connecting Link keeps the timer running
    // while stopped, so tempo, phase and remote starts are still picked up.
    if (presentationShown_ && (isPlaying_ || link == TransportSyncConnectionState::Kind::connected ||
                               link == TransportSyncConnectionState::Kind::connecting)) {
        // Starting a running QTimer would begin its interval anew, so frequent direct ticks could
        // keep putting off the next timed one.
        if (!presentationTimer_.isActive()) {
            presentationTimer_.start();
        }
    } else {
        presentationTimer_.stop();
    }
}

namespace {

// One question after the other, as the gateway is asked without credentials and each answer is cheap; the
// controller may go away while either is on its way.
QCoro::Task<> askCapabilities(QPointer<MixerController> controller,
                              std::shared_ptr<gateway::GenerationClient> client,
                              std::function<void(MixerController&, bool, bool)> publish) {
    // The parameters are taken by value and live in the coroutine's frame, so the client survives
    // the wait even when the controller does not. The pointer must be tested after each co_await,
    // before it is used.
    const bool sectionEdit = co_await client->supportsSectionEdit();
    if (controller == nullptr) {
        co_return;
    }
    publish(*controller, true, sectionEdit);
    const bool stemSeparation = co_await client->supportsStemSeparation();
    if (controller == nullptr) {
        co_return;
    }
    publish(*controller, false, stemSeparation);
}

}  // namespace

void MixerController::loadCapabilities() {
    // The returned task is dropped on purpose: a QCoro task starts at once and runs on without its
    // handle. The flag in the callback picks which capability the answer belongs to, and each
    // answer is signalled on its own.
    askCapabilities(QPointer<MixerController>(this), client_,
                    [](MixerController& controller, bool sectionEdit, bool supported) {
                        (sectionEdit ? controller.supportsStableAudioSectionEdit_
                                     : controller.supportsStemSeparation_) = supported;
                        emit controller.capabilitiesChanged();
                    });
}

void MixerController::togglePlayback() {
    // Asks the engine and not the cached isPlaying_, which may be older than the last change.
    if (engine_->isPlaying()) {
        transportSync_.requestStop(engine_->clock().now());
        engine_->stopPlayback();
        // Waiting swaps are committed after the stop, since a stopped engine performs none, and
        // before the loops are restarted, so the restart covers the newly installed clips too.
        commitPendingSwapsNow();
        engine_->restartLoops();
    } else {
        engine_->restartLoops();
        engine_->startPlayback();
    }
    presentationTick();
}

void MixerController::stopPlayback() {
    if (!engine_->isPlaying()) {
        return;
    }
    engine_->stopPlayback();
    // The tick sees playback end and commits the swaps still waiting, which is why this path has
    // no commit of its own.
    presentationTick();
}

void MixerController::toggleLinkConnection() {
    if (linkConnectionState_.isConnected()) {
        transportSync_.disconnect();
    } else {
        transportSync_.connect();
    }
    presentationTick();
}

// Replaces the stored effect of the same kind; a track without a chain, or a kind its chain lacks,
// is left alone and nothing is signalled.
void MixerController::updateEffect(const model::ChannelEffect& effect, model::TrackID track) {
    auto chain = effects_.find(track);
    if (chain == effects_.end()) {
        return;
    }
    const auto entry = std::find_if(chain->begin(), chain->end(), [&](const model::ChannelEffect& stored) {
        return stored.kind == effect.kind;
    });
    if (entry == chain->end()) {
        return;
    }
    *entry = effect;
    emit effectsChanged();
    model::ChannelEffect applied = effect;
    // Only the copy sent to the engine is switched off by a bypass. An effect enabled on a
    // bypassed track is stored as enabled and sent as disabled, so lifting the bypass brings it
    // back.
    applied.enabled = effect.enabled && !bypassedTracks_.contains(track);
    engine_->applyEffect(applied, track);
}

void MixerController::setEffectsBypassed(bool bypassed, model::TrackID track) {
    if (bypassed) {
        bypassedTracks_.insert(track);
    } else {
        bypassedTracks_.remove(track);
    }
    emit bypassedTracksChanged();
    // The whole chain is sent again with the new bypass mixed in; the stored settings do not
    // change.
    for (const model::ChannelEffect& effect : effectsForTrack(track)) {
        engine_->applyEffect(effect, track);
    }
}

// Works on a copy of the chain, so the bypass never reaches effects_; an unknown track gives an
// empty chain.
QVector<model::ChannelEffect> MixerController::effectsForTrack(model::TrackID track) const {
    QVector<model::ChannelEffect> chain = effects_.value(track);
    for (model::ChannelEffect& effect : chain) {
        effect.enabled = effect.enabled && !bypassedTracks_.contains(track);
    }
    return chain;
}

QMap<model::TrackID, QVector<model::ChannelEffect>> MixerController::effectsByTrack() const {
    QMap<model::TrackID, QVector<model::ChannelEffect>> all;
    // Goes through the track identifiers and not the stored chains, so a track without effects
    // still gets an entry, an empty one.
    for (const model::TrackID track : model::allCases<model::TrackID>()) {
        all.insert(track, effectsForTrack(track));
    }
    return all;
}

}  // namespace velmo::playback
