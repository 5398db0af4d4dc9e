#pragma once

// An on/off switch in the palette: a 36 × 20 px capsule filled with the accent colour when on and the slider
// track colour when off, with a white knob at the matching end. A click or Space while focused flips it and
// announces toggled(), as Return does; the pointing hand shows over it while it is enabled, and the kit's
// focus ring while the keyboard has it.
//
// Thread: GUI.

#include <QAbstractButton>

namespace velmo::views::kit {
class FocusRing;
}

namespace velmo::shell {

class SettingsSwitch final : public QAbstractButton {
    Q_OBJECT

public:
    explicit SettingsSwitch(QWidget* parent = nullptr);

    QSize sizeHint() const override;
    // The knob's centre, in the switch's coordinates.
    QPointF knobCenter() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    views::kit::FocusRing* focusRing_;
};

}  // namespace velmo::shell
