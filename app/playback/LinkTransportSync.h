#pragma once

// The transport synchronisation the application uses: Ableton Link through one bridge, plus a connection
// state with a time-out, the persisted start/stop-sync preference, start decisions as the host time at which
// rendering must begin, and peers' starts and stops reported once each after the session's state at
// connection time has been taken as the baseline.

#include <QObject>
#include <QTimer>

#include <memory>

#include "bridge/LinkBridge.h"
#include "platform/HostClock.h"
#include "platform/UserDefaults.h"
#include "playback/TransportSync.h"

namespace velmo::playback {

class LinkTransportSync final : public QObject, public TransportSync {
    Q_OBJECT

public:
    static constexpr int kConnectionTimeoutMs = 3000;
    static inline const char* const kStartStopDefaultsKey = "abletonLinkStartStopSyncEnabled";
    // Any Link-enabled application on the network can be the peer, and the desktop asks no permission for
    // the local network: the text names neither an application nor a setting.
    static inline const char* const kNoPeerReason =
        "No Link peer found. Turn on Link in another application on this network, then try again.";

    // `defaults` holds the start/stop-sync preference; the application passes its own preferences, the store
    // its settings screen uses, so the preference is one value wherever it is read or set.
    LinkTransportSync(platform::UserDefaults& defaults, double initialTempo, QObject* parent = nullptr);
    // For tests: a bridge of the caller's choosing.
    LinkTransportSync(platform::UserDefaults& defaults, std::unique_ptr<bridge::LinkBridge> bridge,
                      QObject* parent = nullptr);
    ~LinkTransportSync() override;

    TransportSyncConnectionState state() const override { return state_; }
    double tempo() const override { return bridge_->tempo(); }
    double phase() const override;
    bool startStopSyncEnabled() const override { return bridge_->isStartStopSyncEnabled(); }
    void setStartStopSyncEnabled(bool enabled) override;
    void connect() override;
    void disconnect() override;
    std::optional<bridge::LinkSessionSnapshot> captureSnapshot(std::uint64_t hostTime,
                                                               double outputLatency) override;
    TransportStartDecision requestStart(std::uint64_t hostTime, double outputLatency) override;
    void requestStop(std::uint64_t hostTime) override;
    std::optional<bridge::LinkSessionSnapshot> pollRemoteTransportEvent() override;
    void setPresentationChangeHandler(std::function<void()> handler) override {
        presentationChangeHandler_ = std::move(handler);
    }

    bridge::LinkBridge& bridge() { return *bridge_; }

private:
    void handleLinkStateChange();
    std::uint64_t currentChangeHostTime();
    bool hasPeers() const { return bridge_->isEnabled() && bridge_->peerCount() != 0; }

    std::unique_ptr<bridge::LinkBridge> bridge_;
    TransportSyncConnectionState state_ = TransportSyncConnectionState::disabled();
    QTimer connectionTimeout_;
    std::uint64_t lastStartStopChangeHostTime_ = 0;
    bool hasObservedInitialStartStopState_ = false;
    bool pendingRemoteTransportEvent_ = false;
    std::function<void()> presentationChangeHandler_;
    platform::UserDefaults& defaults_;
};

}  // namespace velmo::playback
