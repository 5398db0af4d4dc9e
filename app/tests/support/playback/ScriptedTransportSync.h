#pragma once

// A transport synchronisation whose connection state the test sets: connect() and disconnect() are counted
// and move to the state scripted for them, and the tempo and phase are whatever the test says. No network, no
// Link.

#include "playback/TransportSync.h"

namespace velmo::test {

class ScriptedTransportSync final : public playback::TransportSync {
public:
    using State = playback::TransportSyncConnectionState;

    State current = State::disabled();
    State afterConnect = State::connecting();
    State afterDisconnect = State::disabled();
    double linkTempo = 120.0;
    double linkPhase = 0.0;
    bool startStopSync = false;
    int connects = 0;
    int disconnects = 0;

    State state() const override { return current; }
    double tempo() const override { return linkTempo; }
    double phase() const override { return linkPhase; }
    bool startStopSyncEnabled() const override { return startStopSync; }
    void setStartStopSyncEnabled(bool enabled) override { startStopSync = enabled; }
    void connect() override {
        ++connects;
        current = afterConnect;
    }
    void disconnect() override {
        ++disconnects;
        current = afterDisconnect;
    }
    std::optional<bridge::LinkSessionSnapshot> captureSnapshot(std::uint64_t, double) override {
        return std::nullopt;
    }
    playback::TransportStartDecision requestStart(std::uint64_t, double) override { return {}; }
    void requestStop(std::uint64_t) override {}
    std::optional<bridge::LinkSessionSnapshot> pollRemoteTransportEvent() override { return std::nullopt; }
    void setPresentationChangeHandler(std::function<void()>) override {}
};

}  // namespace velmo::test
