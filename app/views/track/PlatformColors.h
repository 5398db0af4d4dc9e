#pragma once

// The desktop's semantic colours that the standard (non-studio) look of the track views names: label
// colours, the faint control fill, the accent and the signal colours of the Link state. Each is a light and a
// dark value like the studio palette's roles, resolved for the scheme a view draws in.
//
// Thread: any (the values are constants).

#include "views/kit/StudioPalette.h"

namespace velmo::views::track {

struct PlatformColors {
    using Role = kit::ColorRole;

    static constexpr Role primaryLabel{QColor(0, 0, 0, 217), QColor(255, 255, 255, 217)};
    static constexpr Role secondaryLabel{QColor(0, 0, 0, 128), QColor(255, 255, 255, 140)};
    // The faintest fill of a control's background (a waveform's trough, the Link phase bar's track).
    static constexpr Role quaternaryFill{QColor(0, 0, 0, 13), QColor(255, 255, 255, 20)};
    static constexpr Role accent{QColor(0, 122, 255), QColor(10, 132, 255)};
    static constexpr Role green{QColor(40, 205, 65), QColor(50, 215, 75)};
    static constexpr Role red{QColor(255, 59, 48), QColor(255, 69, 58)};
    static constexpr Role orange{QColor(255, 149, 0), QColor(255, 159, 10)};
    static constexpr Role yellow{QColor(255, 204, 0), QColor(255, 214, 10)};
};

}  // namespace velmo::views::track
