#pragma once

// What the Link transport synchronisation needs of a Link session: implemented by AbletonLinkBridge, and by a
// scripted fake in tests, so the connection rules can be checked without opening a network socket.

#include <cstdint>
#include <functional>

#include "playback/TransportSync.h"

namespace velmo::bridge {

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
    virtual playback::LinkSessionSnapshot captureSnapshot(std::uint64_t hostTime, double outputLatency) = 0;
    virtual playback::LinkSessionSnapshot captureAppSnapshot(std::uint64_t hostTime,
                                                             double outputLatency) = 0;
    virtual playback::LinkSessionSnapshot requestStart(std::uint64_t hostTime, double outputLatency) = 0;
    virtual void requestStop(std::uint64_t hostTime) = 0;
};

}  // namespace velmo::bridge
