#pragma once

// What the Link transport synchronisation needs of a Link session: implemented by AbletonLinkBridge, and by a
// scripted fake in tests, so the connection rules can be checked without opening a network socket.

#include <cstdint>
#include <functional>

namespace velmo::bridge {

// One reading of the shared Link session, as the render block sees it.
struct LinkSessionSnapshot {
    double tempo = 120.0;
    double beat = 0.0;   // on the shared timeline, quantum 4
    double phase = 0.0;  // 0 <= phase < 4
    std::uint64_t peerCount = 0;
    bool isPlaying = false;
    std::uint64_t transportChangeHostTime = 0;  // 0 before any change

    bool operator==(const LinkSessionSnapshot&) const = default;
};

class LinkBridge {
public:
    virtual ~LinkBridge() = default;

    virtual void enable() = 0;
    virtual void disable() = 0;
    virtual bool isEnabled() const = 0;
    virtual bool isStartStopSyncEnabled() const = 0;
    virtual void setStartStopSyncEnabled(bool enabled) = 0;
    virtual std::uint64_t peerCount() const = 0;
    virtual double tempo() const = 0;
    // Delivered on the main thread after each Link change (peers, tempo, start/stop).
    virtual void setStateChangedHandler(std::function<void()> handler) = 0;

    // Thread: render only; real-time safe.
    virtual LinkSessionSnapshot captureSnapshot(std::uint64_t hostTime, double outputLatency) = 0;
    virtual LinkSessionSnapshot captureAppSnapshot(std::uint64_t hostTime, double outputLatency) = 0;
    virtual LinkSessionSnapshot requestStart(std::uint64_t hostTime, double outputLatency) = 0;
    virtual void requestStop(std::uint64_t hostTime) = 0;
};

}  // namespace velmo::bridge
