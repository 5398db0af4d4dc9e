#pragma once

// A Link bridge without a network, for the transport synchronisation's tests.

#include <functional>
#include <vector>

#include "bridge/LinkBridge.h"

namespace velmo::test {

// A Link session scripted by the test: peers, flags and the session's start/stop time are set directly, and
// `changed()` delivers a state-change notification as the real bridge does on the main thread.
class FakeLinkBridge final : public bridge::LinkBridge {
public:
    void enable() override { enabled = true; }
    void disable() override { enabled = false; }
    bool isEnabled() const override { return enabled; }
    bool isStartStopSyncEnabled() const override { return startStopSync; }
    void setStartStopSyncEnabled(bool value) override { startStopSync = value; }
    std::uint64_t peerCount() const override { return peers; }
    double tempo() const override { return session.tempo; }
    void setStateChangedHandler(std::function<void()> value) override { handler = std::move(value); }
    bridge::LinkSessionSnapshot captureSnapshot(std::uint64_t, double) override { return session; }
    bridge::LinkSessionSnapshot captureAppSnapshot(std::uint64_t hostTime, double) override {
        auto snapshot = session;
        snapshot.beat = static_cast<double>(hostTime);  // lets a test see at which time it was taken
        return snapshot;
    }
    bridge::LinkSessionSnapshot requestStart(std::uint64_t, double) override {
        if (startStopSync) {
            session.isPlaying = true;
            session.transportChangeHostTime = startBoundary;
        }
        auto snapshot = session;
        snapshot.beat = 8.0;
        snapshot.transportChangeHostTime = startBoundary;
        return snapshot;
    }
    void requestStop(std::uint64_t hostTime) override { stops.push_back(hostTime); }

    void changed() {
        if (handler) {
            handler();
        }
    }
    // A peer starts or stops the session at a host time.
    void peerTransport(bool playing, std::uint64_t at) {
        session.isPlaying = playing;
        session.transportChangeHostTime = at;
        changed();
    }

    bool enabled = false;
    bool startStopSync = false;
    std::uint64_t peers = 0;
    std::uint64_t startBoundary = 5'000'000'000;
    bridge::LinkSessionSnapshot session{};
    std::vector<std::uint64_t> stops;
    std::function<void()> handler;
};

}  // namespace velmo::test
