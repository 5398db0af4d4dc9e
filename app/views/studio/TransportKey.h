#pragma once

// Space plays and stops the transport, as in every music program, from anywhere in the mixer screen's window
// while that screen shows: a focused button, slider or menu trigger passes it on to the transport (Return
// acts on those), a text field keeps it and types a space, and an open menu, popover or sheet keeps it for
// its own controls.
//
// Thread: GUI.

#include <QObject>

class QWidget;

namespace velmo::playback {
class MixerController;
}

namespace velmo::views::studio {

class TransportKey final : public QObject {
    Q_OBJECT

public:
    // Listens while `screen` is shown; `screen` owns this object.
    TransportKey(QWidget* screen, playback::MixerController& controller);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool appliesTo(QObject* watched) const;

    QWidget* screen_;
    playback::MixerController& controller_;
};

}  // namespace velmo::views::studio
