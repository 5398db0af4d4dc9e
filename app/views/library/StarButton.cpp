// The star over a library waveform.

#include "views/library/StarButton.h"

#include "views/kit/ColorSchemeFollower.h"
#include "views/kit/PointerCursor.h"
#include "views/kit/StudioPalette.h"
#include "views/kit/StudioSymbols.h"

#include <QPainter>

namespace velmo::views::library {

// Shows a filled accent star or an outlined secondary one, depending on starred_. The constructor
// connects nothing to clicked(); the picture and tooltip follow setStarred(), which skips the work
// when the state is unchanged.
StarButton::StarButton(QWidget* parent) : QAbstractButton(parent) {
    setFixedSize(kSize, kSize);
    setToolTip(QStringLiteral("Star this clip"));
    kit::usePointingHandCursor(this);
    kit::followColorScheme(this);
}

void StarButton::setStarred(bool starred) {
    if (starred == starred_)
        return;
    starred_ = starred;
    // The tooltip names what a click would do next, the opposite of the state shown.
    setToolTip(starred ? QStringLiteral("Unstar this clip") : QStringLiteral("Star this clip"));
    update();
}

void StarButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const auto& role = starred_ ? kit::StudioPalette::accent : kit::StudioPalette::secondaryText;
    kit::drawSymbol(painter, starred_ ? QStringLiteral("star.fill") : QStringLiteral("star"),
                    QRectF(rect()).adjusted(4, 4, -4, -4), role.current());
}

}  // namespace velmo::views::library
