// The one translation unit that includes Ableton Link: its headers compile slowly.
#include "bridge/AbletonLinkBridge.h"

#include <ableton/Link.hpp>

#include <QMetaObject>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace velmo::bridge {
namespace {

using std::chrono::microseconds;

template <typename SessionState>
LinkSessionSnapshot snapshotAt(const SessionState& state, microseconds time, std::size_t peers) {
    return {state.tempo(),
            state.beatAtTime(time, AbletonLinkBridge::kQuantum),
            state.phaseAtTime(time, AbletonLinkBridge::kQuantum),
            static_cast<std::uint64_t>(peers),
            state.isPlaying(),
            AbletonLinkBridge::microsToHostTime(state.timeForIsPlaying().count())};
}

}  // namespace

AbletonLinkBridge::AbletonLinkBridge(double initialTempo, QObject* parent)
    : QObject(parent), tempo_(initialTempo), link_(std::make_unique<ableton::Link>(initialTempo)) {
    // The callbacks run on Link's threads: they write atomics and post one notification to the main thread.
    // Posting to this object means a notification still queued when the bridge goes away is dropped with it.
    link_->setNumPeersCallback([this](std::size_t peers) {
        peerCount_.store(peers, std::memory_order_relaxed);
        notifyStateChanged();
    });
    link_->setTempoCallback([this](double bpm) {
        tempo_.store(bpm, std::memory_order_relaxed);
        notifyStateChanged();
    });
    link_->setStartStopCallback([this](bool) { notifyStateChanged(); });
}

AbletonLinkBridge::~AbletonLinkBridge() {
    // Stop Link's threads while everything their callbacks touch still exists.
    link_.reset();
}

void AbletonLinkBridge::enable() {
    link_->enable(true);
    enabled_.store(true, std::memory_order_relaxed);
}

void AbletonLinkBridge::disable() {
    enabled_.store(false, std::memory_order_relaxed);
    link_->enable(false);
}

bool AbletonLinkBridge::isStartStopSyncEnabled() const {
    return link_->isStartStopSyncEnabled();
}

void AbletonLinkBridge::setStartStopSyncEnabled(bool enabled) {
    link_->enableStartStopSync(enabled);
}

std::int64_t AbletonLinkBridge::hostTimeToMicros(std::uint64_t hostTime) {
    return static_cast<std::int64_t>((hostTime + 500) / 1000);
}

std::uint64_t AbletonLinkBridge::microsToHostTime(std::int64_t micros) {
    return micros <= 0 ? 0 : static_cast<std::uint64_t>(micros) * 1000;
}

std::int64_t AbletonLinkBridge::outputTimeMicros(std::uint64_t hostTime, double outputLatency) {
    const double latency = std::isfinite(outputLatency) ? std::max(outputLatency, 0.0) : 0.0;
    return hostTimeToMicros(hostTime) + std::llround(latency * 1'000'000.0);
}

double AbletonLinkBridge::nextQuantumBoundary(double beat) {
    return std::floor(beat / kQuantum + 1.0) * kQuantum;
}

LinkSessionSnapshot AbletonLinkBridge::captureSnapshot(std::uint64_t hostTime, double outputLatency) {
    const microseconds time(outputTimeMicros(hostTime, outputLatency));
    const auto state = link_->captureAudioSessionState();
    tempo_.store(state.tempo(), std::memory_order_relaxed);
    return snapshotAt(state, time, link_->numPeers());
}

LinkSessionSnapshot AbletonLinkBridge::captureAppSnapshot(std::uint64_t hostTime, double outputLatency) {
    const microseconds time(outputTimeMicros(hostTime, outputLatency));
    const auto state = link_->captureAppSessionState();
    tempo_.store(state.tempo(), std::memory_order_relaxed);
    return snapshotAt(state, time, link_->numPeers());
}

LinkSessionSnapshot AbletonLinkBridge::requestStart(std::uint64_t hostTime, double outputLatency) {
    const microseconds time(outputTimeMicros(hostTime, outputLatency));
    auto state = link_->captureAppSessionState();
    const double boundary = nextQuantumBoundary(state.beatAtTime(time, kQuantum));
    const microseconds boundaryTime = state.timeAtBeat(boundary, kQuantum);
    if (link_->isStartStopSyncEnabled()) {
        state.setIsPlayingAndRequestBeatAtTime(true, boundaryTime, boundary, kQuantum);
        link_->commitAppSessionState(state);
    }
    return {state.tempo(),
            state.beatAtTime(boundaryTime, kQuantum),
            state.phaseAtTime(boundaryTime, kQuantum),
            static_cast<std::uint64_t>(link_->numPeers()),
            true,
            microsToHostTime(boundaryTime.count())};
}

void AbletonLinkBridge::requestStop(std::uint64_t hostTime) {
    if (!link_->isStartStopSyncEnabled()) {
        return;
    }
    auto state = link_->captureAppSessionState();
    state.setIsPlaying(false, microseconds(hostTimeToMicros(hostTime)));
    link_->commitAppSessionState(state);
}

void AbletonLinkBridge::notifyStateChanged() {
    QMetaObject::invokeMethod(
        this,
        [this] {
            // A copy: the handler may replace itself.
            if (auto handler = stateChangedHandler_) {
                handler();
            }
        },
        Qt::QueuedConnection);
}

}  // namespace velmo::bridge
