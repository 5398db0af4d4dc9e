// The menu-style picker.

#include "views/studio/StudioMenuPicker.h"

#include "views/kit/ColorSchemeFollower.h"
#include "views/kit/StudioPalette.h"
#include "views/kit/StudioSymbols.h"

#include <QFontMetricsF>
#include <QPainter>

namespace velmo::views::studio {
namespace {

using kit::StudioPalette;

// Shows one choice as text beside a chevron and offers the rest in a menu built afresh on each
// press. setOptions() supplies the list and the current index, which painting, measuring and
// popUp() all read. A choice travels out as an index through chosen() and changes nothing here, so
// the new text appears only after the owner calls setOptions() again.
constexpr qreal kPaddingX = 8;
constexpr qreal kPaddingY = 4;
constexpr qreal kChevronSize = 10;
constexpr qreal kChevronGap = 5;
constexpr qreal kCornerRadius = 6;
constexpr qreal kDisabledOpacity = 0.45;

}  // namespace

StudioMenuPicker::StudioMenuPicker(const QString& title, const QFont& font, QWidget* parent)
    : QAbstractButton(parent), focusRing_(new kit::FocusRing(this)) {
    setAccessibleName(title);
    setFont(font);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    kit::followColorScheme(this);
    connect(this, &QAbstractButton::clicked, this, &StudioMenuPicker::popUp);
}

// An index outside the list is stored as -1, so shownText() can index the list unchecked: with
// three options, 2 is kept while 3 and -5 both become -1 and show `fallback`.
void StudioMenuPicker::setOptions(const QStringList& options, int current, const QString& fallback) {
    // An open menu's choices report their index in the list it was built from: once the list changes they
    // would pick something other than what they show, so the menu closes.
    if (menu_ && options != options_)
        menu_->close();
    options_ = options;
    current_ = current >= 0 && current < options.size() ? current : -1;
    fallback_ = fallback;
    // The hint depends on the texts and the size policy is Fixed, so the layout has to ask for it
    // again.
    updateGeometry();
    update();
}

QString StudioMenuPicker::shownText() const {
    return current_ >= 0 ? options_.at(current_) : fallback_;
}

// Measures the widest of all options and the fallback, not the shown one, so the width stays put
// when the choice changes. With a widest text of 60 and a font height of 14 the hint is 60 + 5 +
// 10 + 16 = 91 by 14 + 8 = 22.
QSize StudioMenuPicker::sizeHint() const {
    const QFontMetricsF metrics(font());
    qreal widest = metrics.horizontalAdvance(fallback_);
    for (const auto& option : options_)
        widest = std::max(widest, metrics.horizontalAdvance(option));
    return QSizeF(widest + kChevronGap + kChevronSize + 2 * kPaddingX, metrics.height() + 2 * kPaddingY)
        .toSize();
}

void StudioMenuPicker::popUp() {
    // A menu that closed is deleted later; only one still showing stands in the way of a new one.
    if (menu_ && menu_->isVisible())
        return;
    auto* menu = new kit::StudioMenu(this);
    // Closing deletes the menu, and the QPointer `menu_` then turns null by itself.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (int index = 0; index < options_.size(); ++index) {
        auto* action = menu->addItem(options_.at(index));
        action->setCheckable(true);
        action->setChecked(index == current_);
        // The index is captured by value, since the loop variable is gone when the action fires.
        connect(action, &QAction::triggered, this, [this, index] { emit chosen(index); });
    }
    menu_ = menu;
    menu->popupBelow(this);
}

void StudioMenuPicker::paintEvent(QPaintEvent*) {
    const auto scheme = kit::currentScheme();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        painter.setOpacity(kDisabledOpacity);
    // The half-pixel inset centres the 1 px outline on pixel rows, keeping it sharp and inside the
    // widget.
    const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(StudioPalette::border.resolve(scheme), 1));
    painter.setBrush(StudioPalette::surface.resolve(scheme));
    painter.drawRoundedRect(bounds, kCornerRadius, kCornerRadius);
    focusRing_->paint(painter, bounds, kCornerRadius);
    const QColor ink = StudioPalette::primaryText.resolve(scheme);
    painter.setFont(font());
    painter.setPen(ink);
    painter.drawText(bounds.adjusted(kPaddingX, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, shownText());
    kit::drawSymbol(painter, QStringLiteral("chevron.up.chevron.down"),
                    QRectF(bounds.right() - kPaddingX - kChevronSize, bounds.center().y() - kChevronSize / 2,
                           kChevronSize, kChevronSize),
                    StudioPalette::secondaryText.resolve(scheme));
}

}  // namespace velmo::views::studio
