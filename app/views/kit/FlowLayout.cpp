// The wrapping layout.

#include "views/kit/FlowLayout.h"

#include <QWidget>

#include <algorithm>

namespace velmo::views::kit {

// Items are kept in a list in the order they were added, and place() does the line breaking for
// both measuring and arranging. heightForWidth() runs it without moving anything and setGeometry()
// runs it for real, so the height promised for a width matches the lines then laid out.
FlowLayout::FlowLayout(QWidget* parent, int spacing, Qt::Alignment lineAlignment)
    : QLayout(parent), lineAlignment_(lineAlignment) {
    setContentsMargins(0, 0, 0, 0);
    setSpacing(spacing);
}

// The layout owns its items, so those not taken out are deleted here.
FlowLayout::~FlowLayout() {
    qDeleteAll(items_);
}

void FlowLayout::addItem(QLayoutItem* item) {
    items_.append(item);
    invalidate();
}

// The caller owns the item returned. Null past the end is what ends the usual loop that empties a
// layout.
QLayoutItem* FlowLayout::takeAt(int index) {
    if (index < 0 || index >= items_.size())
        return nullptr;
    invalidate();
    return items_.takeAt(index);
}

int FlowLayout::heightForWidth(int width) const {
    return place(QRect(0, 0, width, 0), false);
}

QSize FlowLayout::sizeHint() const {
    int width = 0;
    int height = 0;
    int shown = 0;
    for (const auto* item : items_) {
        if (item->isEmpty())
            continue;
        const QSize hint = item->sizeHint();
        width += hint.width();
        height = std::max(height, hint.height());
        ++shown;
    }
    // Gaps lie only between shown items; the maximum keeps the width from going negative when none
    // is shown.
    width += std::max(0, shown - 1) * spacing();
    const QMargins margins = contentsMargins();
    return QSize(width, height).grownBy(margins);
}

QSize FlowLayout::minimumSize() const {
    int width = 0;
    int height = 0;
    for (const auto* item : items_) {
        if (item->isEmpty())
            continue;
        // Uses the size hint rather than the item's minimum, because place() never shrinks an
        // item.
        width = std::max(width, item->sizeHint().width());
        height = std::max(height, item->sizeHint().height());
    }
    return QSize(width, height).grownBy(contentsMargins());
}

void FlowLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    place(rect, true);
}

// With widths 60, 50 and 40, spacing 10 and an area 130 wide, the first two items fill 120 and the
// third would need 170, so it starts a second line. At height 20 each, the lines take 20 + 10 + 20
// = 50.
int FlowLayout::place(const QRect& rect, bool apply) const {
    const QRect area = rect.marginsRemoved(contentsMargins());
    int top = area.top();
    int lineStart = 0;
    while (lineStart < items_.size()) {
        // Gather one line: at least one item, then as many as fit.
        int lineEnd = lineStart;
        int lineWidth = 0;
        int lineHeight = 0;
        for (; lineEnd < items_.size(); ++lineEnd) {
            const QLayoutItem* item = items_[lineEnd];
            if (item->isEmpty())
                continue;
            const QSize hint = item->sizeHint();
            const int widened = lineWidth == 0 ? hint.width() : lineWidth + spacing() + hint.width();
            // The first item on a line is accepted even when it is wider than the area; otherwise
            // the line would stay empty and the item would never be placed.
            if (lineWidth > 0 && widened > area.width())
                break;
            lineWidth = widened;
            lineHeight = std::max(lineHeight, hint.height());
        }
        if (lineWidth == 0)
            break;  // only hidden items were left
        if (apply) {
            // QRect::right() is the last column inside the area, hence the 1: for an area from 0
            // of width 130, a line of 40 starts at 129 + 1 - 40 = 90.
            int x = lineAlignment_.testFlag(Qt::AlignRight) ? area.right() + 1 - lineWidth : area.left();
            for (int index = lineStart; index < lineEnd; ++index) {
                QLayoutItem* item = items_[index];
                if (item->isEmpty())
                    continue;
                const QSize hint = item->sizeHint();
                item->setGeometry(QRect(QPoint(x, top + (lineHeight - hint.height()) / 2), hint));
                x += hint.width() + spacing();
            }
        }
        top += lineHeight + spacing();
        lineStart = lineEnd;
    }
    const QMargins margins = contentsMargins();
    // Every line added a gap below itself, so the last one is taken off again.
    const int used = top == area.top() ? 0 : top - spacing() - area.top();
    return used + margins.top() + margins.bottom();
}

}  // namespace velmo::views::kit
