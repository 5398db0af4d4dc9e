// The Load menu of a library card.

#include "views/library/LoadMenu.h"

#include "views/kit/ColorSchemeFollower.h"
#include "views/kit/FocusRing.h"
#include "views/kit/PointerCursor.h"
#include "views/kit/StudioFonts.h"
#include "views/kit/StudioPalette.h"
#include "views/kit/StudioSymbols.h"

#include <QAction>
#include <QFontMetricsF>
#include <QPainter>

namespace velmo::views::library {
namespace {

// A click runs openMenu, which builds a fresh menu from items_ and turns a triggered action into
// trackChosen. setItems replaces the stored list and, while a menu is open, also rewrites its
// actions in place. menu_ is a guarded pointer, because the menu deletes itself on closing.
constexpr qreal kFontSize = 13;
constexpr qreal kChevronSize = 9;
constexpr qreal kChevronGap = 4;
constexpr qreal kDisabledOpacity = 0.45;

}  // namespace

LoadMenu::LoadMenu(QWidget* parent) : QAbstractButton(parent), focusRing_(new kit::FocusRing(this)) {
    setText(QStringLiteral("Load"));
    setFont(kit::studioFont(kit::StudioFace::medium, kFontSize));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    kit::usePointingHandCursor(this);
    kit::followColorScheme(this);
    connect(this, &QAbstractButton::clicked, this, &LoadMenu::openMenu);
}

void LoadMenu::setItems(const QList<Item>& items) {
    if (items == items_)
        return;
    items_ = items;
    // An open menu follows the tracks as they change.
    if (!isOpen())
        return;
    // Items and actions are paired by position, and only label and enabled state are refreshed.
    // Each action keeps the track it was given on opening, so the order of tracks must stay the
    // same while the menu is open.
    const auto actions = menu_->actions();
    for (qsizetype index = 0; index < actions.size() && index < items_.size(); ++index) {
        actions[index]->setText(items_[index].label);
        actions[index]->setEnabled(items_[index].enabled);
    }
}

QSize LoadMenu::sizeHint() const {
    const QFontMetricsF metrics(font());
    // The extra 8 leaves 4 on each side of the centred content: a text 30 wide and 16 high gives
    // 51 by 24.
    return QSizeF(metrics.horizontalAdvance(text()) + kChevronGap + kChevronSize + 8, metrics.height() + 8)
        .toSize();
}

bool LoadMenu::isOpen() const {
    // The pointer alone is not enough: deletion on close is deferred, so a closed menu can still
    // exist for a moment.
    return menu_ && menu_->isOpen();
}

void LoadMenu::openMenu() {
    if (isOpen())
        return;
    menu_ = new kit::StudioMenu(this);
    menu_->setAttribute(Qt::WA_DeleteOnClose);
    for (const Item& item : items_) {
        QAction* action = menu_->addItem(item.label);
        action->setEnabled(item.enabled);
        // The track is captured by value, since setItems may replace items_ while the menu is
        // open.
        connect(action, &QAction::triggered, this, [this, track = item.track] { emit trackChosen(track); });
    }
    menu_->popupBelow(this);
}

void LoadMenu::paintEvent(QPaintEvent*) {
    const auto scheme = kit::currentScheme();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        painter.setOpacity(kDisabledOpacity);
    const QColor color = kit::StudioPalette::accent.resolve(scheme, isDown() ? 0.7 : 1.0);
    const QFontMetricsF metrics(font());
    const qreal textWidth = metrics.horizontalAdvance(text());
    // Centres text, gap and chevron as one group. With width 51 and text 30 the text starts at 4
    // and the chevron at 38.
    const qreal x = (width() - textWidth - kChevronGap - kChevronSize) / 2;
    painter.setPen(color);
    painter.setFont(font());
    painter.drawText(QRectF(x, 0, textWidth + 1, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
    kit::drawSymbol(
        painter, QStringLiteral("chevron.up.chevron.down"),
        QRectF(x + textWidth + kChevronGap, (height() - kChevronSize) / 2, kChevronSize, kChevronSize),
        color);
    focusRing_->paint(painter, QRectF(rect()), 6);
}

}  // namespace velmo::views::library
