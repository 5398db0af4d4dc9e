#pragma once

// The studio's colour roles: each a light and a dark sRGB value, resolved for the colour scheme a view draws
// in. Every screen takes its colours from here and nothing writes them. Some screens name two roles
// differently (ink for primary text, secondary ink for secondary text): those names are references to the
// same roles.
//
// Thread: any (the values are constants).

#include "platform/Appearance.h"

#include <QColor>

namespace velmo::views::kit {

using platform::ColorScheme;

struct ColorRole {
    QColor light;
    QColor dark;

    QColor resolve(ColorScheme scheme) const { return scheme == ColorScheme::dark ? dark : light; }
    // Resolved for the application's current scheme. Thread: GUI.
    QColor current() const { return resolve(platform::Appearance::current().colorScheme()); }
    // The role's colour at a lowered opacity, for fills of pressed or selected states.
    QColor resolve(ColorScheme scheme, qreal opacity) const;
};

struct StudioPalette {
    // The background of the studio shell and of the library, render and settings screens.
    static constexpr ColorRole background{QColor(243, 238, 231), QColor(13, 12, 11)};
    // Fills of controls and floating panels.
    static constexpr ColorRole surface{QColor(251, 248, 243), QColor(20, 18, 16)};
    // The fill of cards and rows.
    static constexpr ColorRole card{QColor(255, 255, 255), QColor(26, 24, 23)};
    // Hairline strokes around buttons, menus, fields and cards.
    static constexpr ColorRole border{QColor(216, 207, 194), QColor(255, 255, 255, 20)};
    static constexpr ColorRole primaryText{QColor(36, 31, 26), QColor(236, 234, 231)};
    static constexpr ColorRole secondaryText{QColor(111, 102, 93), QColor(133, 127, 120)};
    static constexpr ColorRole accent{QColor(58, 100, 196), QColor(78, 123, 219)};
    // The unfilled bar of the flat slider.
    static constexpr ColorRole sliderTrack{QColor(216, 207, 194), QColor(53, 50, 47)};
    // The veil over a window behind its modal sheet: black at 22 % in light, 45 % in dark, where the page's
    // own darks need more to read as set back.
    static constexpr ColorRole scrim{QColor(0, 0, 0, 56), QColor(0, 0, 0, 115)};

    static constexpr const ColorRole& ink = primaryText;
    static constexpr const ColorRole& secondaryInk = secondaryText;
};

// The colour scheme kit views draw in now. Thread: GUI.
inline ColorScheme currentScheme() {
    return platform::Appearance::current().colorScheme();
}

}  // namespace velmo::views::kit
