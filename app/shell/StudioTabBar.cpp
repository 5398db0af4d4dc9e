// Drawing and choosing the shell's tab items.

#include "shell/StudioTabBar.h"

#include "views/kit/ColorSchemeFollower.h"
#include "views/kit/FocusRing.h"
#include "views/kit/PointerCursor.h"
#include "views/kit/StudioFonts.h"
#include "views/kit/StudioPalette.h"
#include "views/kit/StudioSymbols.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace velmo::shell {

using views::kit::StudioPalette;

namespace {

constexpr int kItemHeight = 26;
constexpr int kSymbolSize = 13;
constexpr int kSymbolGap = 6;
constexpr int kItemPadding = 14;
constexpr int kBarMargin = 8;

QFont itemFont() {
    return views::kit::studioFont(views::kit::StudioFace::medium, 12);
}

// The list is built once, on first use. Its order sets both the layout from left to right and the
// steps of the arrow keys.
const QList<StudioTab>& tabs() {
    static const QList<StudioTab> all = model::allCases<StudioTab>();
    return all;
}

}  // namespace

StudioTabBar::StudioTabBar(QWidget* parent) : QWidget(parent), focusRing_(new views::kit::FocusRing(this)) {
    // Strong focus lets both the Tab key and a click give the bar the keyboard, which the arrow
    // keys depend on.
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    views::kit::usePointingHandCursor(this);
    views::kit::followColorScheme(this);
}

// Changes only what is drawn and emits no signal; the caller has already decided on the tab.
void StudioTabBar::setCurrentTab(StudioTab tab) {
    if (tab == current_)
        return;
    current_ = tab;
    update();
}

// The fixed part is 2 * 14 + 13 + 6 = 47 px, so a label 40 px wide makes an item of 87 px. The
// font must be the one paintEvent() draws with, or the label no longer fits its item.
int StudioTabBar::itemWidth(StudioTab tab) const {
    return kItemPadding * 2 + kSymbolSize + kSymbolGap +
           QFontMetrics(itemFont()).horizontalAdvance(tabLabel(tab));
}

// Worked out from the present width at each call, so a resize leaves nothing to update. In a bar
// 400 px wide, items adding up to 340 px start at x = 30.
QRect StudioTabBar::capsuleRect() const {
    int width = 0;
    for (const auto tab : tabs())
        width += itemWidth(tab);
    return {(this->width() - width) / 2, kBarMargin, width, kItemHeight};
}

// Adds up the widths of the items before this one: after items of 80 and 90 px the third starts
// 170 px from the capsule's left edge. Painting and hit testing both use this, so a click lands on
// what is drawn.
QRect StudioTabBar::itemRect(StudioTab tab) const {
    auto x = capsuleRect().left();
    for (const auto candidate : tabs()) {
        if (candidate == tab)
            return {x, kBarMargin, itemWidth(candidate), kItemHeight};
        x += itemWidth(candidate);
    }
    return {};
}

QSize StudioTabBar::sizeHint() const {
    int width = 0;
    for (const auto tab : tabs())
        width += itemWidth(tab);
    // The height is 26 + 2 * 8 = 42 px, and the fixed vertical size policy holds the bar to it.
    return {width + 2 * kBarMargin, kItemHeight + 2 * kBarMargin};
}

void StudioTabBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset centres the 1 px pen within a row of pixels, which keeps the
    // antialiased outline sharp. The height becomes 25 and the radius 12.5.
    const auto capsule = QRectF(capsuleRect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = capsule.height() / 2;
    painter.setPen(QPen(StudioPalette::border.current(), 1));
    painter.setBrush(StudioPalette::surface.current());
    painter.drawRoundedRect(capsule, radius, radius);

    painter.setFont(itemFont());
    for (const auto tab : tabs()) {
        const QRectF item = itemRect(tab);
        const bool chosen = tab == current_;
        if (chosen) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(StudioPalette::accent.current());
            // Inset by 1 px so that the accent fill stays inside the hairline.
            painter.drawRoundedRect(item.adjusted(1, 1, -1, -1), radius - 1, radius - 1);
        }
        const QColor ink = chosen ? QColor(Qt::white) : StudioPalette::ink.current();
        const QRectF symbol(item.left() + kItemPadding, item.center().y() - kSymbolSize / 2.0, kSymbolSize,
                            kSymbolSize);
        views::kit::drawSymbol(painter, tabSymbol(tab), symbol, ink);
        painter.setPen(ink);
        // The text starts 14 + 13 + 6 = 33 px into the item, which leaves exactly the label's
        // measured width before the right padding.
        painter.drawText(item.adjusted(kItemPadding + kSymbolSize + kSymbolGap, 0, -kItemPadding, 0),
                         Qt::AlignLeft | Qt::AlignVCenter, tabLabel(tab));
    }
    // The keyboard's target is the chosen tab, which Left and Right move: its item is ringed in white on the
    // accent fill.
    const QRectF chosen = QRectF(itemRect(current_)).adjusted(1, 1, -1, -1);
    focusRing_->paint(painter, chosen, radius - 1, true);
}

void StudioTabBar::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    for (const auto tab : tabs()) {
        // Neighbouring items share no pixel, so at most one matches. A press on the chosen tab is
        // emitted too, and the shell ignores it.
        if (itemRect(tab).contains(event->position().toPoint())) {
            emit tabChosen(tab);
            return;
        }
    }
}

// The selection does not wrap: Left on the first tab and Right on the last go to the base class
// like other keys, which leaves them for the parent to handle.
void StudioTabBar::keyPressEvent(QKeyEvent* event) {
    const auto index = tabs().indexOf(current_);
    if (event->key() == Qt::Key_Left && index > 0)
        emit tabChosen(tabs().at(index - 1));
    else if (event->key() == Qt::Key_Right && index + 1 < tabs().size())
        emit tabChosen(tabs().at(index + 1));
    else
        QWidget::keyPressEvent(event);
}

}  // namespace velmo::shell
