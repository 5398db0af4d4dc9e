// The text field's frame, colours and focus outline.

#include "views/kit/StudioTextField.h"

#include "views/kit/ColorSchemeFollower.h"
#include "views/kit/PanelPainting.h"
#include "views/kit/StudioFonts.h"
#include "views/kit/StudioPalette.h"
#include "views/kit/StudioSymbols.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>

namespace velmo::views::kit {
namespace {

// Draws a rounded frame, a focus outline and an optional symbol around a frameless QLineEdit that
// does the editing. The layout's left margin keeps the text clear of the symbol, which paintEvent
// draws straight onto the outer widget. The edit takes its colours from a palette set in the
// scheme callback, while paintEvent looks up the current scheme itself. Keyboard focus sits on the
// inner edit, so an event filter there tells the outer widget when to repaint.
constexpr int kPaddingX = 8;
constexpr int kPaddingY = 7;
constexpr int kSymbolSize = 11;
constexpr int kSymbolGap = 6;
constexpr qreal kCornerRadius = 8;

// Starts from the edit's own palette, so roles not named here keep their colours. The transparent
// base lets the painted panel show through.
void applyColors(QLineEdit* edit, ColorScheme scheme) {
    QPalette palette = edit->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Text, StudioPalette::primaryText.resolve(scheme));
    palette.setColor(QPalette::PlaceholderText, StudioPalette::secondaryText.resolve(scheme));
    palette.setColor(QPalette::Highlight, StudioPalette::accent.resolve(scheme));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    edit->setPalette(palette);
}

}  // namespace

StudioTextField::StudioTextField(QWidget* parent) : QWidget(parent), edit_(new QLineEdit(this)) {
    edit_->setFrame(false);
    edit_->setFont(studioFont(StudioFace::regular, 13));
    edit_->setAttribute(Qt::WA_MacShowFocusRect, false);
    edit_->installEventFilter(this);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(kPaddingX, kPaddingY, kPaddingX, kPaddingY);
    layout->addWidget(edit_);
    // Giving focus to the outer widget passes it on to the edit.
    setFocusProxy(edit_);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    followColorScheme(this, [this](ColorScheme scheme) { applyColors(edit_, scheme); });
}

void StudioTextField::setLeadingSymbol(const QString& symbolName) {
    symbol_ = symbolName;
    // With a symbol the text starts at 8 + 11 + 6 = 25 pixels.
    const int left = symbol_.isEmpty() ? kPaddingX : kPaddingX + kSymbolSize + kSymbolGap;
    layout()->setContentsMargins(left, kPaddingY, kPaddingX, kPaddingY);
    update();
}

// The filter only observes, and the event still goes on to the edit. update() merely schedules a
// repaint, so hasFocus() is read after the focus change has been handled.
bool StudioTextField::eventFilter(QObject* watched, QEvent* event) {
    if (watched == edit_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        update();
    return QWidget::eventFilter(watched, event);
}

void StudioTextField::paintEvent(QPaintEvent*) {
    const auto scheme = currentScheme();
    QPainter painter(this);
    paintPanel(painter, rect(), kCornerRadius, scheme);
    if (edit_->hasFocus()) {
        // The focus outline replaces the hairline.
        painter.setPen(QPen(StudioPalette::accent.resolve(scheme), 1));
        painter.setBrush(Qt::NoBrush);
        // The half pixel inset keeps the whole 1 pixel line inside the widget; on the bare edge
        // its outer half would be clipped.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kCornerRadius, kCornerRadius);
    }
    if (!symbol_.isEmpty())
        drawSymbol(painter, symbol_,
                   QRectF(kPaddingX, (height() - kSymbolSize) / 2.0, kSymbolSize, kSymbolSize),
                   StudioPalette::secondaryText.resolve(scheme));
}

}  // namespace velmo::views::kit
