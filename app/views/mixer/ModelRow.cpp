// Drawing of a model row.

#include "views/mixer/ModelRow.h"

#include "views/kit/ColorSchemeFollower.h"
#include "views/kit/PointerCursor.h"
#include "views/kit/StudioFonts.h"
#include "views/kit/StudioPalette.h"
#include "views/kit/StudioSymbols.h"

#include <QFontMetrics>
#include <QPainter>

namespace velmo::views::mixer {

namespace {

// Draws a radio-style row by hand and measures it from the same numbers, so the space a layout
// grants matches what gets painted. captionRect() is the shared piece: heightForWidth() takes the
// wrapped height from it and paintEvent() draws into the rectangle it returns. The setters store
// state and ask for a repaint, and a new caption also asks for a new layout.
constexpr int kMarkSize = 14;
constexpr int kSpacing = 8;
constexpr int kLineSpacing = 2;
constexpr double kNameSize = 13;
constexpr double kCaptionSize = 10;
constexpr double kDisabledOpacity = 0.45;

}  // namespace

ModelRow::ModelRow(model::GenerationModel model, QWidget* parent) : QAbstractButton(parent), model_(model) {
    setText(modelName(model));
    setAccessibleName(modelName(model));
    kit::usePointingHandCursor(this);
    kit::followColorScheme(this);
}

// Any value other than elevenlabs takes the second name, so a new enumerator needs its own case
// here.
QString ModelRow::modelName(model::GenerationModel model) {
    return model == model::GenerationModel::elevenlabs ? QStringLiteral("ElevenLabs")
                                                       : QStringLiteral("Stable Audio 3");
}

// Changes this row alone and leaves the button's own checked state as it is; clearing the
// previously chosen row is up to the caller.
void ModelRow::setChosen(bool chosen) {
    if (chosen == chosen_)
        return;
    chosen_ = chosen;
    update();
}

void ModelRow::setCaption(const std::optional<QString>& caption) {
    if (caption == caption_)
        return;
    caption_ = caption;
    // The wrapped caption is part of heightForWidth(), so the layout has to ask again; a repaint
    // alone would draw the new text in the old height.
    updateGeometry();
    update();
}

QSize ModelRow::sizeHint() const {
    const QFontMetrics name(kit::systemFont(kNameSize));
    // Only the name counts towards the width, since the caption wraps to whatever width the row
    // gets.
    const int width = kMarkSize + kSpacing + name.horizontalAdvance(text());
    return {width, heightForWidth(kPreferredWidth)};
}

// Layouts consult heightForWidth() only when this is true; without it a wrapped caption would not
// make the row taller.
bool ModelRow::hasHeightForWidth() const {
    return true;
}

int ModelRow::heightForWidth(int width) const {
    int height = QFontMetrics(kit::systemFont(kNameSize)).height();
    if (caption_)
        height += kLineSpacing + captionRect(width).height();
    return height;
}

// The text column starts at 14 + 8 = 22 px, so a 276 px row wraps its caption at 254 px. The lower
// bound of 1 keeps the box valid for rows of 22 px or less, and the 10000 is just a height no
// caption should reach, leaving the wrapped height to come from the text.
QRect ModelRow::captionRect(int width) const {
    const int textLeft = kMarkSize + kSpacing;
    const int top = QFontMetrics(kit::systemFont(kNameSize)).height() + kLineSpacing;
    // Long captions wrap under the name rather than being cut off.
    const QRect wrapped = QFontMetrics(kit::systemFont(kCaptionSize))
                              .boundingRect(QRect(0, 0, std::max(1, width - textLeft), 10000),
                                            Qt::AlignLeft | Qt::TextWordWrap, caption_.value_or(QString()));
    return {textLeft, top, std::max(1, width - textLeft), wrapped.height()};
}

void ModelRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Set before anything is drawn, so the mark, name and caption all fade together.
    if (!isEnabled())
        painter.setOpacity(kDisabledOpacity);
    const auto scheme = kit::currentScheme();
    const QColor secondary = kit::StudioPalette::secondaryText.resolve(scheme);
    const QFont nameFont = kit::systemFont(kNameSize);
    const QFontMetrics nameMetrics(nameFont);

    // The mark sits on the name's first line.
    const QRectF mark(0, (nameMetrics.height() - kMarkSize) / 2.0, kMarkSize, kMarkSize);
    if (chosen_) {
        kit::drawSymbol(painter, QStringLiteral("largecircle.fill.circle"), mark,
                        kit::StudioPalette::accent.resolve(scheme));
    } else {
        painter.setPen(QPen(secondary, 1.2));
        // The 1 px inset leaves room for the outer half of the 1.2 px stroke, which would
        // otherwise be cut off at the row's left edge.
        painter.drawEllipse(mark.adjusted(1, 1, -1, -1));
    }

    const int textLeft = kMarkSize + kSpacing;
    painter.setFont(nameFont);
    painter.setPen(kit::StudioPalette::primaryText.resolve(scheme));
    painter.drawText(QRect(textLeft, 0, width() - textLeft, nameMetrics.height()),
                     Qt::AlignLeft | Qt::AlignVCenter, text());
    if (caption_) {
        painter.setFont(kit::systemFont(kCaptionSize));
        painter.setPen(secondary);
        painter.drawText(captionRect(width()), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, *caption_);
    }
}

}  // namespace velmo::views::mixer
