#pragma once

// The studio's on/off toggle: the kit's on/off box with its label in Space Grotesk Regular 12. The owner
// shows its value with setChecked() and reacts to switched(), which only the user's click or key sends.
//
// Thread: GUI.

#include "views/kit/StudioCheckBox.h"

namespace velmo::views::studio {

class StudioToggle final : public kit::StudioCheckBox {
    Q_OBJECT

public:
    explicit StudioToggle(const QString& label, QWidget* parent = nullptr);

signals:
    // The user switched the toggle.
    void switched(bool on);
};

}  // namespace velmo::views::studio
