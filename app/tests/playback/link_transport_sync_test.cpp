/*
 * Drives a LinkTransportSync through a FakeLinkBridge, so that peers, session transport and start
 * boundary are set by hand. Each fixture test builds the object with make(), changes the fake's
 * fields, delivers the change with changed() or peerTransport(), and then reads the state or polls
 * for an event. The three-second time-out is not faked: its tests run in real time and have to
 * process Qt events themselves. A last test checks the answers of NoTransportSync, which needs no
 * bridge.
 */
#include "playback/LinkTransportSync.h"

#include "support/bridge/FakeLinkBridge.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <vector>

namespace velmo::playback {
namespace {

using velmo::test::FakeLinkBridge;

class LinkTransportSyncTest : public ::testing::Test {
protected:
    static QString key() { return QString::fromLatin1(LinkTransportSync::kStartStopDefaultsKey); }

    // The preference is stored before the object is built, so a test chooses the setting the
    // object starts with. The bridge moves into sync; fake only points at it, and is valid no
    // longer than that sync lives.
    LinkTransportSync& make(bool storedStartStopSync = false) {
        defaults.setValue(key(), storedStartStopSync);
        auto owned = std::make_unique<FakeLinkBridge>();
        fake = owned.get();
        sync = std::make_unique<LinkTransportSync>(defaults, std::move(owned));
        sync->setPresentationChangeHandler([this] { ++presentationChanges; });
        return *sync;
    }

    // The peers arrive after connect(), as a change seen while connecting. Setting the field alone
    // tells the object nothing until changed() is called.
    void connectWithPeers(std::uint64_t peers) {
        sync->connect();
        fake->peers = peers;
        fake->changed();
    }

