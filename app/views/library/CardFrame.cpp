// Cards of the library and render lists.

#include "views/library/CardFrame.h"

#include "views/kit/ColorSchemeFollower.h"
#include "views/kit/StudioPalette.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace velmo::views::library {
namespace {

constexpr qreal kCornerRadius = 10;

}  // namespace

CardFrame::CardFrame(QWidget* parent)
    : QWidget(parent), row_(new QHBoxLayout(this)), column_(new QVBoxLayout), titleLine_(new QHBoxLayout) {
    row_->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    row_->setSpacing(16);
    column_->setSpacing(8);
    titleLine_->setSpacing(10);
    column_->addLayout(titleLine_);
    row_->addLayout(column_, 1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    kit::followColorScheme(this);
}

void CardFrame::setHighlighted(bool highlighted) {
    if (highlighted == highlighted_)
        return;
    highlighted_ = highlighted;
    update();
}

void CardFrame::paintEvent(QPaintEvent*) {
    const auto scheme = kit::currentScheme();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QColor outline = highlighted_ ? kit::StudioPalette::accent.resolve(scheme, 0.5)
                                        : kit::StudioPalette::border.resolve(scheme);
    // The fill reaches the edge, so the outline lies on the card colour and nothing of what is behind the
    // card shows through its translucent dark-scheme hairline.
    painter.setPen(Qt::NoPen);
    painter.setBrush(kit::StudioPalette::card.resolve(scheme));
    painter.drawRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
    painter.setPen(QPen(outline, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(bounds, kCornerRadius - 0.5, kCornerRadius - 0.5);
}

}  // namespace velmo::views::library
