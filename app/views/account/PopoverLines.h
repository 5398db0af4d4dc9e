#pragma once

// The account bar's popovers share one look: lines stacked with 14 around and 8 between, each in a studio
// font, wrapping, drawn in a palette colour that follows the scheme.
//
// Thread: GUI.

#include "views/kit/StudioFonts.h"

#include <QColor>
#include <QString>

class QLabel;
class QVBoxLayout;
class QWidget;

namespace velmo::views::account {

QVBoxLayout* popoverColumn(QWidget* content);
// Plain text always: some lines show the user's own words, which must never be read as markup.
QLabel* popoverLine(const QString& text, views::kit::StudioFace face, qreal size);
void colorPopoverLine(QLabel* line, const QColor& color);

}  // namespace velmo::views::account
