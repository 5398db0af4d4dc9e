#pragma once

// The only code that touches Ableton Link. It owns one Link session, turns Link's callbacks into cached
// atomics plus one notification delivered on the main thread, and does all Link arithmetic at a quantum of 4
// beats.
//
// Threads: Link calls back on its own threads. A callback only stores atomics and, unless a notification is
// already pending, writes to an eventfd that the main thread watches; the main thread reads the eventfd,
// clears the pending flag and then reads the atomics. Nothing is allocated on Link's side and no Qt event
// crosses the threads, so the hand-off is a plain system-call pair that every race checker can see (Qt's own
// queue locks are invisible to ThreadSanitizer).

#include <QObject>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "bridge/LinkBridge.h"

namespace ableton {
class Link;
}

class QSocketNotifier;

namespace velmo::bridge {

class AbletonLinkBridge final : public QObject, public LinkBridge {
    Q_OBJECT

public:
    static constexpr double kQuantum = 4.0;

    // Creates the session at that tempo without enabling it: no socket is opened until enable(). Throws
    // std::system_error when the process has no file descriptor left for the main thread's wake-up.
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
    // Thread: Link's. Wakes the main thread once for any number of changes until it has taken them.
    void notifyStateChanged();
    // Thread: main.
    void deliverStateChanged();

    std::atomic<std::uint64_t> peerCount_{0};
    std::atomic<double> tempo_;
    std::atomic<bool> enabled_{false};
    std::atomic<bool> notificationPending_{false};
    std::function<void()> stateChangedHandler_;
    // An eventfd: written on Link's threads, read on the main thread.
    int wakeDescriptor_ = -1;
    std::unique_ptr<QSocketNotifier> wakeNotifier_;
    // Last: destroyed first, which stops Link's threads before the members its callbacks touch go away.
    std::unique_ptr<ableton::Link> link_;
};

}  // namespace velmo::bridge
