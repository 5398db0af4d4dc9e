#pragma once

// The system symbols the screens name ("checkmark", "star.fill", "chevron.up.chevron.down", …), drawn as
// vector paths so they scale with the text beside them and take any colour.
//
// Thread: GUI (painting).

#include <QColor>
#include <QPixmap>
#include <QRectF>
#include <QString>
#include <QStringList>

class QPainter;

namespace velmo::views::kit {

// Every symbol name that can be drawn.
QStringList symbolNames();
bool hasSymbol(const QString& name);

// Draws the symbol to fit the square centred in `rect`; an unknown name draws nothing.
void drawSymbol(QPainter& painter, const QString& name, const QRectF& rect, const QColor& color);

// The symbol as a transparent square pixmap `size` pixels wide at the given device pixel ratio.
QPixmap symbolPixmap(const QString& name, int size, const QColor& color, qreal devicePixelRatio = 1);

}  // namespace velmo::views::kit
