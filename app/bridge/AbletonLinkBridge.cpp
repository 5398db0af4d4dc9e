// The one translation unit that includes Ableton Link: its headers compile slowly.
#include "bridge/AbletonLinkBridge.h"

#include <ableton/Link.hpp>

#include <QSocketNotifier>

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <system_error>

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
    wakeDescriptor_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wakeDescriptor_ < 0) {
        throw std::system_error(errno, std::generic_category(), "eventfd for the Link bridge");
    }
    // The notifier belongs to this object, so a wake-up still pending when the bridge goes away goes with it.
    wakeNotifier_ = std::make_unique<QSocketNotifier>(wakeDescriptor_, QSocketNotifier::Read);
    QObject::connect(wakeNotifier_.get(), &QSocketNotifier::activated, this,
                     &AbletonLinkBridge::deliverStateChanged);
    // The callbacks run on Link's threads: they write atomics and wake the main thread.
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
    wakeNotifier_.reset();
    ::close(wakeDescriptor_);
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
    // While a wake-up is pending the main thread has yet to read the values, and will read these newest ones.
    if (notificationPending_.exchange(true, std::memory_order_acq_rel)) {
        return;
    }
    const std::uint64_t one = 1;
    // Non-blocking, and the counter cannot overflow with one write per delivery.
    [[maybe_unused]] const ssize_t written = ::write(wakeDescriptor_, &one, sizeof one);
}

void AbletonLinkBridge::deliverStateChanged() {
    std::uint64_t wakeUps = 0;
    [[maybe_unused]] const ssize_t taken = ::read(wakeDescriptor_, &wakeUps, sizeof wakeUps);
    // Cleared before the values are read: a change from now on wakes the main thread again. An exchange, so
    // that a change whose callback found the flag still set is visible to the reads below.
    notificationPending_.exchange(false, std::memory_order_acq_rel);
    // A copy: the handler may replace itself.
    if (auto handler = stateChangedHandler_) {
        handler();
    }
}

}  // namespace velmo::bridge
