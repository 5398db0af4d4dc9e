// The anchored popup panel.

#include "views/kit/Popover.h"

#include "views/kit/ColorSchemeFollower.h"
#include "views/kit/StudioPalette.h"

#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

namespace velmo::views::kit {
namespace {

constexpr int kGap = 6;
constexpr qreal kCornerRadius = 10;

}  // namespace

Popover::Popover(QWidget* anchor) : QFrame(anchor, Qt::Popup | Qt::FramelessWindowHint), anchor_(anchor) {
    setAttribute(Qt::WA_TranslucentBackground);
    // The press that closes the popover is not replayed to what lies under it: pressing the anchor again
    // closes.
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
    QPoint topLeft(anchorRect.center().x() - width() / 2, anchorRect.bottom() + 1 + kGap);
    if (const auto* screen = anchor_->screen()) {
        const auto available = screen->availableGeometry();
        if (topLeft.y() + height() > available.bottom() &&
            anchorRect.top() - kGap - height() >= available.top())
            topLeft.setY(anchorRect.top() - kGap - height());
        topLeft.setX(
            qBound(available.left(), topLeft.x(), qMax(available.left(), available.right() - width())));
    }
    move(topLeft);
    show();
}

void Popover::paintEvent(QPaintEvent*) {
    const auto scheme = currentScheme();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(StudioPalette::border.resolve(scheme), 1));
    painter.setBrush(StudioPalette::surface.resolve(scheme));
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kCornerRadius, kCornerRadius);
}

void Popover::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QFrame::keyPressEvent(event);
}

void Popover::hideEvent(QHideEvent* event) {
    QFrame::hideEvent(event);
    emit closed();
}

}  // namespace velmo::views::kit
