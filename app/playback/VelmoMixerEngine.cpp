#include "playback/VelmoMixerEngine.h"

#include <QtGlobal>

#include <algorithm>
#include <cmath>
#include <limits>

#include "binding/EngineEffectSlots.h"

namespace velmo::playback {
namespace {

// Link's phase error is measured within the four-beat quantum, across its wrap: 3.99 and 0.00 are 0.01 apart.
constexpr double kQuantum = 4.0;
constexpr double kMaxPhaseError = 0.02;

// The frame of a buffer on which a start at host time `start` sounds, counted as the engine counts it: the
// first whose host time is not before the start, 0 once the start has passed; beyond the buffer when later.
std::uint64_t startFrame(std::uint64_t start, std::uint64_t bufferHostTime, double ticksPerFrame) {
    if (start <= bufferHostTime || !(ticksPerFrame > 0.0)) {
        return 0;
    }
    const double quotient = static_cast<double>(start - bufferHostTime) / ticksPerFrame;
    return quotient < 4294967296.0 ? static_cast<std::uint64_t>(std::ceil(quotient))
                                   : std::numeric_limits<std::uint64_t>::max();
}

}  // namespace

void RenderNode::render(const platform::AudioRenderRequest& request) {
    const std::uint32_t frames = request.frames;
    if (frames > buffer.frameCapacity()) {
        for (int k = 0; k < request.outputCount; ++k) {
            if (request.outputs[k] != nullptr) {
                std::fill(request.outputs[k], request.outputs[k] + frames, 0.0f);
            }
        }
        return;
    }

    const auto snapshot = transportSync->captureSnapshot(request.hostTime, outputLatency);
    if (!snapshot) {
        if (linkActive) {
            velmo_engine_set_link_enabled(engine, false);
            linkActive = false;
        }
    } else {
        velmo_engine_set_link_enabled(engine, true);
        velmo_engine_set_bpm(engine, static_cast<float>(snapshot->tempo));
        const double beat = velmo_engine_sequencer_get_beat_position(engine);
        // Only a playback started at once drifts from Link; a boundary start was placed on Link's beat. The
        // first buffer with Link present only arms the correction.
        if (immediate && linkActive) {
            const double enginePhase = beat - kQuantum * std::trunc(beat / kQuantum);
            const double distance = std::fabs(snapshot->phase - enginePhase);
            const double error = std::min(distance, kQuantum - distance);
            if (error > kMaxPhaseError) {
                velmo_engine_sequencer_set_beat_position(engine, snapshot->beat);
            }
        }
        linkActive = true;
    }

    velmo_engine_set_render_host_time(engine, request.hostTime, hostTicksPerFrame);
    float* samples = buffer.samples();
    velmo_engine_render(engine, samples, frames);
    for (int k = 0; k < request.outputCount; ++k) {
        float* output = request.outputs[k];
        if (output == nullptr) {
            continue;
        }
        const std::uint32_t channel = std::min(k, 1);
        for (std::uint32_t j = 0; j < frames; ++j) {
            output[j] = samples[2 * j + channel];
        }
    }
    if (!fadeIn.finished()) {
        const std::uint64_t first = startFrame(startHostTime, request.hostTime, hostTicksPerFrame);
        if (first < frames) {
            fadeIn.apply(request, static_cast<std::uint32_t>(first));
        }
    }
}

VelmoMixerEngine::VelmoMixerEngine(TransportSync& transportSync, double sampleRate,
                                   std::unique_ptr<platform::AudioOutput> output,
                                   const platform::HostClock& clock)
    : sampleRate_(sampleRate), output_(std::move(output)), transportSync_(transportSync), clock_(clock) {
    engine_ = velmo_engine_new(static_cast<float>(sampleRate));
    if (engine_ == nullptr) {
        qFatal("Unable to create Velmo engine");
    }
    velmo_engine_set_bpm(engine_, 120.0f);
    applyDefaultEffectChains();
}

VelmoMixerEngine::~VelmoMixerEngine() {
    // The output must have made its last render call before the engine goes away.
    output_->stop();
    renderNode_.reset();
    velmo_engine_free(engine_);
}

void VelmoMixerEngine::applyDefaultEffectChains() {
    for (const model::TrackID track : model::allCases<model::TrackID>()) {
        const auto channel = static_cast<std::uint32_t>(channelOf(track));
        for (const model::EffectKind kind : model::allCases<model::EffectKind>()) {
            velmo_engine_loop_effect_add(engine_, channel, binding::engineEffectId(kind));
        }
        for (const model::EffectKind kind : model::allCases<model::EffectKind>()) {
            for (const auto& [index, value] : binding::neutralEffectParameters(kind)) {
                velmo_engine_loop_effect_set_param(
                    engine_, channel, static_cast<std::uint32_t>(binding::effectSlot(kind)), index, value);
            }
        }
    }
}

std::uint64_t VelmoMixerEngine::hostTimeCompensatingLatency(std::uint64_t hostTime, double latencySeconds) {
    const std::uint64_t latency = platform::HostClock::secondsToTicks(std::max(latencySeconds, 0.0));
    return latency < hostTime ? hostTime - latency : hostTime;
}

std::unique_ptr<RenderNode> VelmoMixerEngine::makeRenderNode(bool immediate, std::uint64_t startHostTime) {
    auto node = std::make_unique<RenderNode>();
    node->transportSync = &transportSync_;
    node->outputLatency = output_->outputLatency();
    node->engine = engine_;
    node->immediate = immediate;
    node->hostTicksPerFrame = hostTicksPerSecond() / output_->sampleRate();
    node->fadeIn = platform::PlaybackFade(platform::PlaybackFade::Direction::in, output_->sampleRate());
    node->startHostTime = startHostTime;
    return node;
}

bool VelmoMixerEngine::startOutput(std::unique_ptr<RenderNode> node) {
    RenderNode* raw = node.get();
    renderNode_ = std::move(node);
    if (output_->start([raw](const platform::AudioRenderRequest& request) { raw->render(request); })) {
        isPlaying_ = true;
        return true;
    }
    // The output refused: the error is not shown, the host stays stopped with the native transport stopped.
    velmo_engine_sequencer_stop(engine_);
    renderNode_.reset();
    transportState_ = TransportPlaybackState::stopped;
    return false;
}

void VelmoMixerEngine::startPlayback() {
    if (isPlaying_ || !(output_->sampleRate() > 0.0)) {
        return;
    }
    const std::uint64_t now = clock_.now();
    const TransportStartDecision decision = transportSync_.requestStart(now, output_->outputLatency());
    auto node = makeRenderNode(decision.immediate, decision.immediate ? 0 : decision.hostTime);
    if (decision.immediate) {
        velmo_engine_sequencer_start(engine_);
        transportState_ = TransportPlaybackState::playing;
    } else {
        velmo_engine_sequencer_start_at_host_time(engine_, decision.hostTime, decision.beat);
        scheduledStartHostTime_ = decision.hostTime;
        transportState_ = now < decision.hostTime ? TransportPlaybackState::waitingForQuantum
                                                  : TransportPlaybackState::playing;
    }
    if (!startOutput(std::move(node)) && !decision.immediate) {
        // The start may already have been shared with the Link peers: take it back so they do not play alone.
        transportSync_.requestStop(clock_.now());
    }
}

void VelmoMixerEngine::stopPlayback() {
    // The output plays the stretch out with its fade before the transport stops: stopped first, a start
    // still waiting for its Link boundary would be released and sound in that fade.
    output_->stop();
    velmo_engine_sequencer_stop(engine_);
    renderNode_.reset();
    isPlaying_ = false;
    transportState_ = TransportPlaybackState::stopped;
    scheduledStartHostTime_.reset();
}

void VelmoMixerEngine::restartAtHostTime(const bridge::LinkSessionSnapshot& snapshot) {
    // Only a stopped host follows a peer's start; restarting a running output would tear it down.
    if (isPlaying_ || !(output_->sampleRate() > 0.0)) {
        return;
    }
    restartLoops();
    const std::uint64_t start =
        hostTimeCompensatingLatency(snapshot.transportChangeHostTime, output_->outputLatency());
    auto node = makeRenderNode(false, start);
    velmo_engine_sequencer_start_at_host_time(engine_, start, snapshot.beat);
    scheduledStartHostTime_ = start;
    transportState_ =
        clock_.now() < start ? TransportPlaybackState::waitingForQuantum : TransportPlaybackState::playing;
    startOutput(std::move(node));
}

void VelmoMixerEngine::restartLoops() {
    for (const auto& [track, state] : channelStates_) {
        velmo_engine_loop_restart(engine_, static_cast<std::uint32_t>(channelOf(track)));
    }
}

void VelmoMixerEngine::promoteScheduledStart(std::uint64_t now) {
    if (transportState_ == TransportPlaybackState::waitingForQuantum && scheduledStartHostTime_ &&
        now >= *scheduledStartHostTime_) {
        transportState_ = TransportPlaybackState::playing;
        scheduledStartHostTime_.reset();
    }
}

}  // namespace velmo::playback
