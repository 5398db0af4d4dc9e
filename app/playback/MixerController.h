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
#include "gateway/VariationUpdate.h"
#include "model/ChannelEffect.h"
#include "model/MixerSession.h"
#include "playback/AuditionRun.h"
#include "playback/ChooserSwap.h"
#include "playback/MixerPlaybackPresentation.h"
#include "playback/StemChooser.h"
#include "playback/TransportSync.h"
#include "playback/VelmoMixerEngine.h"

namespace velmo::playback {

class MixerController final : public QObject {
    Q_OBJECT

public:
    // A new clip waiting in the engine to replace a track's loop at the next swap point.
    struct PendingSwap {
        model::Clip clip;
        std::optional<QUrl> previousFileURL;
        std::optional<model::Trim> previousTrim;
        quint32 swapBaseline = 0;
    };

    MixerController(std::shared_ptr<gateway::GenerationClient> client,
                    std::unique_ptr<VelmoMixerEngine> engine, TransportSync& transportSync,
                    QObject* parent = nullptr);
    ~MixerController() override;

    // Published state.
    const model::MixerSession& session() const { return session_; }
    const QMap<model::TrackID, QVector<model::ChannelEffect>>& effects() const { return effects_; }
    const QSet<model::TrackID>& bypassedTracks() const { return bypassedTracks_; }
    bool isPlaying() const { return isPlaying_; }
    TransportPlaybackState transportState() const { return transportState_; }
    const TransportSyncConnectionState& linkConnectionState() const { return linkConnectionState_; }
    bool startStopSyncEnabled() const { return startStopSyncEnabled_; }
    bool supportsStableAudioSectionEdit() const { return supportsStableAudioSectionEdit_; }
    bool supportsStemSeparation() const { return supportsStemSeparation_; }
    MixerPlaybackPresentation& playbackPresentation() { return playbackPresentation_; }
    bool hasPresentationTimer() const { return presentationTimer_.isActive(); }
    const QMap<model::TrackID, PendingSwap>& pendingSwaps() const { return pendingSwaps_; }
    const model::StemSeparationState& stemSeparation() const { return stemChooser_.state(); }
    // Temporary audio files that no track's clip owns yet: candidates and separated stems.
    const QSet<QUrl>& temporaryURLs() const { return temporaryURLs_; }

    // Views write a few track fields straight into the session (prompt, model, selection mode …); a track
    // without an entry is skipped. Fields the engine plays from have operations of their own (mute, solo,
    // gain …).
    template <typename Change>
    void updateTrack(model::TrackID track, Change change) {
        auto entry = session_.tracks.find(track);
        if (entry == session_.tracks.end()) {
            return;
        }
        change(*entry);
        emit sessionChanged(session_);
    }

    // The session's key, scale and genre are written straight into it by the global controls; they take
    // effect with the next request.
    template <typename Change>
    void updateSession(Change change) {
        change(session_);
        emit sessionChanged(session_);
    }

    // Presentation tick: Link, armed starts, playback flags, swap polls, playheads.
    void presentationTick();
    // The play/stop toggle as the views perform it.
    void togglePlayback();
    // The screens with previews of their own silence the mixer so: the audio host stops when it plays and one
    // presentation tick publishes the stopped transport and lands the queued swaps. Link is not asked to stop
    // and the loops keep their place, so coming back to the mixer and pressing Play starts where a stop
    // would.
    void stopPlayback();
    // Disconnects from Link when the presented state is connected, connects otherwise, and presents the
    // outcome at once.
    void toggleLinkConnection();
    // Whether the presentation can be seen. While its window is minimised or hidden the tick rests, since
    // nothing it publishes would be seen; shown again, one tick catches up at once and the timer runs as
    // before.
    void setPresentationShown(bool shown);

    // Track effects.
    void updateEffect(const model::ChannelEffect& effect, model::TrackID track);
    void setEffectsBypassed(bool bypassed, model::TrackID track);
    QVector<model::ChannelEffect> effectsForTrack(model::TrackID track) const;
    QMap<model::TrackID, QVector<model::ChannelEffect>> effectsByTrack() const;

