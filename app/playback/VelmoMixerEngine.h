#pragma once

// The audio host: owns one native engine for its whole life and makes it audible through an audio output. It
// starts and stops playback at once or on the next four-beat boundary of a Link session, restarts the loop
// channels, and keeps the engine's beat on Link's beat while Link is present.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>

#include "model/Clip.h"
#include "model/SessionEnums.h"
#include "model/Trim.h"
#include "platform/AudioOutput.h"
#include "platform/HostClock.h"
#include "platform/PlaybackFade.h"
#include "playback/RealtimeStereoBuffer.h"
#include "playback/TransportSync.h"
#include "velmo_engine.h"

namespace velmo::model {
struct ChannelEffect;
}
namespace velmo::platform {
class AudioFileReader;
}

namespace velmo::playback {

// What became of a clip handed to the host: waiting for the next swap point, playing now, or not loaded.
enum class SwapOutcome { queued, loaded, failed };

// What one started output renders with: fixed when it is built, except the Link-active flag and the fade-in,
// which only the render block moves on. A new one is built for every start.
struct RenderNode {
    RealtimeStereoBuffer buffer;
    TransportSync* transportSync = nullptr;
    double outputLatency = 0.0;
    EngineHandle* engine = nullptr;
    bool immediate = true;
    double hostTicksPerFrame = 0.0;
    bool linkActive = false;
    // Playback begins from silence: the fade-in starts on the frame the engine starts on, the first one or
    // the one whose host time reaches a scheduled start (0 for none). The output fades the end.
    platform::PlaybackFade fadeIn;
    std::uint64_t startHostTime = 0;

    // Thread: render only. Real-time safe.
    void render(const platform::AudioRenderRequest& request);
};

class VelmoMixerEngine {
public:
    // What the host knows about the clip most recently handed to a channel.
    struct ChannelState {
        double totalBeats = 0.0;
        int bars = 1;
        model::Trim trim;
    };

    VelmoMixerEngine(TransportSync& transportSync, double sampleRate,
                     std::unique_ptr<platform::AudioOutput> output,
                     const platform::HostClock& clock = platform::SystemHostClock::shared());
    ~VelmoMixerEngine();
    VelmoMixerEngine(const VelmoMixerEngine&) = delete;
    VelmoMixerEngine& operator=(const VelmoMixerEngine&) = delete;

    // Thread: main, for everything below.
    EngineHandle* engine() const { return engine_; }
    double sampleRate() const { return sampleRate_; }
    bool isPlaying() const { return isPlaying_; }
    TransportPlaybackState transportState() const { return transportState_; }
    std::optional<std::uint64_t> scheduledStartHostTime() const { return scheduledStartHostTime_; }
    const std::map<model::TrackID, ChannelState>& channelStates() const { return channelStates_; }
    platform::AudioOutput& output() { return *output_; }
    const platform::HostClock& clock() const { return clock_; }

    void startPlayback();
    void stopPlayback();
    // Starts aligned to a start a Link peer made.
    void restartAtHostTime(const bridge::LinkSessionSnapshot& snapshot);
    void restartLoops();
    // The controller's tick: a scheduled start whose host time has passed is playing now.
    void promoteScheduledStart(std::uint64_t now);

    // Clips: decoded, fitted to their musical length, then queued as a swap or loaded at once.
    bool loadClip(const model::Clip& clip, model::TrackID track, bool queued, int quantizeBars);
    SwapOutcome queueSwapOrLoad(const model::Clip& clip, model::TrackID track, int quantizeBars);
    void unloadTrack(model::TrackID track);
    // The swaps the track's channel has performed so far: a queued swap has landed once this passes the
    // count read just before it was posted.
    quint32 swapsCompleted(model::TrackID track) const;
    // Takes the track's waiting swap back out of the engine; the loop playing now plays on.
    void withdrawQueuedSwap(model::TrackID track);
    void applyTrim(model::TrackID track, double start, double end);
    void alignLoopPhase(model::TrackID track);
    std::optional<model::TrackID> phaseReferenceTrack(model::TrackID track) const;
    // The whole file as interleaved frames, exactly expectedFrames long (padded with silence or cut).
    static std::optional<std::vector<float>> decodeAudioFile(platform::AudioFileReader& file,
                                                             qint64 expectedFrames);

    // The engine keeps a channel's loop window (as fractions) across a swap, but a swapped-in clip has a loop
    // region of its own. Called on every presentation tick: for each channel whose queued swap has landed,
    // the new clip's region becomes the window, at the loop phase the swap kept.
    void followLandedSwaps();

    // Track effects: one engine slot per effect kind on every channel.
    void applyEffect(const model::ChannelEffect& effect, model::TrackID track);

    // The host time at which to begin rendering so that the audio is heard at hostTime.
    static std::uint64_t hostTimeCompensatingLatency(std::uint64_t hostTime, double latencySeconds);
    static double hostTicksPerSecond() { return platform::HostClock::ticksPerSecond(); }

    static int channelOf(model::TrackID track) { return static_cast<int>(track); }

private:
    // For a start at once, `startHostTime` is 0.
    std::unique_ptr<RenderNode> makeRenderNode(bool immediate, std::uint64_t startHostTime);
    bool startOutput(std::unique_ptr<RenderNode> node);
    void applyDefaultEffectChains();
    void applyWindow(model::TrackID track, const model::Trim& window);

    EngineHandle* engine_ = nullptr;
    double sampleRate_;
    std::unique_ptr<platform::AudioOutput> output_;
    TransportSync& transportSync_;
    const platform::HostClock& clock_;
    std::unique_ptr<RenderNode> renderNode_;
    std::map<model::TrackID, ChannelState> channelStates_;
    // The loop window each channel plays now, and the swap count before a queued clip whose window is still
    // due.
    std::map<model::TrackID, model::Trim> engineWindows_;
    std::map<model::TrackID, std::uint32_t> windowsDueAfterSwap_;
    bool isPlaying_ = false;
    TransportPlaybackState transportState_ = TransportPlaybackState::stopped;
    std::optional<std::uint64_t> scheduledStartHostTime_;
};

}  // namespace velmo::playback
