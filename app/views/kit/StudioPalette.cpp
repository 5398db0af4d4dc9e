// Colour roles resolved at an opacity.

#include "views/kit/StudioPalette.h"

namespace velmo::views::kit {

QColor ColorRole::resolve(ColorScheme scheme, qreal opacity) const {
    auto color = resolve(scheme);
    color.setAlphaF(color.alphaF() * opacity);
    return color;
}

}  // namespace velmo::views::kit
