// The studio's checkbox toggle.

#include "views/studio/StudioToggle.h"

#include "views/kit/ColorSchemeFollower.h"
#include "views/kit/StudioFonts.h"
#include "views/kit/StudioPalette.h"

namespace velmo::views::studio {

using kit::StudioPalette;

StudioToggle::StudioToggle(const QString& label, QWidget* parent) : QCheckBox(label, parent) {
    setFont(kit::studioFont(kit::StudioFace::regular, 12));
    kit::followColorScheme(this, [this](platform::ColorScheme scheme) {
        QPalette colors = palette();
        colors.setColor(QPalette::WindowText, StudioPalette::primaryText.resolve(scheme));
        colors.setColor(QPalette::Base, StudioPalette::surface.resolve(scheme));
        // The checkbox style outlines its box in a darkened window colour: from the surface that edge is
        // visible on a light card, but on a dark one it would sink into the card, so the dark scheme takes
        // the box's edge from the secondary text colour instead.
        colors.setColor(QPalette::Window, scheme == platform::ColorScheme::dark
                                              ? StudioPalette::secondaryText.resolve(scheme)
                                              : StudioPalette::surface.resolve(scheme));
        colors.setColor(QPalette::Text, StudioPalette::primaryText.resolve(scheme));
        colors.setColor(QPalette::Highlight, StudioPalette::accent.resolve(scheme));
        // A disabled toggle keeps its label readable in the secondary text colour.
        colors.setColor(QPalette::Disabled, QPalette::WindowText,
                        StudioPalette::secondaryText.resolve(scheme));
        colors.setColor(QPalette::Disabled, QPalette::Text, StudioPalette::secondaryText.resolve(scheme));
        setPalette(colors);
    });
    // clicked() comes from the user only (mouse or keyboard), never from setChecked().
    connect(this, &QCheckBox::clicked, this, &StudioToggle::switched);
}

}  // namespace velmo::views::studio