    // Preferences of their own, so the tests never see or change the application's or each other's.
    QTemporaryDir directory;
    // Declared after directory, whose path it needs, and before sync, which is given it and so is
    // destroyed first.
    platform::UserDefaults defaults{directory.filePath("settings.ini"), QSettings::IniFormat};
    FakeLinkBridge* fake = nullptr;
    std::unique_ptr<LinkTransportSync> sync;
    int presentationChanges = 0;
};

TEST_F(LinkTransportSyncTest, ConnectionStatesFollowPeersAndDisconnects) {
    auto& link = make();
    EXPECT_EQ(link.state(), TransportSyncConnectionState::disabled());
    link.connect();
    EXPECT_EQ(link.state(), TransportSyncConnectionState::connecting());
    EXPECT_TRUE(fake->enabled);

    fake->peers = 2;
    fake->changed();
    EXPECT_EQ(link.state(), TransportSyncConnectionState::connected(2));
    EXPECT_NE(link.state(), TransportSyncConnectionState::connected(1));
    // Connecting and the peers' arrival together call the handler once.
    EXPECT_EQ(presentationChanges, 1);

    fake->peers = 0;  // the last peer leaves: not a failure, Link switches off
    fake->changed();
    EXPECT_EQ(link.state(), TransportSyncConnectionState::disabled());
    EXPECT_FALSE(fake->enabled);

    // The same object can connect again after it has switched itself off.
    connectWithPeers(1);
    link.disconnect();
    EXPECT_EQ(link.state(), TransportSyncConnectionState::disabled());
    EXPECT_FALSE(fake->enabled);
}

TEST_F(LinkTransportSyncTest, NoPeerWithinThreeSecondsFails) {
    auto& link = make();
    link.connect();
    QElapsedTimer clock;
    clock.start();
    // The time-out needs the event loop to run. The six-second cap makes a time-out that never
    // comes fail the test instead of hanging it.
    while (link.state().kind() == TransportSyncConnectionState::Kind::connecting && clock.elapsed() < 6000) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    // The 100 ms of slack allow for a timer firing slightly early and for the clock starting after
    // connect().
    EXPECT_GE(clock.elapsed(), 2900);
    EXPECT_EQ(
        link.state(),
        TransportSyncConnectionState::failed(
            "No Link peer found. Turn on Link in another application on this network, then try again."));
    EXPECT_FALSE(fake->enabled);
}

TEST_F(LinkTransportSyncTest, APeerInTimeCancelsTheTimeOut) {
    auto& link = make();
    connectWithPeers(1);
    QElapsedTimer clock;
    clock.start();
    // Runs past three seconds without leaving early, so a time-out still pending would fire and
    // change the state.
    while (clock.elapsed() < 3300) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    EXPECT_EQ(link.state(), TransportSyncConnectionState::connected(1));
}

TEST_F(LinkTransportSyncTest, RequestsAreLocalUntilConnected) {
    auto& link = make(true);
    // Start/stop sync is on here, so the missing connection alone keeps these requests local.
    EXPECT_EQ(link.requestStart(1000, 0.01), TransportStartDecision{});
    link.requestStop(1000);
    EXPECT_TRUE(fake->stops.empty());
    EXPECT_FALSE(link.captureSnapshot(1000, 0.0).has_value());
    EXPECT_EQ(link.phase(), 0.0);
}

TEST_F(LinkTransportSyncTest, StartDecisionBeginsRenderingOneLatencyBeforeTheBoundary) {
    auto& link = make(true);
    connectWithPeers(1);
    // Latency is in seconds and host time in nanoseconds: 0.005 s becomes the 5'000'000 taken off
    // the boundary.
    const auto decision = link.requestStart(1'000'000'000, 0.005);
    EXPECT_FALSE(decision.immediate);
    EXPECT_EQ(decision.hostTime, fake->startBoundary - 5'000'000);
    EXPECT_EQ(decision.beat, 8.0);
    // Our own start is not reported back as a peer's start.
    fake->changed();
    EXPECT_FALSE(link.pollRemoteTransportEvent().has_value());

    fake->startBoundary = 1000;  // a latency longer than the time left leaves the boundary as it is
    // Half a second is 500'000'000 ns; taking that off 1000 would go below zero.
    EXPECT_EQ(link.requestStart(0, 0.5).hostTime, 1000u);
}

TEST_F(LinkTransportSyncTest, PeersStartsAndStopsAreReportedOnceEachAfterTheBaseline) {
    auto& link = make(true);
    fake->session.isPlaying = true;  // a peer already playing when we connect is the baseline, not a start
    fake->session.transportChangeHostTime = 100;
    connectWithPeers(1);
    EXPECT_FALSE(link.pollRemoteTransportEvent().has_value());

    // The transport ends up playing, as it was at the baseline, but with change time 300 instead
    // of 100. Comparing isPlaying alone would miss this event.
    fake->peerTransport(false, 200);
    fake->peerTransport(true, 300);  // two changes before the poll: one event, for the latest
    const auto event = link.pollRemoteTransportEvent();
    ASSERT_TRUE(event.has_value());
    EXPECT_TRUE(event->isPlaying);
    EXPECT_EQ(event->beat, 300.0);  // taken at the change's host time
    EXPECT_FALSE(link.pollRemoteTransportEvent().has_value());

    link.requestStop(400);
    EXPECT_EQ(fake->stops, std::vector<std::uint64_t>{400});
    // This differs from the last reported event in both state and time, so only the memory of our
    // own request keeps it from being reported.
    fake->peerTransport(false, 400);  // our own stop comes back from the session: not a peer's
    EXPECT_FALSE(link.pollRemoteTransportEvent().has_value());
}

TEST_F(LinkTransportSyncTest, WithStartStopSyncOffChangesWaitUntilItIsSwitchedOn) {
    auto& link = make(false);
    connectWithPeers(1);
    fake->peerTransport(true, 500);
    EXPECT_FALSE(link.pollRemoteTransportEvent().has_value());
    link.setStartStopSyncEnabled(true);
    // The earlier poll, made while the setting was off, must not use the change up: it is still
    // due, with its time of 500.
    fake->changed();
    const auto event = link.pollRemoteTransportEvent();
    ASSERT_TRUE(event.has_value());
    EXPECT_EQ(event->transportChangeHostTime, 500u);
}

TEST_F(LinkTransportSyncTest, TheStartStopPreferenceIsStored) {
    auto& link = make(false);
    EXPECT_FALSE(link.startStopSyncEnabled());
    link.setStartStopSyncEnabled(true);
    // The key is spelled out here instead of taken from key(), so renaming it, which would lose
    // stored settings, fails the test.
    EXPECT_TRUE(defaults.boolValue(QStringLiteral("abletonLinkStartStopSyncEnabled"), false));
    sync.reset();
    auto& again = make(true);
    EXPECT_TRUE(again.startStopSyncEnabled());
}

TEST(NoTransportSync, AnswersAsIfNoSessionExisted) {
    NoTransportSync sync;
    EXPECT_EQ(sync.state(), TransportSyncConnectionState::disabled());
    EXPECT_EQ(sync.tempo(), 120.0);
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(sync.requestStart(123, 0.1), (TransportStartDecision{0, 0.0, true}));
    EXPECT_FALSE(sync.captureSnapshot(1, 0.0).has_value());
    EXPECT_FALSE(sync.pollRemoteTransportEvent().has_value());
    sync.setStartStopSyncEnabled(true);
    EXPECT_TRUE(sync.startStopSyncEnabled());
}

}  // namespace
}  // namespace velmo::playback
