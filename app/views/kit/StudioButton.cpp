// Capsule buttons drawn in the studio palette.

#include "views/kit/StudioButton.h"

#include "views/kit/ColorSchemeFollower.h"
#include "views/kit/PointerCursor.h"
#include "views/kit/StudioFonts.h"
#include "views/kit/StudioPalette.h"
#include "views/kit/StudioSymbols.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

namespace velmo::views::kit {
namespace {

constexpr qreal kHorizontalPadding = 12;
constexpr qreal kVerticalPadding = 7;
constexpr qreal kFontSize = 13;
constexpr qreal kSymbolGap = 6;
// Multiplied with the content opacity in paintEvent: a disabled button at content opacity 0.5 is
// drawn at 0.225.
constexpr qreal kDisabledOpacity = 0.45;

}  // namespace

StudioButton::StudioButton(Kind kind, const QString& text, QWidget* parent)
    : QAbstractButton(parent), kind_(kind), focusRing_(new FocusRing(this)) {
    setText(text);
    setFont(studioFont(StudioFace::medium, kFontSize));
    // Layouts neither stretch nor squeeze the button, so sizeHint() alone decides its size there.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    usePointingHandCursor(this);
    followColorScheme(this);
}

// A symbol changes the width sizeHint() reports, so the layout must be told as well as the
// painting. An empty name takes the symbol and its room away.
void StudioButton::setSymbol(const QString& symbolName) {
    symbol_ = symbolName;
    updateGeometry();
    update();
}

// Affects painting only; the button keeps its size and still takes clicks at opacity 0.
void StudioButton::setContentOpacity(qreal opacity) {
    if (contentOpacity_ == opacity)
        return;
    contentOpacity_ = opacity;
    update();
}

// The content width here must be computed as in paintEvent, or the content no longer sits within
// its padding. A symbol adds 13 + 6 = 19 px, so a 50 px text asks for 50 + 19 + 24 = 93 px.
QSize StudioButton::sizeHint() const {
    const QFontMetricsF metrics(font());
    auto width = metrics.horizontalAdvance(text());
    if (!symbol_.isEmpty())
        width += kFontSize + kSymbolGap;
    return QSizeF(width + 2 * kHorizontalPadding, metrics.height() + 2 * kVerticalPadding).toSize();
}

void StudioButton::paintEvent(QPaintEvent*) {
    const auto scheme = currentScheme();
    const auto primary = kind_ == Kind::primary;
    const auto pressed = isEnabled() && isDown();

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Set before anything is drawn, so fill, border, symbol and text fade together.
    painter.setOpacity(contentOpacity_ * (isEnabled() ? 1.0 : kDisabledOpacity));

    const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // Half the height as radius turns the short sides into semicircles.
    const auto radius = bounds.height() / 2;
    // Pressing fades the fill alone; the text and border keep their strength.
    const auto fillOpacity = pressed ? (primary ? 0.72 : 0.7) : 1.0;
    const auto fill = (primary ? StudioPalette::accent : StudioPalette::surface).resolve(scheme, fillOpacity);
    painter.setPen(primary ? QPen(Qt::NoPen) : QPen(StudioPalette::border.resolve(scheme), 1));
    painter.setBrush(fill);
    painter.drawRoundedRect(bounds, radius, radius);
    // The button the keyboard moved to is ringed, so Space has a visible target.
    focusRing_->paint(painter, bounds, radius, primary);

    const auto textColor = primary ? QColor(Qt::white) : StudioPalette::primaryText.resolve(scheme);
    const QFontMetricsF metrics(font());
    auto contentWidth = metrics.horizontalAdvance(text());
    if (!symbol_.isEmpty())
        contentWidth += kFontSize + kSymbolGap;
    // Symbol, gap and text are centred as one group. In a 93 px button with 69 px of content, x
    // starts at 12, where the symbol goes, and moves to 31 for the text.
    auto x = (width() - contentWidth) / 2;
    if (!symbol_.isEmpty()) {
        drawSymbol(painter, symbol_, QRectF(x, (height() - kFontSize) / 2, kFontSize, kFontSize), textColor);
        x += kFontSize + kSymbolGap;
    }
    painter.setPen(textColor);
    painter.setFont(font());
    // Left-aligned from x, since centring was done above; centring again in this rectangle could
    // shift the text away from its symbol.
    painter.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
}

}  // namespace velmo::views::kit
