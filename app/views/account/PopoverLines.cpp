/*
 * Builds the pieces of a popover: a column layout installed on its content widget, the labels that
 * go into it and the colouring of a label.
 */
#include "views/account/PopoverLines.h"

#include <QLabel>
#include <QVBoxLayout>

namespace velmo::views::account {

QVBoxLayout* popoverColumn(QWidget* content) {
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(8);
    return column;
}

QLabel* popoverLine(const QString& text, views::kit::StudioFace face, qreal size) {
    // Created without a parent; adding the label to a column that is installed on a widget gives
    // it one.
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setFont(views::kit::studioFont(face, size));
    label->setWordWrap(true);
    return label;
}

void colorPopoverLine(QLabel* line, const QColor& color) {
    // HexArgb keeps the colour's alpha. Each call replaces the label's whole style sheet, so
    // repeated calls do not pile up.
    line->setStyleSheet(
        QStringLiteral("color: %1; background: transparent;").arg(color.name(QColor::HexArgb)));
}

}  // namespace velmo::views::account
