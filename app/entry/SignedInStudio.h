#pragma once

// What a signed-in user works in: the generation client authorised by the user's session token, Link
// transport synchronisation at 120 BPM, the mixer controller with its audio host, the mixer area and the
// account bar at the top. Built once per sign-in by the sign-in gate and deleted when the user leaves. The
// members are declared so that the controller (and with it the audio host) goes before the transport
// synchronisation it plays to. The Link start/stop preference lives in the application's preferences, the
// same store the settings screen writes, so it survives sign-outs and restarts.
//
// Thread: GUI.

#include "auth/AuthClient.h"

#include <QWidget>

#include <memory>

namespace velmo::gateway {
class GatewayGenerationClient;
}
namespace velmo::playback {
class LinkTransportSync;
}
namespace velmo::views::account {
class AccountBar;
}
namespace velmo::views::standard {
class MixerView;
}

namespace velmo::entry {

class SignedInStudio : public QWidget {
    Q_OBJECT

public:
    static constexpr double initialTempo = 120;

    explicit SignedInStudio(auth::AuthClient* client, QWidget* parent = nullptr);
    ~SignedInStudio() override;

    views::account::AccountBar* accountBar() const { return accountBar_; }
    views::standard::MixerView* mixerView() const { return mixerView_.get(); }

private:
    std::shared_ptr<gateway::GatewayGenerationClient> client_;
    std::unique_ptr<playback::LinkTransportSync> transportSync_;
    // After the transport synchronisation, so it is destroyed first; the view owns the controller.
    std::unique_ptr<views::standard::MixerView> mixerView_;
    views::account::AccountBar* accountBar_;
};

}  // namespace velmo::entry
