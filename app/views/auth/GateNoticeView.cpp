/*
 * Shows a title, a message and one or two buttons on a centred card, and turns clicks into
 * primaryPressed() and secondaryPressed(). It does no work of its own: the listener reacts, then
 * reports back through setMessage() and setBusy(). The second button may not exist, so code that
 * touches secondary_ must allow for null.
 */
#include "views/auth/GateNoticeView.h"

#include "views/auth/AuthCard.h"
#include "views/kit/ColorSchemeFollower.h"
#include "views/kit/StudioButton.h"
#include "views/kit/StudioFonts.h"
#include "views/kit/StudioPalette.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QVBoxLayout>

namespace velmo::views::auth {

using views::kit::StudioButton;
using views::kit::StudioPalette;

GateNoticeView::GateNoticeView(const QString& title, const QString& primaryText, const QString& secondaryText,
                               QWidget* parent)
    : QWidget(parent),
      title_(new QLabel(title)),
      message_(new QLabel),
      primary_(new StudioButton(StudioButton::Kind::primary, primaryText)) {
    // The notice sits in the same card as the sign-in steps, centred on the background.
    auto* card = new QWidget;
    styleAsAuthCard(card);
    // The width is fixed so that long messages wrap instead of widening the card: 424 less the two
    // margins of 32 leaves 360 for the text.
    card->setFixedWidth(424);
    auto* outer = new QVBoxLayout(this);
    outer->setAlignment(Qt::AlignCenter);
    outer->addWidget(card, 0, Qt::AlignCenter);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(32, 32, 32, 32);
    column->setSpacing(14);
    title_->setFont(views::kit::studioFont(views::kit::StudioFace::medium, 20));
    title_->setAlignment(Qt::AlignCenter);
    title_->setWordWrap(true);
    // The message holds the service's words: shown as they are, never read as markup.
    message_->setObjectName(QStringLiteral("authSubtitle"));
    message_->setTextFormat(Qt::PlainText);
    message_->setWordWrap(true);
    message_->setAlignment(Qt::AlignCenter);
    message_->setFont(views::kit::studioFont(views::kit::StudioFace::regular, 13));
    auto* actions = new QHBoxLayout;
    actions->setSpacing(10);
    // Together with the stretch after the buttons, this centres them whether there is one or two.
    actions->addStretch();
    actions->addWidget(primary_);
    primary_->setFocusPolicy(Qt::StrongFocus);
    connect(primary_, &StudioButton::clicked, this, &GateNoticeView::primaryPressed);
    if (!secondaryText.isEmpty()) {
        secondary_ = new StudioButton(StudioButton::Kind::secondary, secondaryText);
        secondary_->setFocusPolicy(Qt::StrongFocus);
        actions->addWidget(secondary_);
        connect(secondary_, &StudioButton::clicked, this, &GateNoticeView::secondaryPressed);
    }
    actions->addStretch();
    column->addWidget(title_);
    column->addWidget(message_);
    column->addSpacing(4);
    column->addLayout(actions);
    views::kit::followColorScheme(this, [this](platform::ColorScheme scheme) {
        // Starts from the current palette so that only the window colour changes. A plain child
        // widget does not paint its background by itself, hence the auto-fill.
        QPalette palette = this->palette();
        palette.setColor(QPalette::Window, StudioPalette::background.resolve(scheme));
        setPalette(palette);
        setAutoFillBackground(true);
    });
}

void GateNoticeView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Ready for the keyboard: Return takes the main action, Tab reaches the second.
    primary_->setFocus(Qt::OtherFocusReason);
}

void GateNoticeView::keyPressEvent(QKeyEvent* event) {
    if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter) {
        QWidget::keyPressEvent(event);
        return;
    }
    // Return presses the button that has the focus, so with the focus on the second button it
    // takes that one; without a focused button it takes the main action. While busy the target is
    // disabled and the key is used up without effect.
    auto* focused = qobject_cast<StudioButton*>(focusWidget());
    StudioButton* target = focused ? focused : primary_;
    if (target->isEnabled()) {
        target->click();
    }
}

void GateNoticeView::setMessage(const QString& message) {
    // The text must be set first, because heightForWidth() measures what the label holds. Each
    // call works the minimum out afresh, so a short message after a long one lowers it again.
    message_->setText(message);
    // A centred column gives a wrapped label only one line unless it asks for the height of all of them.
    message_->setMinimumHeight(message_->heightForWidth(message_->width()));
}

// Disabling the buttons also stops Return, which checks the target before clicking, so a running
// retry cannot be started again from here.
void GateNoticeView::setBusy(bool busy) {
    primary_->setEnabled(!busy);
    if (secondary_) {
        secondary_->setEnabled(!busy);
    }
}

}  // namespace velmo::views::auth
