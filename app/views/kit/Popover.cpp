// The anchored popup panel.

#include "views/kit/Popover.h"

#include "views/kit/ColorSchemeFollower.h"
#include "views/kit/PanelPainting.h"
#include "views/kit/PopupPlacement.h"
#include "views/kit/PopupPress.h"
#include "views/kit/StudioPalette.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace velmo::views::kit {
namespace {

constexpr int kGap = 6;
constexpr qreal kCornerRadius = 10;

}  // namespace

Popover::Popover(QWidget* anchor) : QFrame(anchor, Qt::Popup | Qt::FramelessWindowHint), anchor_(anchor) {
    setAttribute(Qt::WA_TranslucentBackground);
    // The popover passes the press that closes it on itself (see PopupPress.h).
    setAttribute(Qt::WA_NoMouseReplay);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    followColorScheme(this);
}

void Popover::setContent(QWidget* content) {
    if (content_)
        content_->deleteLater();
    content_ = content;
    layout()->addWidget(content);
}

void Popover::open() {
    if (isVisible() || !anchor_)
        return;
    adjustSize();
    const auto anchorRect = QRect(anchor_->mapToGlobal(QPoint(0, 0)), anchor_->size());
    const QPoint below(anchorRect.center().x() - width() / 2, anchorRect.bottom() + 1 + kGap);
    move(placePopup(popupArea(anchor_, below), below, size(), anchorRect.top() - kGap - height()));
    show();
    // The keyboard goes on inside: the first control of the content takes the focus, so Tab walks the
    // popover's controls and Escape closes it; the anchor gets the focus back when it closes.
    QWidget* first = nextInFocusChain();
    while (first != this && !(first->focusPolicy() & Qt::TabFocus && first->isVisibleTo(this) &&
                              first->isEnabled() && isAncestorOf(first)))
        first = first->nextInFocusChain();
    if (first != this)
        first->setFocus(Qt::TabFocusReason);
}

void Popover::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintPanel(painter, rect(), kCornerRadius, currentScheme());
}

void Popover::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QFrame::keyPressEvent(event);
}

void Popover::mousePressEvent(QMouseEvent* event) {
    const bool outside = !rect().contains(event->position().toPoint());
    // Closes the popover (and any popup opened above it) when the press lies outside.
    QFrame::mousePressEvent(event);
    if (outside && !isVisible())
        passPressOn(*event, anchor_);
}

void Popover::hideEvent(QHideEvent* event) {
    QFrame::hideEvent(event);
    emit closed();
}

}  // namespace velmo::views::kit
