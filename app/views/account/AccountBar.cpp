#include "views/account/AccountBar.h"

#include "views/account/AccountButton.h"
#include "views/account/AccountMenuButton.h"
#include "views/account/CreditBalanceButton.h"
#include "views/kit/ColorSchemeFollower.h"
#include "views/kit/FocusRing.h"
#include "views/kit/StudioPalette.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace velmo::views::account {

namespace {

using views::kit::StudioPalette;

// The divider between the balance and the menu: a 1 × 16 hairline in the border colour.
class Divider : public QWidget {
public:
    Divider() { setFixedSize(1, 16); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(rect(), StudioPalette::border.current());
    }
};

}  // namespace

AccountBar::AccountBar(std::shared_ptr<const gateway::GenerationClient> client,
                       velmo::auth::AuthClient* authClient, AccountSettings settings, QWidget* parent)
    : QWidget(parent),
      credits_(new CreditBalanceButton(std::move(client))),
      menu_(new AccountMenuButton(authClient, settings)),
      account_(new AccountButton(authClient, settings.publishableKey)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 4, 5, 4);
    row->setSpacing(10);
    row->addWidget(credits_);
    row->addWidget(new Divider);
    row->addWidget(menu_);
    row->addWidget(account_);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The three controls are too small to hold a ring inside their own edges: the bar draws each ring
    // around its control, in the room the row leaves between them.
    for (QWidget* control :
         {static_cast<QWidget*>(credits_), static_cast<QWidget*>(menu_), static_cast<QWidget*>(account_)})
        rings_.push_back({control, new views::kit::FocusRing(control, this)});
    views::kit::followColorScheme(this);
    connect(credits_, &CreditBalanceButton::emptyChanged, this, [this](bool empty) {
        outOfCredits_ = empty;
        update();
    });
}

QColor AccountBar::outlineColor() const {
    return (outOfCredits_ ? StudioPalette::accent : StudioPalette::border).current();
}

void AccountBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF capsule = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = capsule.height() / 2;
    painter.setBrush(StudioPalette::surface.current());
    painter.setPen(QPen(outlineColor(), 1));
    painter.drawRoundedRect(capsule, radius, radius);
    for (const auto& [control, ring] : rings_) {
        // Round controls get a round ring, the balance a capsule; all stay inside the bar's height.
        const QRectF around = QRectF(control->geometry()).adjusted(-4, -3, 4, 3) & QRectF(rect());
        const qreal side = std::min(around.width(), around.height());
        ring->paint(painter, around, side / 2);
    }
}

}  // namespace velmo::views::account
