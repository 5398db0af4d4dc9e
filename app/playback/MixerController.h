#pragma once

// The main-thread owner of the music session and of every user operation on it. It keeps the session and the
// native engine in step, installs new clips through queued swaps that land on the engine's swap points, and
// runs the presentation tick that follows Link, notices completed swaps and publishes playheads.

#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QUrl>

#include <memory>
#include <optional>

#include "gateway/GenerationClient.h"
#include "model/MixerSession.h"
#include "model/StemSeparationState.h"
#include "playback/MixerPlaybackPresentation.h"
#include "playback/TrackEffects.h"
#include "playback/TransportSync.h"
#include "playback/VelmoMixerEngine.h"

class MixerController final : public QObject {
    Q_OBJECT

public:
    // A new clip waiting in the engine to replace a track's loop at the next swap point.
    struct PendingSwap {
        Clip clip;
        std::optional<QUrl> previousFileURL;
        std::optional<Trim> previousTrim;
        quint32 swapBaseline = 0;
    };

    MixerController(std::shared_ptr<GenerationClient> client,
                    std::unique_ptr<velmo::playback::VelmoMixerEngine> engine,
                    velmo::playback::TransportSync& transportSync, QObject* parent = nullptr);
    ~MixerController() override;

    // Published state.
    const MixerSession& session() const { return session_; }
    const QMap<TrackID, QVector<ChannelEffect>>& effects() const { return effects_; }
    const QSet<TrackID>& bypassedTracks() const { return bypassedTracks_; }
    bool isPlaying() const { return isPlaying_; }
    velmo::playback::TransportPlaybackState transportState() const { return transportState_; }
    const velmo::playback::TransportSyncConnectionState& linkConnectionState() const {
        return linkConnectionState_;
    }
    bool startStopSyncEnabled() const { return startStopSyncEnabled_; }
    bool supportsStableAudioSectionEdit() const { return supportsStableAudioSectionEdit_; }
    bool supportsStemSeparation() const { return supportsStemSeparation_; }
    MixerPlaybackPresentation& playbackPresentation() { return playbackPresentation_; }
    velmo::playback::VelmoMixerEngine& engine() { return *engine_; }
    velmo::playback::TransportSync& transportSync() { return transportSync_; }
    const std::shared_ptr<GenerationClient>& client() const { return client_; }
    bool hasPresentationTimer() const { return presentationTimer_ != nullptr; }
    const QMap<TrackID, PendingSwap>& pendingSwaps() const { return pendingSwaps_; }

    // Views write a few track fields straight into the session (prompt, model, selection mode, mute, solo …);
    // a track without an entry is skipped.
    template <typename Change>
    void updateTrack(TrackID track, Change change) {
        auto entry = session_.tracks.find(track);
        if (entry == session_.tracks.end()) {
            return;
        }
        change(*entry);
        emit sessionChanged(session_);
    }

    // Presentation tick: Link, armed starts, playback flags, swap polls, playheads.
    void presentationTick();
    // The play/stop toggle as the views perform it.
    void togglePlayback();

    // Track effects.
    void updateEffect(const ChannelEffect& effect, TrackID track);
    void setEffectsBypassed(bool bypassed, TrackID track);
    QVector<ChannelEffect> effectsForTrack(TrackID track) const;
    QMap<TrackID, QVector<ChannelEffect>> effectsByTrack() const;

    // Track settings and tempo.
    bool hasAnyClip() const;
    void setBPM(double bpm);
    bool canDecreaseBPM() const;
    bool canIncreaseBPM() const;
    void setStartStopSyncEnabled(bool enabled);
    void setInstrumentLabel(std::optional<QString> label, TrackID track);
    QString displayName(TrackID track) const;
    void setGain(TrackID track, double gain);
    void setLoopBars(qint64 bars, TrackID track);
    void setTrim(TrackID track, double start, double end);
    void setSection(std::optional<Trim> section, TrackID track);
    bool isBusy(TrackID track) const;
    QString promptText(TrackID track) const;
    bool canGenerate(TrackID track) const;

    // Clip application.
    bool applyGeneratedClip(const Clip& clip, TrackID track);
    bool useLibraryClip(const Clip& clip, TrackID track);
    void clearTrack(TrackID track);
    void pollCompletedSwaps();
    void commitPendingSwapsNow();
    void carrySectionOver(TrackID track, std::optional<Trim> previousTrim);

    // Generating.
    void generateClip(TrackID track);
    MusicContext trackMusicContext(TrackID track) const;
    void applyGenerationProgress(const GenerationProgress& progress, TrackID track);

    static int swapPointCount(const Clip& clip);

signals:
    void sessionChanged(const MixerSession& session);
    void effectsChanged();
    void bypassedTracksChanged();
    void isPlayingChanged(bool playing);
    void transportStateChanged(velmo::playback::TransportPlaybackState state);
    void linkConnectionStateChanged(const velmo::playback::TransportSyncConnectionState& state);
    void startStopSyncEnabledChanged(bool enabled);
    void capabilitiesChanged();

private:
    double syncWithTransport();
    void applyLinkTempo(double tempo);
    QMap<TrackID, double> currentPlayheads() const;
    void updatePresentationTimer();
    void startPresentationTimer();
    void loadCapabilities();

    void setStatus(TrackID track, GenerationStatus status);
    void finalizeSwap(TrackID track);
    void commitSwap(TrackID track, const PendingSwap& swap);
    void setTrackClip(const Clip& clip, TrackID track);
    void deleteClipFile(const Clip& clip);
    static void deleteReplacedFile(const std::optional<Clip>& previous, const Clip& replacement);
    quint32 swapsCompleted(TrackID track) const;

    MixerSession session_ = MixerSession::defaultSession();
    QMap<TrackID, QVector<ChannelEffect>> effects_ = defaultEffects();
    QSet<TrackID> bypassedTracks_;
    bool isPlaying_ = false;
    velmo::playback::TransportPlaybackState transportState_ =
        velmo::playback::TransportPlaybackState::stopped;
    velmo::playback::TransportSyncConnectionState linkConnectionState_ =
        velmo::playback::TransportSyncConnectionState::disabled();
    bool startStopSyncEnabled_ = false;
    bool supportsStableAudioSectionEdit_ = false;
    bool supportsStemSeparation_ = false;
    MixerPlaybackPresentation playbackPresentation_;
    std::shared_ptr<GenerationClient> client_;
    std::unique_ptr<velmo::playback::VelmoMixerEngine> engine_;
    velmo::playback::TransportSync& transportSync_;
    QSet<QUrl> temporaryURLs_;
    std::unique_ptr<QTimer> presentationTimer_;
    QMap<TrackID, PendingSwap> pendingSwaps_;
};

// The application's factory: the audio host at 44,100 Hz on the given output, then the controller.
std::unique_ptr<MixerController> makeMixerController(std::shared_ptr<GenerationClient> client,
                                                     velmo::playback::TransportSync& transportSync,
                                                     std::unique_ptr<velmo::platform::AudioOutput> output);
