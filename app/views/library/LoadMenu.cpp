// The Load menu of a library card.

#include "views/library/LoadMenu.h"

#include "views/kit/ColorSchemeFollower.h"
#include "views/kit/PointerCursor.h"
#include "views/kit/Popover.h"
#include "views/kit/StudioFonts.h"
#include "views/kit/StudioPalette.h"
#include "views/kit/StudioSymbols.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QVBoxLayout>

namespace velmo::views::library {
namespace {

constexpr qreal kFontSize = 13;
constexpr qreal kChevronSize = 9;
constexpr qreal kChevronGap = 4;
constexpr qreal kDisabledOpacity = 0.45;

// One track in the open menu: its name, highlighted under the pointer.
class LoadMenuItem : public QAbstractButton {
public:
    LoadMenuItem(const QString& text, QWidget* parent) : QAbstractButton(parent) {
        setText(text);
        setFont(kit::studioFont(kit::StudioFace::regular, kFontSize));
        setAttribute(Qt::WA_Hover);
        kit::usePointingHandCursor(this);
    }

    QSize sizeHint() const override {
        const QFontMetricsF metrics(font());
        return QSizeF(metrics.horizontalAdvance(text()) + 24, metrics.height() + 10).toSize();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const auto scheme = kit::currentScheme();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (isEnabled() && underMouse()) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(kit::StudioPalette::accent.resolve(scheme, 0.14));
            painter.drawRoundedRect(QRectF(rect()), 5, 5);
        }
        if (!isEnabled())
            painter.setOpacity(kDisabledOpacity);
        painter.setPen(kit::StudioPalette::primaryText.resolve(scheme));
        painter.setFont(font());
        painter.drawText(QRectF(rect()).adjusted(12, 0, -12, 0), Qt::AlignLeft | Qt::AlignVCenter, text());
    }
};

}  // namespace

LoadMenu::LoadMenu(QWidget* parent) : QAbstractButton(parent) {
    setText(QStringLiteral("Load"));
    setFont(kit::studioFont(kit::StudioFace::medium, kFontSize));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    kit::usePointingHandCursor(this);
    kit::followColorScheme(this);
    connect(this, &QAbstractButton::clicked, this, &LoadMenu::openPopover);
}

void LoadMenu::setItems(const QList<Item>& items) {
    if (items == items_)
        return;
    items_ = items;
    // An open menu follows the tracks as they change.
    const auto buttons = itemButtons();
    for (qsizetype index = 0; index < buttons.size() && index < items_.size(); ++index) {
        buttons[index]->setText(items_[index].label);
        buttons[index]->setEnabled(items_[index].enabled);
    }
}

QSize LoadMenu::sizeHint() const {
    const QFontMetricsF metrics(font());
    return QSizeF(metrics.horizontalAdvance(text()) + kChevronGap + kChevronSize + 8, metrics.height() + 8)
        .toSize();
}

QList<QAbstractButton*> LoadMenu::itemButtons() const {
    if (!popover_ || !popover_->content())
        return {};
    return popover_->content()->findChildren<QAbstractButton*>(QString(), Qt::FindDirectChildrenOnly);
}

bool LoadMenu::isOpen() const {
    return popover_ && popover_->isOpen();
}

void LoadMenu::openPopover() {
    if (isOpen())
        return;
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->setSpacing(2);
    for (const Item& item : items_) {
        auto* button = new LoadMenuItem(item.label, content);
        button->setEnabled(item.enabled);
        const model::TrackID track = item.track;
        connect(button, &QAbstractButton::clicked, this, [this, track] {
            if (popover_)
                popover_->close();
            emit trackChosen(track);
        });
        layout->addWidget(button);
    }
    popover_ = new kit::Popover(this);
    popover_->setContent(content);
    connect(popover_, &kit::Popover::closed, popover_, &QObject::deleteLater);
    popover_->open();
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
    const qreal x = (width() - textWidth - kChevronGap - kChevronSize) / 2;
    painter.setPen(color);
    painter.setFont(font());
    painter.drawText(QRectF(x, 0, textWidth + 1, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
    kit::drawSymbol(
        painter, QStringLiteral("chevron.up.chevron.down"),
        QRectF(x + textWidth + kChevronGap, (height() - kChevronSize) / 2, kChevronSize, kChevronSize),
        color);
}

}  // namespace velmo::views::library
