#pragma once

// The seam between the playback core and a tempo, beat and start/stop session shared with other applications:
// the audio host, the controller and the Link controls work the same whether or not a shared session exists.
// Host times are host clock ticks (see platform/HostClock.h); latencies are seconds.

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

#include "bridge/LinkBridge.h"

namespace velmo::playback {

class TransportSyncConnectionState {
public:
    enum class Kind { connected, failed, disabled, connecting };

    static TransportSyncConnectionState connected(int peerCount) { return {Kind::connected, peerCount, {}}; }
    static TransportSyncConnectionState failed(QString reason) {
        return {Kind::failed, 0, std::move(reason)};
    }
    static TransportSyncConnectionState disabled() { return {Kind::disabled, 0, {}}; }
    static TransportSyncConnectionState connecting() { return {Kind::connecting, 0, {}}; }

    Kind kind() const { return kind_; }
    bool isConnected() const { return kind_ == Kind::connected; }
    int peerCount() const { return peerCount_; }
    const QString& reason() const { return reason_; }

    bool operator==(const TransportSyncConnectionState& other) const {
        return kind_ == other.kind_ && peerCount_ == other.peerCount_ && reason_ == other.reason_;
    }
    bool operator!=(const TransportSyncConnectionState& other) const { return !(*this == other); }

private:
    TransportSyncConnectionState(Kind kind, int peerCount, QString reason)
        : kind_(kind), peerCount_(peerCount), reason_(std::move(reason)) {}

    Kind kind_;
    int peerCount_;
    QString reason_;
};

enum class TransportPlaybackState { stopped, waitingForQuantum, playing };

// When the flag is set the caller starts at once and the other two values mean nothing.
struct TransportStartDecision {
    std::uint64_t hostTime = 0;
    double beat = 0.0;
    bool immediate = true;

    bool operator==(const TransportStartDecision&) const = default;
};

class TransportSync {
public:
    virtual ~TransportSync() = default;

    // Thread: main, unless noted.
    virtual TransportSyncConnectionState state() const = 0;
    virtual double tempo() const = 0;
    virtual double phase() const = 0;
    virtual bool startStopSyncEnabled() const = 0;
    virtual void setStartStopSyncEnabled(bool enabled) = 0;
    virtual void connect() = 0;
    virtual void disconnect() = 0;
    // Thread: render only. Real-time safe: no lock, no allocation, no call into the main thread.
    virtual std::optional<bridge::LinkSessionSnapshot> captureSnapshot(std::uint64_t hostTime,
                                                                       double outputLatency) = 0;
    virtual TransportStartDecision requestStart(std::uint64_t hostTime, double outputLatency) = 0;
    virtual void requestStop(std::uint64_t hostTime) = 0;
    // A peer's start or stop not reported before, once per change.
    virtual std::optional<bridge::LinkSessionSnapshot> pollRemoteTransportEvent() = 0;
    // Called on the main thread after every change of the shared session.
    virtual void setPresentationChangeHandler(std::function<void()> handler) = 0;
};

// The stand-alone transport: answers as if no shared session existed.
class NoTransportSync final : public TransportSync {
public:
    TransportSyncConnectionState state() const override { return TransportSyncConnectionState::disabled(); }
    double tempo() const override { return 120.0; }
    double phase() const override { return 0.0; }
    bool startStopSyncEnabled() const override { return startStopSyncEnabled_; }
    void setStartStopSyncEnabled(bool enabled) override { startStopSyncEnabled_ = enabled; }
    void connect() override {}
    void disconnect() override {}
    std::optional<bridge::LinkSessionSnapshot> captureSnapshot(std::uint64_t, double) override {
        return std::nullopt;
    }
    TransportStartDecision requestStart(std::uint64_t, double) override { return {}; }
    void requestStop(std::uint64_t) override {}
    std::optional<bridge::LinkSessionSnapshot> pollRemoteTransportEvent() override { return std::nullopt; }
    void setPresentationChangeHandler(std::function<void()>) override {}

private:
    bool startStopSyncEnabled_ = false;
};

}  // namespace velmo::playback
