#pragma once

// The only code that touches Ableton Link. It owns one Link session, turns Link's callbacks into cached
// atomics plus one notification delivered on the main thread, and does all Link arithmetic at a quantum of 4
// beats.

#include <QObject>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "bridge/LinkBridge.h"

namespace ableton {
class Link;
}

namespace velmo::bridge {

class AbletonLinkBridge final : public QObject, public LinkBridge {
    Q_OBJECT

public:
    static constexpr double kQuantum = 4.0;

    // Creates the session at that tempo without enabling it: no socket is opened until enable().
    explicit AbletonLinkBridge(double initialTempo, QObject* parent = nullptr);
    ~AbletonLinkBridge() override;

    // Thread: main.
    void enable() override;
    void disable() override;
    bool isStartStopSyncEnabled() const override;
    void setStartStopSyncEnabled(bool enabled) override;
    void setStateChangedHandler(std::function<void()> handler) override {
        stateChangedHandler_ = std::move(handler);
    }
    const std::function<void()>& stateChangedHandler() const { return stateChangedHandler_; }

    // Thread: any. Cached values, updated by Link's callbacks (and the tempo by every capture).
    bool isEnabled() const override { return enabled_.load(std::memory_order_relaxed); }
    std::uint64_t peerCount() const override { return peerCount_.load(std::memory_order_relaxed); }
    double tempo() const override { return tempo_.load(std::memory_order_relaxed); }

    // Thread: render only. Real-time safe: Link's audio-side capture, no lock, no allocation.
    LinkSessionSnapshot captureSnapshot(std::uint64_t hostTime, double outputLatency) override;
    // Thread: any but render.
    LinkSessionSnapshot captureAppSnapshot(std::uint64_t hostTime, double outputLatency) override;
    // Thread: main. Picks the first four-beat boundary after the moment being prepared; shares the start with
    // the peers only while start/stop sync is on.
    LinkSessionSnapshot requestStart(std::uint64_t hostTime, double outputLatency) override;
    void requestStop(std::uint64_t hostTime) override;

    // Host clock ticks (ns) and Link's microseconds.
    static std::int64_t hostTimeToMicros(std::uint64_t hostTime);
    static std::uint64_t microsToHostTime(std::int64_t micros);
    // The moment the audio being prepared for hostTime will be heard; a negative or unknown latency counts as
    // 0.
    static std::int64_t outputTimeMicros(std::uint64_t hostTime, double outputLatency);
    // The first multiple of the quantum strictly after beat.
    static double nextQuantumBoundary(double beat);

private:
    void notifyStateChanged();

    std::atomic<std::uint64_t> peerCount_{0};
    std::atomic<double> tempo_;
    std::atomic<bool> enabled_{false};
    std::function<void()> stateChangedHandler_;
    // Last: destroyed first, which stops Link's threads before the members its callbacks touch go away.
    std::unique_ptr<ableton::Link> link_;
};

}  // namespace velmo::bridge
