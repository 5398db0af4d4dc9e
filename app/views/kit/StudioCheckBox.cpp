// Drawing of the on/off box.

#include "views/kit/StudioCheckBox.h"

#include "views/kit/ColorSchemeFollower.h"
#include "views/kit/FocusRing.h"
#include "views/kit/PointerCursor.h"
#include "views/kit/StudioFonts.h"
#include "views/kit/StudioPalette.h"
#include "views/kit/StudioSymbols.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QtMath>

namespace velmo::views::kit {
namespace {

constexpr qreal kBoxSize = 14;
constexpr qreal kBoxRadius = 4;
constexpr qreal kCheckSize = 10;
constexpr qreal kSpacing = 8;
constexpr qreal kDisabledOpacity = 0.45;

}  // namespace

// A QAbstractButton is not checkable by default. Without setCheckable() a click would leave
// isChecked() false and the box would never fill.
StudioCheckBox::StudioCheckBox(const QString& label, QWidget* parent)
    : QAbstractButton(parent), focusRing_(new FocusRing(this)) {
    setText(label);
    setCheckable(true);
    setFont(studioFont(StudioFace::regular, 12));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    usePointingHandCursor(this);
    followColorScheme(this);
}

QSize StudioCheckBox::sizeHint() const {
    const QFontMetricsF metrics(font());
    // The width is box, gap and label: a label 40.3 px wide gives 14 + 8 + 40.3 = 62.3, rounded up
    // to 63 so that the last glyph is not clipped.
    return {qCeil(kBoxSize + kSpacing + metrics.horizontalAdvance(text())),
            qCeil(std::max(kBoxSize, metrics.height()))};
}

QRectF StudioCheckBox::boxRect() const {
    // The rectangle is 13 px wide and starts half a pixel in, so a 1 px pen centred on its edge
    // covers x from 0 to exactly 14. In a widget 16 px high the top is 1.5 and the ring spans y
    // from 1 to 15.
    return {0.5, (height() - kBoxSize) / 2 + 0.5, kBoxSize - 1, kBoxSize - 1};
}

void StudioCheckBox::paintEvent(QPaintEvent*) {
    const auto scheme = currentScheme();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Set before any drawing, so the box, the mark, the focus ring and the label all fade
    // together.
    if (!isEnabled())
        painter.setOpacity(kDisabledOpacity);
    const QRectF box = boxRect();
    if (isChecked()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(StudioPalette::accent.resolve(scheme));
        painter.drawRoundedRect(box, kBoxRadius, kBoxRadius);
        const QPointF centre = box.center();
        drawSymbol(painter, QStringLiteral("checkmark"),
                   QRectF(centre.x() - kCheckSize / 2, centre.y() - kCheckSize / 2, kCheckSize, kCheckSize),
                   Qt::white);
    } else {
        painter.setPen(QPen(StudioPalette::secondaryText.resolve(scheme), 1));
        painter.setBrush(StudioPalette::surface.resolve(scheme));
        painter.drawRoundedRect(box, kBoxRadius, kBoxRadius);
    }
    // Painted after the box, whose fill would otherwise cover it. The checked state picks the
    // ring's colour, since an accent ring would vanish on the accent fill.
    focusRing_->paint(painter, box, kBoxRadius, isChecked());
    painter.setFont(font());
    painter.setPen(StudioPalette::primaryText.resolve(scheme));
    painter.drawText(QRectF(kBoxSize + kSpacing, 0, width() - kBoxSize - kSpacing, height()),
                     Qt::AlignLeft | Qt::AlignVCenter, text());
}

}  // namespace velmo::views::kit
