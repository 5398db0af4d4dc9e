// Drawing of a radio row.

#include "views/kit/StudioRadioButton.h"

#include "views/kit/ColorSchemeFollower.h"
#include "views/kit/PointerCursor.h"
#include "views/kit/StudioFonts.h"
#include "views/kit/StudioPalette.h"

#include <QFontMetrics>
#include <QPainter>

namespace velmo::views::kit {
namespace {

// Paints one radio row and works out its height from the width it is given. The setters store
// state and ask for a repaint, and a changed caption also asks for a new layout; paintEvent reads
// that state back. The height calculation and the painting both go through captionRect, so the
// space reserved for a caption is the space it is drawn in. A click leaves the mark as it is,
// since only setChosen changes it.
constexpr int kMarkSize = 14;
constexpr int kSpacing = 8;
constexpr int kLineSpacing = 2;
constexpr qreal kDisabledOpacity = 0.45;

QFont titleFont() {
    return studioFont(StudioFace::regular, 13);
}

QFont captionFont() {
    return studioFont(StudioFace::regular, 11);
}

}  // namespace

StudioRadioButton::StudioRadioButton(const QString& title, QWidget* parent) : QAbstractButton(parent) {
    setText(title);
    setAccessibleName(title);
    usePointingHandCursor(this);
    followColorScheme(this);
}

void StudioRadioButton::setChosen(bool chosen) {
    if (chosen == chosen_)
        return;
    chosen_ = chosen;
    update();
}

// An empty string still counts as a caption and adds the line gap; only nullopt removes it. The
// row's height depends on the caption, hence updateGeometry besides the repaint.
void StudioRadioButton::setCaption(const std::optional<QString>& caption) {
    if (caption == caption_)
        return;
    caption_ = caption;
    updateGeometry();
    update();
}

// The width covers the mark and the title alone, so a long caption wraps instead of widening the
// row.
QSize StudioRadioButton::sizeHint() const {
    const int width = kMarkSize + kSpacing + QFontMetrics(titleFont()).horizontalAdvance(text());
    return {width, heightForWidth(kPreferredWidth)};
}

bool StudioRadioButton::hasHeightForWidth() const {
    return true;
}

// At a width of 276 the caption wraps within 276 - 14 - 8 = 254 pixels.
int StudioRadioButton::heightForWidth(int width) const {
    int height = QFontMetrics(titleFont()).height();
    if (caption_)
        height += kLineSpacing + captionRect(width).height();
    return height;
}

// The lower bound of 1 keeps the wrap width positive in rows narrower than the 22 pixels before
// the text. The 10000 is just ample height to wrap into.
QRect StudioRadioButton::captionRect(int width) const {
    const int textLeft = kMarkSize + kSpacing;
    const int top = QFontMetrics(titleFont()).height() + kLineSpacing;
    // Long captions wrap under the title rather than being cut off.
    const QRect wrapped = QFontMetrics(captionFont())
                              .boundingRect(QRect(0, 0, std::max(1, width - textLeft), 10000),
                                            Qt::AlignLeft | Qt::TextWordWrap, caption_.value_or(QString()));
    return {textLeft, top, std::max(1, width - textLeft), wrapped.height()};
}

void StudioRadioButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Set before any drawing, so that mark, title and caption all fade alike.
    if (!isEnabled())
        painter.setOpacity(kDisabledOpacity);
    const auto scheme = currentScheme();
    const QFontMetrics titleMetrics(titleFont());

    // The mark sits on the title's first line.
    const QRectF mark(0.5, (titleMetrics.height() - kMarkSize) / 2.0 + 0.5, kMarkSize - 1, kMarkSize - 1);
    if (chosen_) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(StudioPalette::accent.resolve(scheme));
        painter.drawEllipse(mark);
        painter.setBrush(Qt::white);
        painter.drawEllipse(mark.center(), kMarkSize / 5.0, kMarkSize / 5.0);
    } else {
        // The ellipse runs from 0.5 to 13.5, so the 1 pixel ring fills the 14 pixel mark exactly.
        painter.setPen(QPen(StudioPalette::secondaryText.resolve(scheme), 1));
        painter.setBrush(StudioPalette::surface.resolve(scheme));
        painter.drawEllipse(mark);
    }

    const int textLeft = kMarkSize + kSpacing;
    painter.setFont(titleFont());
    painter.setPen(StudioPalette::primaryText.resolve(scheme));
    painter.drawText(QRect(textLeft, 0, width() - textLeft, titleMetrics.height()),
                     Qt::AlignLeft | Qt::AlignVCenter, text());
    if (caption_) {
        painter.setFont(captionFont());
        painter.setPen(StudioPalette::secondaryText.resolve(scheme));
        painter.drawText(captionRect(width()), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, *caption_);
    }
}

}  // namespace velmo::views::kit
