/*
 * Draws a symbol and a text for the credit balance and keeps both in step with answers that arrive
 * asynchronously. Coming into view or a success notification starts runRefresh, which awaits the
 * gateway and hands the result to applyOutcome. That one method changes the balance, the failure
 * flag and the empty flag, then renews the texts, the size and the painting, and announces a
 * change of the empty flag. The popover is built on the first click and kept for later ones.
 */
#include "views/account/CreditBalanceButton.h"

#include "model/GenerationNotifications.h"
#include "platform/ApplicationEvents.h"
#include "views/account/PopoverLines.h"
#include "views/kit/ColorSchemeFollower.h"
#include "views/kit/PointerCursor.h"
#include "views/kit/Popover.h"
#include "views/kit/StudioFonts.h"
#include "views/kit/StudioPalette.h"
#include "views/kit/StudioSymbols.h"

#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QShowEvent>
#include <QVBoxLayout>

namespace velmo::views::account {

namespace {

using views::kit::StudioPalette;

constexpr qreal kSymbolSize = 11;
constexpr qreal kGap = 6;
constexpr qreal kTextSize = 12;
constexpr qreal kOpacityWhileInfoShown = 0.85;
const QString kOutOfCredits = QStringLiteral("You're out of credits. Ask a beta admin for a grant.");

}  // namespace

CreditBalanceButton::CreditBalanceButton(std::shared_ptr<const gateway::GenerationClient> client,
                                         QWidget* parent)
    : QAbstractButton(parent), client_(std::move(client)) {
    setFont(views::kit::studioFont(views::kit::StudioFace::medium, kTextSize));
    setAccessibleDescription(QStringLiteral("Shows how credits work during beta"));
    views::kit::usePointingHandCursor(this);
    views::kit::followColorScheme(this);
    connect(this, &QAbstractButton::clicked, this, &CreditBalanceButton::showInfo);
    connect(&platform::ApplicationEvents::instance(), &platform::ApplicationEvents::posted, this,
            [this](const QString& name) {
                if (name == model::generationSucceededNotification()) {
                    refreshBalance();
                }
            });
    // There is neither a balance nor a failure yet, so this sets the loading text that stands
    // until the first answer is applied.
    updateDescriptions();
}

CreditBalanceButton::~CreditBalanceButton() {
    cancel_.cancel();
}

void CreditBalanceButton::refreshBalance() {
    // The increment comes before the use, so the first refresh is number 1 and a lastApplied_ of 0
    // means that nothing has been applied yet.
    runRefresh(this, client_, cancel_, ++refreshesStarted_);
}

QCoro::Task<> CreditBalanceButton::runRefresh(QPointer<CreditBalanceButton> button,
                                              std::shared_ptr<const gateway::GenerationClient> client,
                                              platform::CancelToken cancel, quint64 number) {
    const auto outcome = co_await client->fetchCreditBalance(cancel);
    if (!button || cancel.isCancelled()) {
        co_return;
    }
    // A failure travels on as an empty optional, which keeps it apart from a received balance of
    // 0.
    std::optional<qint64> balance;
    if (outcome) {
        balance = outcome.value();
    }
    button->applyOutcome(number, balance);
}

// With refreshes 1 and 2 under way, the answer to 2 sets lastApplied_ to 2, and an answer to 1
// that comes later is dropped whether it succeeded or failed.
void CreditBalanceButton::applyOutcome(quint64 number, std::optional<qint64> balance) {
    if (number < lastApplied_) {
        return;
    }
    lastApplied_ = number;
    if (balance) {
        balance_ = balance;
    }
    failed_ = !balance;
    // Taken from this answer and not from balance_: when a failure follows a balance of 0,
    // balance_ still holds 0 but the button no longer counts as empty.
    const bool empty = balance && *balance == 0;
    const bool emptyChangedNow = empty != isEmpty_;
    isEmpty_ = empty;
    updateDescriptions();
    // sizeHint depends on the label's width, so the layout has to ask for it again after the text
    // has changed.
    updateGeometry();
    update();
    // Emitted last, so a slot that asks isEmpty() or currentText() already sees the new state.
    if (emptyChangedNow) {
        emit emptyChanged(isEmpty_);
    }
}

QString CreditBalanceButton::symbolName() const {
    return isEmpty_ ? QStringLiteral("exclamationmark.circle.fill") : QStringLiteral("circle.grid.2x2.fill");
}

QColor CreditBalanceButton::contentColor() const {
    return (isEmpty_ ? StudioPalette::accent : StudioPalette::ink).current();
}

bool CreditBalanceButton::isShowingInfo() const {
    return popover_ && popover_->isOpen();
}

void CreditBalanceButton::updateDescriptions() {
    const auto text = currentText();
    setText(text.label);
    setAccessibleName(text.accessibleName);
    setToolTip(isEmpty_ ? kOutOfCredits : QStringLiteral("About credits"));
    // showInfo creates the popover before this line, so a line implies a popover. Showing or
    // hiding the line changes the height the content needs, hence the new size.
    if (outOfCreditsLine_) {
        outOfCreditsLine_->setVisible(isEmpty_);
        popover_->adjustSize();
    }
}

void CreditBalanceButton::showInfo() {
    if (!popover_) {
        popover_ = new views::kit::Popover(this);
        auto* content = new QWidget;
        auto* column = popoverColumn(content);
        auto* title = popoverLine(QStringLiteral("Credits"), views::kit::StudioFace::medium, 13);
        auto* note =
            popoverLine(QStringLiteral("For now (beta), 1 AI generation is 1 credit — this may change!"),
                        views::kit::StudioFace::regular, 12);
        outOfCreditsLine_ = popoverLine(kOutOfCredits, views::kit::StudioFace::regular, 12);
        column->addWidget(title);
        column->addWidget(note);
        column->addWidget(outOfCreditsLine_);
        content->setFixedWidth(260);
        views::kit::followColorScheme(content,
                                      [title, note, line = outOfCreditsLine_](platform::ColorScheme scheme) {
                                          colorPopoverLine(title, StudioPalette::ink.resolve(scheme));
                                          colorPopoverLine(note, StudioPalette::secondaryInk.resolve(scheme));
                                          colorPopoverLine(line, StudioPalette::accent.resolve(scheme));
                                      });
        // Answers applied before the first click found no line to update, so its visibility is set
        // from the current state here.
        outOfCreditsLine_->setVisible(isEmpty_);
        popover_->setContent(content);
        // paintEvent draws the button at 0.85 opacity while the popover is open, so closing it
        // must cause a repaint, just as opening it does below.
        connect(popover_, &views::kit::Popover::closed, this, qOverload<>(&QWidget::update));
    }
    popover_->open();
    update();
}

QSize CreditBalanceButton::sizeHint() const {
    const QFontMetricsF metrics(font());
    // The width is 11 for the symbol, 6 for the gap and the text's advance, rounded up so the last
    // letter is not clipped: a text 50.3 wide gives 68.
    return QSize(qCeil(kSymbolSize + kGap + metrics.horizontalAdvance(text())), qCeil(metrics.height()) + 4);
}

void CreditBalanceButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(isShowingInfo() ? kOpacityWhileInfoShown : 1.0);
    const QColor color = contentColor();
    // The symbol's square is centred vertically: in a height of 20 it starts at 4.5.
    views::kit::drawSymbol(painter, symbolName(),
                           QRectF(0, (height() - kSymbolSize) / 2, kSymbolSize, kSymbolSize), color);
    painter.setPen(color);
    painter.setFont(font());
    const qreal x = kSymbolSize + kGap;
    painter.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
}

void CreditBalanceButton::showEvent(QShowEvent* event) {
    QAbstractButton::showEvent(event);
    // Every time the button comes into view, not when the window is merely restored.
    if (!event->spontaneous()) {
        refreshBalance();
    }
}

}  // namespace velmo::views::account
