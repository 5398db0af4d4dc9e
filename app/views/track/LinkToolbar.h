#pragma once

// The Link menu: a button labelled with the "link" symbol and the connection state ("Link", "Link…",
// "Link 3", "Link unavailable") that opens a menu with "Connect to Link" or, while connected, "Disconnect
// Link"; the "Start/Stop Sync" switch; and after a failure its reason. Connecting and disconnecting go to the
// controller's transport synchronisation, followed at once by a presentation tick so the new state shows
// without waiting for the timer; the switch goes through the controller. The keyboard's focus shows as the
// kit's ring.
//
// Thread: GUI.

#include "playback/MixerController.h"
#include "views/kit/StudioMenu.h"

#include <QPointer>
#include <QToolButton>

namespace velmo::views::kit {
class FocusRing;
}

namespace velmo::views::track {

class LinkToolbar : public QToolButton {
    Q_OBJECT

public:
    explicit LinkToolbar(playback::MixerController& controller, QWidget* parent = nullptr);

    // The menu, rebuilt from the controller's published state each time it opens.
    kit::StudioMenu* linkMenu() const { return menu_; }
    void rebuildMenu();

    // The button's width with the label of `state`, whatever it shows now.
    int widthFor(const playback::TransportSyncConnectionState& state) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void showState();
    void toggleConnection();

    QPointer<playback::MixerController> controller_;
    kit::StudioMenu* menu_;
    kit::FocusRing* focusRing_;
};

}  // namespace velmo::views::track
