// Drawing a push button at an opacity of its own.

#include "views/standard/DimmableButton.h"

#include <QStyleOptionButton>
#include <QStylePainter>

namespace velmo::views::standard {

// Draws a push button through the current style at its own opacity, which setDrawnOpacity() stores
// and paintEvent() applies.
DimmableButton::DimmableButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {}

void DimmableButton::setDrawnOpacity(qreal opacity) {
    if (opacity == opacity_)
        return;
    opacity_ = opacity;
    update();
}

void DimmableButton::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    // Set before drawControl(), so frame and label fade together; the enabled state is untouched.
    painter.setOpacity(opacity_);
    QStyleOptionButton option;
    initStyleOption(&option);
    painter.drawControl(QStyle::CE_PushButton, option);
}

}  // namespace velmo::views::standard
