// The toolkit palette in the studio's colours.

#include "views/standard/StandardControlsPalette.h"

#include "views/kit/ColorSchemeFollower.h"
#include "views/kit/StudioPalette.h"

#include <QPalette>
#include <QWidget>

namespace velmo::views::standard {

using kit::StudioPalette;

// The callback keeps the bare page pointer, so it may run only while the page exists.
void useStandardControlsPalette(QWidget* page) {
    kit::followColorScheme(page, [page](platform::ColorScheme scheme) {
        // Work starts from a copy of the page's present palette, so roles not named here keep
        // their colours.
        QPalette palette = page->palette();
        const auto ink = StudioPalette::ink.resolve(scheme);
        // Without a colour group, setColor writes the active, inactive and disabled groups
        // together. The disabled overrides must therefore come after these calls, or they would be
        // overwritten.
        palette.setColor(QPalette::Window, StudioPalette::background.resolve(scheme));
        palette.setColor(QPalette::WindowText, ink);
        palette.setColor(QPalette::Base, StudioPalette::card.resolve(scheme));
        palette.setColor(QPalette::AlternateBase, StudioPalette::surface.resolve(scheme));
        palette.setColor(QPalette::Text, ink);
        palette.setColor(QPalette::Button, StudioPalette::surface.resolve(scheme));
        palette.setColor(QPalette::ButtonText, ink);
        palette.setColor(QPalette::Highlight, StudioPalette::accent.resolve(scheme));
        palette.setColor(QPalette::HighlightedText, Qt::white);
        palette.setColor(QPalette::PlaceholderText, StudioPalette::secondaryInk.resolve(scheme));
        palette.setColor(QPalette::Mid, StudioPalette::sliderTrack.resolve(scheme));
        // Disabled text fades well below the secondary ink, so a disabled control never reads as usable.
        const auto disabled = StudioPalette::secondaryInk.resolve(scheme, 0.5);
        for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
            palette.setColor(QPalette::Disabled, role, disabled);
        // Setting the finished copy in one call hands the child widgets a complete palette rather
        // than one change per role.
        page->setPalette(palette);
    });
}

}  // namespace velmo::views::standard
