// Reading path text: commands, implicit repetition, and numbers in the notation's decimal form.

#include "views/kit/MarkPath.h"

#include <QString>

namespace velmo::views::kit {
namespace {

// Commas and white space count alike, and skipSeparators takes a whole run of them, so "10 , 20"
// and "10 20" read as the same two numbers.
bool isSeparator(QChar c) {
    return c.isSpace() || c == u',';
}

void skipSeparators(QStringView text, qsizetype& position) {
    while (position < text.size() && isSeparator(text[position]))
        ++position;
}

bool isSign(QChar c) {
    return c == u'+' || c == u'-';
}

}  // namespace

// Finds where the number ends by looking ahead, then converts that piece. A sign is taken only at
// the start or after an exponent letter, so "10-5" gives 10 and leaves "-5" for the next call.
std::optional<double> scanSVGNumber(QStringView text, qsizetype& position) {
    skipSeparators(text, position);
    if (position >= text.size())
        return std::nullopt;
    auto end = position;
    if (isSign(text[end]))
        ++end;
    while (end < text.size() && (text[end].isDigit() || text[end] == u'.'))
        ++end;
    // The sign after the exponent letter belongs to the same number: "1e-3" is one number, 0.001,
    // not 1 followed by -3.
    if (end < text.size() && (text[end] == u'e' || text[end] == u'E')) {
        ++end;
        if (end < text.size() && isSign(text[end]))
            ++end;
        while (end < text.size() && text[end].isDigit())
            ++end;
    }
    // Nothing was taken, for instance because a command letter stands here. `position` stays on
    // that letter.
    if (end == position)
        return std::nullopt;
    const auto taken = text.mid(position, end - position);
    position = end;
    bool ok = false;
    const auto value = taken.toString().toDouble(&ok);
    return ok ? std::optional<double>(value) : std::nullopt;
}

QPainterPath buildMarkPath(QStringView text) {
    QPainterPath path;
    // Starting as a move lets text without a leading letter be read: "10 20 30 40" moves to (10,
    // 20) and draws a line to (30, 40).
    QChar command = u'M';
    QPointF current;
    QPointF subpathStart;
    qsizetype position = 0;

    while (position < text.size()) {
        skipSeparators(text, position);
        if (position >= text.size())
            break;
        // Without a letter the last command stays in force and `position` stays on the number,
        // which the case below reads.
        const auto explicitCommand = text[position].isLetter();
        if (explicitCommand)
            command = text[position++];

        const auto relative = command.isLower();
        switch (command.toUpper().unicode()) {
            case u'M':
            case u'L': {
                const auto x = scanSVGNumber(text, position);
                const auto y = x ? scanSVGNumber(text, position) : std::nullopt;
                if (!y)
                    return path;
                // "m10 10 5 0" moves to (10, 10), counted from the origin, then draws a line to
                // (15, 10), counted from there.
                const auto point = relative ? current + QPointF(*x, *y) : QPointF(*x, *y);
                if (command.toUpper() == u'M') {
                    path.moveTo(point);
                    subpathStart = point;
                    // Further pairs after a move draw lines.
                    command = relative ? u'l' : u'L';
                } else {
                    path.lineTo(point);
                }
                current = point;
                break;
            }
            case u'H': {
                const auto x = scanSVGNumber(text, position);
                if (!x)
                    return path;
                current.setX(relative ? current.x() + *x : *x);
                path.lineTo(current);
                break;
            }
            case u'V': {
                const auto y = scanSVGNumber(text, position);
                if (!y)
                    return path;
                current.setY(relative ? current.y() + *y : *y);
                path.lineTo(current);
                break;
            }
            // This case moves past no text of its own, so without the return below a number after
            // it would keep the loop on the same spot forever.
            case u'Z':
                // Close-path takes no numbers: a number repeating it is outside the notation, so reading
                // stops there.
                if (!explicitCommand)
                    return path;
                path.closeSubpath();
                // Relative commands after a close count from the subpath's start: after "M10 10
                // H20 z", "l5 0" ends at (15, 10).
                current = subpathStart;
                break;
            default:
                // A command this reader does not draw: its number is skipped.
                if (!scanSVGNumber(text, position))
                    return path;
        }
    }
    return path;
}

}  // namespace velmo::views::kit