    // Track settings and tempo.
    bool hasAnyClip() const;
    void setBPM(double bpm);
    bool canDecreaseBPM() const;
    bool canIncreaseBPM() const;
    void setStartStopSyncEnabled(bool enabled);
    void setInstrumentLabel(std::optional<QString> label, model::TrackID track);
    QString displayName(model::TrackID track) const;
    void setGain(model::TrackID track, double gain);
    // The track's mute and solo, in the session and in the engine at once.
    void setMuted(model::TrackID track, bool muted);
    void setSoloed(model::TrackID track, bool soloed);
    void setLoopBars(qint64 bars, model::TrackID track);
    void setTrim(model::TrackID track, double start, double end);
    void setSection(std::optional<model::Trim> section, model::TrackID track);
    bool isBusy(model::TrackID track) const;
    QString promptText(model::TrackID track) const;
    bool canGenerate(model::TrackID track) const;

    // Clip application.
    bool applyGeneratedClip(const model::Clip& clip, model::TrackID track);
    bool useLibraryClip(const model::Clip& clip, model::TrackID track);
    void clearTrack(model::TrackID track);
    void pollCompletedSwaps();
    void commitPendingSwapsNow();
    void carrySectionOver(model::TrackID track, std::optional<model::Trim> previousTrim);

    // Generating.
    void generateClip(model::TrackID track);
    model::MusicContext trackMusicContext(model::TrackID track) const;
    void applyGenerationProgress(const gateway::GenerationProgress& progress, model::TrackID track);

    static int swapPointCount(const model::Clip& clip);

    // An audition or the stem chooser is open on the track: no other swap may be queued on its channel
    // then, since one landed swap must never satisfy two watchers.
    bool hasOpenChooser(model::TrackID track) const;

    // Transforming. The clip's loop region, regenerated under the track's prompt.
    void transformClip(model::TrackID track, model::GenerationModel model,
                       model::ElevenLabsStrength conditionStrength, double transformStrength);
    // The music an edit of the clip's loop region is described with: the clip's key, scale, beats per bar
    // and source tempo, and the loop region's length in whole bars.
    static model::MusicContext loopRegionMusic(const model::Clip& clip);
    // The loop region's length in whole bars (halves away from zero).
    static qint64 trimmedBars(const model::Clip& clip);
    // "high", "medium" or "low".
    static QString conditionStrengthLabel(model::ElevenLabsStrength strength);

    // Stars.
    void toggleStar(model::TrackID track);

    // Variations and candidate audition.
    void generateVariations(model::TrackID track);
    void auditionCandidate(const model::Candidate& candidate);
    void keepCandidate();
    void cancelAudition();
    // Thread: main. For the running candidate runs: a result counts only while `batch` is current.
    void handleVariationUpdate(const gateway::VariationUpdate& update, qint64 batch, model::MusicalKey key,
                               model::MusicalScale scale, qint64 bars, qint64 beatsPerBar, double bpm);
    void failPendingVariationSlots(qint64 batch, const QString& message);
    // Thread: main. Takes the run's opened stream (it becomes a child of the controller) and starts it,
    // unless the run was cancelled or replaced meanwhile.
    void startAuditionStream(std::unique_ptr<gateway::VariationUpdateStream> stream, qint64 batch,
                             const platform::CancelToken& task, const model::MusicContext& music);
    qint64 auditionBatch() const { return auditionRun_.batch(); }
    std::optional<quint32> auditionSwapBaseline() const { return auditionSwap_.baseline(); }

    // Section editing.
    void editSection(model::TrackID track, model::GenerationModel model,
                     model::ElevenLabsStrength conditionStrength, bool wantsVariants,
                     double transformStrength);

