// The palette's thin scroll bars.

#include "views/kit/StudioScrollBars.h"

#include "views/kit/ColorSchemeFollower.h"
#include "views/kit/StudioPalette.h"

#include <QAbstractScrollArea>
#include <QScrollBar>

namespace velmo::views::kit {

// Builds a style sheet from the palette and sets it on the area's vertical scroll bar. The work
// sits in a callback that receives the scheme, so the handle colour is resolved afresh on each
// call.
void useStudioScrollBars(QAbstractScrollArea* area) {
    followColorScheme(area, [area](platform::ColorScheme scheme) {
        const auto handle = StudioPalette::secondaryText.resolve(scheme, 0.45);
        // HexArgb keeps the lowered opacity in the colour's name: the light scheme gives
        // #736f665d, where a plain name would drop the leading alpha.
        const auto sheet =
            QStringLiteral(
                "QScrollBar:vertical { width: 6px; background: transparent; margin: 0; }"
                "QScrollBar::handle:vertical { background: %1; border-radius: 3px; min-height: 24px; }"
                "QScrollBar::add-line, QScrollBar::sub-line { height: 0; width: 0; }"
                "QScrollBar::add-page, QScrollBar::sub-page { background: none; }")
                .arg(handle.name(QColor::HexArgb));
        area->verticalScrollBar()->setStyleSheet(sheet);
    });
}

}  // namespace velmo::views::kit
