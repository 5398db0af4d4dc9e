#pragma once

// The studio's on/off toggle: the platform's checkbox with its label in Space Grotesk Regular 12 and the
// primary text colour of the current scheme. The owner shows its value with setChecked() and reacts to
// switched(), which only the user's click or key sends.
//
// Thread: GUI.

#include <QCheckBox>

namespace velmo::views::studio {

class StudioToggle final : public QCheckBox {
    Q_OBJECT

public:
    explicit StudioToggle(const QString& label, QWidget* parent = nullptr);

signals:
    // The user switched the toggle.
    void switched(bool on);
};

}  // namespace velmo::views::studio