    // Stem separation and stem audition.
    void openStemSeparation(model::TrackID track);
    void startStemSeparation(model::StemPart stem);
    void auditionStem(model::StemPart stem);
    void keepStem();
    void cancelStemAudition();
    // Thread: main. For the running separations: a result counts only for the chooser it was asked from.
    void completeStemSeparation(
        model::StemPart stem, qint64 epoch, const model::Clip& source,
        const platform::Expected<gateway::RemoteAssetAudio, gateway::RequestFailure>& result);
    std::optional<quint32> stemSwapBaseline() const { return stemChooser_.swapBaseline(); }

signals:
    void sessionChanged(const model::MixerSession& session);
    void effectsChanged();
    void bypassedTracksChanged();
    void isPlayingChanged(bool playing);
    void transportStateChanged(TransportPlaybackState state);
    void linkConnectionStateChanged(const TransportSyncConnectionState& state);
    void startStopSyncEnabledChanged(bool enabled);
    void capabilitiesChanged();
    void stemSeparationChanged(const model::StemSeparationState& state);

private:
    double syncWithTransport();
    void applyLinkTempo(double tempo);
    TrackPlayheads currentPlayheads() const;
    void updatePresentationTimer();
    void loadCapabilities();

    void setStatus(model::TrackID track, model::GenerationStatus status);
    void finalizeSwap(model::TrackID track);
    void commitSwap(model::TrackID track, const PendingSwap& swap);
    void setTrackClip(const model::Clip& clip, model::TrackID track);
    // A chooser's kept choice, already playing or waiting in the engine, becomes the track's clip; the clip
    // it was heard over is deleted.
    void keepChoice(const model::Clip& kept, model::TrackID track);
    void deleteClipFile(const model::Clip& clip);
    static void deleteReplacedFile(const std::optional<model::Clip>& previous,
                                   const model::Clip& replacement);

    void setAudition(model::AuditionState audition);
    void replaceOpenAudition();
    AuditionRun::Ticket beginAuditionRun(model::TrackID track, const model::Clip& clip);
    void pollAuditionSwap();
    void cleanupAudition();

    model::MixerSession session_ = model::MixerSession::defaultSession();
    QMap<model::TrackID, QVector<model::ChannelEffect>> effects_ = model::defaultEffects();
    QSet<model::TrackID> bypassedTracks_;
    bool isPlaying_ = false;
    TransportPlaybackState transportState_ = TransportPlaybackState::stopped;
    TransportSyncConnectionState linkConnectionState_ = TransportSyncConnectionState::disabled();
    bool startStopSyncEnabled_ = false;
    bool supportsStableAudioSectionEdit_ = false;
    bool supportsStemSeparation_ = false;
    MixerPlaybackPresentation playbackPresentation_;
    std::shared_ptr<gateway::GenerationClient> client_;
    std::unique_ptr<VelmoMixerEngine> engine_;
    TransportSync& transportSync_;
    QSet<QUrl> temporaryURLs_;
    QTimer presentationTimer_;
    bool presentationShown_ = true;
    QMap<model::TrackID, PendingSwap> pendingSwaps_;
    // The audition's state is the session's; its run and its swap are kept here.
    AuditionRun auditionRun_{*this};
    ChooserSwap auditionSwap_{*engine_};
    // The stem chooser's state, epoch and swap; its changes are published as the controller's.
    StemChooser stemChooser_{
        *engine_, [this](const model::StemSeparationState& state) { emit stemSeparationChanged(state); }};
};

// The models with which a section of the clip can be edited: none unless the section lies inside the loop
// region, spans whole bars, is shorter than the region, and it and each non-empty remainder of the region
// beside it last at least 2.99 s; then those that the region's length allows, "stable-audio-3" only when the
// gateway offers it. The one rule the controller and the views apply.
QList<model::GenerationModel> allowedSectionEditModels(const std::optional<model::Trim>& section,
                                                       const model::Clip& clip,
                                                       bool supportsStableAudioSectionEdit);

// The application's factory: the audio host at 44,100 Hz on the given output, then the controller.
std::unique_ptr<MixerController> makeMixerController(std::shared_ptr<gateway::GenerationClient> client,
                                                     TransportSync& transportSync,
                                                     std::unique_ptr<platform::AudioOutput> output);

}  // namespace velmo::playback
