// The studio's on/off toggle.

#include "views/studio/StudioToggle.h"

namespace velmo::views::studio {

StudioToggle::StudioToggle(const QString& label, QWidget* parent) : kit::StudioCheckBox(label, parent) {
    // clicked() comes from the user only (mouse or keyboard), never from setChecked().
    connect(this, &QAbstractButton::clicked, this, &StudioToggle::switched);
}

}  // namespace velmo::views::studio
