// Labels of a limited number of lines.

#include "views/kit/ClampedLabel.h"

#include <QEvent>
#include <QFontMetrics>
#include <QTextLayout>
#include <QTextOption>

#include <cmath>

namespace velmo::views::kit {

ClampedLabel::ClampedLabel(int maximumLines, QWidget* parent) : QLabel(parent), maximumLines_(maximumLines) {
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The width is the layout's to give (the lines follow it); the height is that of the lines shown.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

void ClampedLabel::setFullText(const QString& text) {
    fullText_ = text;
    // The width asked for is the whole text's.
    updateGeometry();
    relayout();
}

QSize ClampedLabel::sizeHint() const {
    const QMargins margins = contentsMargins();
    const auto width = std::ceil(QFontMetricsF(font()).horizontalAdvance(fullText_.simplified()));
    return {static_cast<int>(width) + margins.left() + margins.right(), QLabel::sizeHint().height()};
}

QSize ClampedLabel::minimumSizeHint() const {
    const QMargins margins = contentsMargins();
    const int width = QFontMetrics(font()).horizontalAdvance(QStringLiteral("…"));
    return {width + margins.left() + margins.right(), QLabel::minimumSizeHint().height()};
}

QString ClampedLabel::clampedText(const QString& text, const QFont& font, int width, int maximumLines) {
    // Line breaks and runs of blanks in the text itself would add lines of their own.
    const QString flat = text.simplified();
    QTextLayout layout(flat, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        if (lines.size() + 1 == maximumLines) {
            // The last line shown takes the rest of the text, cut to fit.
            const QString rest = flat.mid(line.textStart()).trimmed();
            lines.append(QFontMetrics(font).elidedText(rest, Qt::ElideRight, width));
            break;
        }
        lines.append(flat.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    return lines.join(u'\n');
}

void ClampedLabel::relayout() {
    const int width = contentsRect().width();
    // Before the layout has given a width there is nothing to fit: the text stands on one line.
    setText(width > 0 ? clampedText(fullText_, font(), width, maximumLines_) : fullText_.simplified());
}

void ClampedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    relayout();
}

void ClampedLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        relayout();
}

}  // namespace velmo::views::kit
