/*
 * Turns the Link bridge's notifications into a connection state and into remote starts and stops
 * that can be polled. connect() enables the bridge and starts a timer; the bridge's state handler
 * then either finds a peer and marks the connection, or the timer gives up. Once connected, the
 * host time of the last known start or stop is the shared reference: local requests overwrite it,
 * and a differing time from the bridge counts as a peer's change, which pollRemoteTransportEvent()
 * hands out once.
 */
#include "playback/LinkTransportSync.h"

#include <QPointer>

#include <algorithm>

#include "bridge/AbletonLinkBridge.h"

namespace velmo::playback {
namespace {

std::uint64_t now() {
    return platform::SystemHostClock::shared().now();
}

}  // namespace

LinkTransportSync::LinkTransportSync(platform::UserDefaults& defaults, double initialTempo, QObject* parent)
    : LinkTransportSync(defaults, std::make_unique<bridge::AbletonLinkBridge>(initialTempo), parent) {}

LinkTransportSync::LinkTransportSync(platform::UserDefaults& defaults,
                                     std::unique_ptr<bridge::LinkBridge> bridge, QObject* parent)
    : QObject(parent), bridge_(std::move(bridge)), defaults_(defaults) {
    bridge_->setStartStopSyncEnabled(defaults_.boolValue(QString::fromLatin1(kStartStopDefaultsKey), false));
    connectionTimeout_.setSingleShot(true);
    connectionTimeout_.setTimerType(Qt::PreciseTimer);
    connectionTimeout_.setInterval(kConnectionTimeoutMs);
    QObject::connect(&connectionTimeout_, &QTimer::timeout, this, [this] {
        if (!state_.isConnected()) {
            bridge_->disable();
            state_ = TransportSyncConnectionState::failed(QString::fromUtf8(kNoPeerReason));
            if (presentationChangeHandler_) {
                presentationChangeHandler_();
            }
        }
    });
    // The guarded pointer makes a late notification harmless to a destroyed object; the state is
    // brought up to date first, so the presentation handler reads the new one.
    bridge_->setStateChangedHandler([self = QPointer<LinkTransportSync>(this)] {
        if (self == nullptr) {
            return;
        }
        self->handleLinkStateChange();
        if (self->presentationChangeHandler_) {
            // Called through a copy, since the handler may replace or clear the member while it is
            // running.
            auto handler = self->presentationChangeHandler_;
            handler();
        }
    });
}

LinkTransportSync::~LinkTransportSync() {
    connectionTimeout_.stop();
    bridge_->setStateChangedHandler(nullptr);
}

double LinkTransportSync::phase() const {
    if (!hasPeers()) {
        return 0.0;
    }
    return bridge_->captureAppSnapshot(now(), 0.0).phase;
}

void LinkTransportSync::setStartStopSyncEnabled(bool enabled) {
    bridge_->setStartStopSyncEnabled(enabled);
    defaults_.setValue(QString::fromLatin1(kStartStopDefaultsKey), enabled);
}

void LinkTransportSync::connect() {
    if (state_.isConnected()) {
        return;
    }
    // A second call while still connecting restarts the full 3000 ms wait.
    connectionTimeout_.stop();
    // Set before enabling: a peer reported during enable() moves the state on to connected, which
    // a later assignment here would overwrite.
    state_ = TransportSyncConnectionState::connecting();
    bridge_->enable();
    connectionTimeout_.start();
}

void LinkTransportSync::disconnect() {
    connectionTimeout_.stop();
    bridge_->disable();
    state_ = TransportSyncConnectionState::disabled();
    // The next connection must take a fresh baseline, or changes made in the meantime would be
    // compared with an outdated time.
    hasObservedInitialStartStopState_ = false;
}

std::optional<bridge::LinkSessionSnapshot> LinkTransportSync::captureSnapshot(std::uint64_t hostTime,
                                                                              double outputLatency) {
    if (!hasPeers()) {
        return std::nullopt;
    }
    return bridge_->captureSnapshot(hostTime, outputLatency);
}

TransportStartDecision LinkTransportSync::requestStart(std::uint64_t hostTime, double outputLatency) {
    if (!state_.isConnected()) {
        return {};
    }
    const bridge::LinkSessionSnapshot start = bridge_->requestStart(hostTime, outputLatency);
    // Remembering the time of our own start keeps its notification from being taken for a peer's.
    lastStartStopChangeHostTime_ = start.transportChangeHostTime;
    // The boundary is when the start is heard; rendering must begin one output latency earlier.
    const std::uint64_t latency = platform::HostClock::secondsToTicks(std::max(outputLatency, 0.0));
    // With a boundary at tick 10000 and a latency of 480 ticks, rendering starts at 9520. A
    // latency that reaches or exceeds the boundary would wrap the unsigned subtraction, so the
    // boundary is then used as it is.
    const std::uint64_t renderStart = latency < start.transportChangeHostTime
                                          ? start.transportChangeHostTime - latency
                                          : start.transportChangeHostTime;
    return {renderStart, start.beat, false};
}

void LinkTransportSync::requestStop(std::uint64_t hostTime) {
    if (!state_.isConnected()) {
        return;
    }
    bridge_->requestStop(hostTime);
    lastStartStopChangeHostTime_ = hostTime;
}

std::uint64_t LinkTransportSync::currentChangeHostTime() {
    return bridge_->captureAppSnapshot(now(), 0.0).transportChangeHostTime;
}

std::optional<bridge::LinkSessionSnapshot> LinkTransportSync::pollRemoteTransportEvent() {
    if (!pendingRemoteTransportEvent_) {
        return std::nullopt;
    }
    // Cleared before the comparison, so an event that turns out to be already known is dropped and
    // not examined at each poll. Several changes between two polls come out as one, the latest.
    pendingRemoteTransportEvent_ = false;
    const std::uint64_t change = currentChangeHostTime();
    if (change == lastStartStopChangeHostTime_) {
        return std::nullopt;
    }
    lastStartStopChangeHostTime_ = change;
    // Captured at the time of the change and not at the time of the poll, so the snapshot
    // describes the moment the peer started or stopped.
    return bridge_->captureAppSnapshot(change, 0.0);
}

void LinkTransportSync::handleLinkStateChange() {
    const bool wasConnected = state_.isConnected();
    const std::uint64_t peers = bridge_->peerCount();
    if (peers > 0 && bridge_->isEnabled()) {
        connectionTimeout_.stop();
        // The count is capped before the cast, so a huge value cannot turn negative.
        state_ = TransportSyncConnectionState::connected(
            static_cast<int>(std::min<std::uint64_t>(peers, INT32_MAX)));
    } else if (state_.isConnected()) {
        // Losing the last peer ends the connection and switches the bridge off; joining again
        // takes a new connect().
        bridge_->disable();
        state_ = TransportSyncConnectionState::disabled();
        hasObservedInitialStartStopState_ = false;
    }

    const std::uint64_t change = currentChangeHostTime();
    // The session's state on joining is the baseline, not an event. If the last change was at 5000
    // when the first peer appeared, nothing is reported; a peer's stop at 9000 then differs from
    // 5000 and becomes pending.
    if (!wasConnected && state_.isConnected()) {
        lastStartStopChangeHostTime_ = change;
        hasObservedInitialStartStopState_ = true;
        return;
    }
    // A change time of 0 is treated as no start or stop at all.
    if (bridge_->isStartStopSyncEnabled() && change != 0 && hasObservedInitialStartStopState_ &&
        change != lastStartStopChangeHostTime_) {
        pendingRemoteTransportEvent_ = true;
    }
}

}  // namespace velmo::playback
