// Link against a real peer: a second Link session in the same process, inside a private network namespace
// with nothing but loopback (see network_isolation.h). Every wait is bounded.

#include <gtest/gtest.h>
#include <ableton/Link.hpp>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <chrono>
#include <cmath>
#include <thread>

#include "bridge/AbletonLinkBridge.h"
#include "link/network_isolation.h"
#include "platform/HostClock.h"
#include "playback/LinkTransportSync.h"

namespace velmo::playback {
namespace {

using std::chrono::microseconds;

template <typename Condition>
bool waitFor(Condition condition, int timeoutMs = 8000) {
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > timeoutMs) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

std::uint64_t now() {
    return platform::SystemHostClock::shared().now();
}

class LinkPeer : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(test::safeToEnableLink())
            << "refusing to enable Link outside a private loopback-only network namespace; run through "
               "tools/netns-run.sh";
    }

    // Connects our side and a peer, and waits until both see each other.
    void connectToPeer(bool startStopSync) {
        sync = std::make_unique<LinkTransportSync>(defaults, 120.0);
        sync->setStartStopSyncEnabled(startStopSync);
        peer.enableStartStopSync(startStopSync);
        peer.enable(true);
        sync->connect();
        ASSERT_TRUE(waitFor([&] { return sync->state().isConnected(); }));
    }

    // Preferences of their own, so the tests never change the application's or each other's.
    QTemporaryDir directory;
    platform::UserDefaults defaults{directory.filePath("settings.ini"), QSettings::IniFormat};
    ableton::Link peer{120.0};
    std::unique_ptr<LinkTransportSync> sync;
};

TEST_F(LinkPeer, TempoFollowsThePeer) {
    connectToPeer(false);
    auto state = peer.captureAppSessionState();
    state.setTempo(133.0, peer.clock().micros());
    peer.commitAppSessionState(state);
    ASSERT_TRUE(waitFor([&] { return std::abs(sync->tempo() - 133.0) < 1e-3; }));
    const auto snapshot = sync->captureSnapshot(now(), 0.0);
    ASSERT_TRUE(snapshot.has_value());
    EXPECT_NEAR(snapshot->tempo, 133.0, 1e-3);  // Link keeps tempo as microseconds per beat
    EXPECT_GE(snapshot->peerCount, 1u);
    EXPECT_GE(snapshot->phase, 0.0);
    EXPECT_LT(snapshot->phase, 4.0);
}

TEST_F(LinkPeer, AStartWithStartStopSyncStartsThePeerOnTheNextBoundary) {
    connectToPeer(true);
    const auto decision = sync->requestStart(now(), 0.0);
    ASSERT_FALSE(decision.immediate);
    ASSERT_TRUE(waitFor([&] { return peer.captureAppSessionState().isPlaying(); }));
    const auto state = peer.captureAppSessionState();
    const auto startMicros = static_cast<std::int64_t>(decision.hostTime / 1000);
    // Peers agree on time through their clock-offset estimate: a few microseconds apart.
    EXPECT_NEAR(static_cast<double>(state.timeForIsPlaying().count()), static_cast<double>(startMicros),
                500.0);
    const double beat = state.beatAtTime(state.timeForIsPlaying(), 4.0);
    EXPECT_NEAR(std::fmod(beat + 4.0, 4.0), 0.0, 1e-3);
    EXPECT_NEAR(beat, decision.beat, 1e-3);
    // Our own start is not reported back as a peer's start.
    QCoreApplication::processEvents();
    EXPECT_FALSE(sync->pollRemoteTransportEvent().has_value());
}

TEST_F(LinkPeer, APeersStartAndStopAreReportedExactlyOnceEach) {
    connectToPeer(true);
    for (const bool playing : {true, false}) {
        auto state = peer.captureAppSessionState();
        state.setIsPlaying(playing, peer.clock().micros());
        peer.commitAppSessionState(state);
        std::optional<bridge::LinkSessionSnapshot> event;
        ASSERT_TRUE(waitFor([&] {
            event = sync->pollRemoteTransportEvent();
            return event.has_value();
        }));
        EXPECT_EQ(event->isPlaying, playing);
        waitFor([] { return false; }, 300);
        EXPECT_FALSE(sync->pollRemoteTransportEvent().has_value());
    }
}

TEST_F(LinkPeer, DestroyingTheBridgeWithCallbacksInFlightIsClean) {
    peer.enable(true);
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        auto bridge = std::make_unique<bridge::AbletonLinkBridge>(120.0);
        int notifications = 0;
        bridge->setStateChangedHandler([&] { ++notifications; });
        bridge->enable();
        ASSERT_TRUE(waitFor([&] { return bridge->peerCount() > 0; }, 5000))
            << "the bridge never saw the peer";
        // Callbacks flow: the peer's first tempo reaches the bridge and its handler.
        const double firstTempo = 100.0 + round;
        auto state = peer.captureAppSessionState();
        state.setTempo(firstTempo, peer.clock().micros());
        peer.commitAppSessionState(state);
        ASSERT_TRUE(waitFor([&] {
            return std::abs(bridge->tempo() - firstTempo) < 1e-3 && notifications > 0;
        })) << "the peer's tempo never reached the bridge";
        for (int i = 1; i < 20; ++i) {
            state = peer.captureAppSessionState();
            state.setTempo(firstTempo + i, peer.clock().micros());
            peer.commitAppSessionState(state);
        }
        const int delivered = notifications;
        bridge.reset();  // with tempo callbacks and queued notifications still on their way
        QCoreApplication::processEvents();
        EXPECT_EQ(notifications, delivered) << "a notification reached the handler of a destroyed bridge";
        // The bridge left the session: the peer is alone again.
        EXPECT_TRUE(waitFor([&] { return peer.numPeers() == 0; }))
            << "the peer still counts the destroyed bridge";
    }
}

}  // namespace
}  // namespace velmo::playback
