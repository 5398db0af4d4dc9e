#pragma once

// A transport synchronisation the test scripts, with no network and no Link: its connection state, tempo and
// phase are what the test sets; connect() and disconnect() are counted and move to the states scripted for
// them; a start follows the scripted decision, stops are recorded, and the render thread's snapshot is the
// scripted one. Starts disabled, at 120 BPM, as the stand-alone transport does.
//
// Threads: the test sets the fields while no block renders (the manual output renders on the test's thread).

#include <cstdint>
#include <optional>
#include <vector>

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
    playback::TransportStartDecision decision{};
    std::vector<std::uint64_t> stops;
    std::optional<bridge::LinkSessionSnapshot> snapshot;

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
        return snapshot;
    }
    playback::TransportStartDecision requestStart(std::uint64_t, double) override { return decision; }
    void requestStop(std::uint64_t hostTime) override { stops.push_back(hostTime); }
    std::optional<bridge::LinkSessionSnapshot> pollRemoteTransportEvent() override { return std::nullopt; }
    void setPresentationChangeHandler(std::function<void()>) override {}
};

}  // namespace velmo::test
