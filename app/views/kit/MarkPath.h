#pragma once

// A small reader of vector path text in the SVG path-data notation, enough for the logo mark's stored lines:
// move-to, line-to, horizontal and vertical lines (absolute and relative) and close-path, with implicit
// repetition of the last command. It never fails loudly: at the first thing it cannot read it stops and
// returns the path built so far, so damaged text draws less, never garbage.
//
// Thread: any.

#include <QPainterPath>
#include <QStringView>

#include <optional>

namespace velmo::views::kit {

// Reads one number at `position` (after any separators), moving `position` past what it took. No number:
// none, with `position` unmoved when nothing looked like a number.
std::optional<double> scanSVGNumber(QStringView text, qsizetype& position);

// The path the text describes, in the text's own units; empty or unreadable text gives an empty path.
QPainterPath buildMarkPath(QStringView text);

}  // namespace velmo::views::kit
