/*
 * Stacks a sign-in card above a footer whose button switches between signing in and signing up.
 * Each switch discards the current flow view and builds a new one for the chosen mode. The notice
 * and the offered sign-in are therefore kept here as well and handed to every new flow that should
 * show them. What the service reports about its instance comes back through the flow's signal and
 * decides whether the footer is shown.
 */
#include "views/auth/AuthGateView.h"

#include "views/kit/ColorSchemeFollower.h"
#include "views/kit/PointerCursor.h"
#include "views/kit/StudioFonts.h"
#include "views/kit/StudioPalette.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace velmo::views::auth {

namespace {

using views::kit::StudioFace;
using views::kit::StudioPalette;

// The footer: a hairline rule on top of the surface colour.
class Footer : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), StudioPalette::surface.current());
        painter.fillRect(QRect(0, 0, width(), 1), StudioPalette::border.current());
    }
};

// The mode switch: accent text inside a capsule outlined in the accent at 55 % opacity.
class CapsuleToggle : public QPushButton {
public:
    CapsuleToggle() {
        setFont(views::kit::studioFont(StudioFace::medium, 14));
        setFlat(true);
        views::kit::usePointingHandCursor(this);
    }
    // Leaves 16 px on either side of the text and 8 px above and below it, so the width changes
    // with the label.
    QSize sizeHint() const override {
        const QFontMetrics metrics(font());
        return QSize(metrics.horizontalAdvance(text()) + 32, metrics.height() + 16);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor accent = StudioPalette::accent.current();
        QColor outline = accent;
        outline.setAlphaF(0.55);
        // A 1 px pen is centred on its path, so the half-pixel inset keeps the outline inside the
        // widget. At 100 by 36 the capsule is 99 by 35, with a radius of 17.5 for fully round
        // ends.
        const QRectF capsule = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setPen(QPen(outline, 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
        painter.setPen(accent);
        painter.setFont(font());
        painter.drawText(rect(), Qt::AlignCenter, text());
    }
};

}  // namespace

AuthGateView::AuthGateView(velmo::auth::AuthClient* client, QWidget* parent)
    : QWidget(parent), client_(client), footer_(new Footer), prompt_(new QLabel), toggle_(new CapsuleToggle) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* flowHolder = new QWidget;
    flowArea_ = new QVBoxLayout(flowHolder);
    flowArea_->setAlignment(Qt::AlignCenter);
    column->addWidget(flowHolder, 1);
    column->addWidget(footer_);

    auto* row = new QHBoxLayout(footer_);
    row->setContentsMargins(0, 18, 0, 18);
    row->setSpacing(10);
    row->addStretch();
    row->addWidget(prompt_);
    row->addWidget(toggle_);
    row->addStretch();
    prompt_->setFont(views::kit::studioFont(StudioFace::regular, 14));

    connect(toggle_, &QPushButton::clicked, this,
            [this] { showMode(mode_ == AuthMode::signUp ? AuthMode::signInOrUp : AuthMode::signUp); });
    views::kit::followColorScheme(this, [this](platform::ColorScheme scheme) {
        QPalette palette = this->palette();
        palette.setColor(QPalette::Window, StudioPalette::background.resolve(scheme));
        setPalette(palette);
        // Without this the widget would not paint the window colour set above.
        setAutoFillBackground(true);
        prompt_->setStyleSheet(QStringLiteral("color: %1;")
                                   .arg(StudioPalette::secondaryInk.resolve(scheme).name(QColor::HexArgb)));
    });
    // Comes last because it fills the flow area and sets the texts of the prompt and the button,
    // which must exist by then.
    showMode(AuthMode::signInOrUp);
}

// Steps and input of the previous flow are not carried over. On the first call, from the
// constructor, there is no flow to remove.
void AuthGateView::showMode(AuthMode mode) {
    mode_ = mode;
    if (flow_) {
        flowArea_->removeWidget(flow_);
        // Deletion waits for the event loop, so events still being handled do not lose the view
        // under them.
        flow_->deleteLater();
    }
    flow_ = new AuthFlowView(client_, mode);
    flow_->setNotice(notice_);
    if (mode != AuthMode::signUp) {
        flow_->offerSignIn(offered_);
    }
    // The mode is read when the signal arrives. With sign-ups off, the footer disappears while
    // signing in, as its button would lead nowhere.
    connect(flow_, &AuthFlowView::environmentKnown, this,
            [this](const velmo::auth::AuthEnvironment& environment) {
                // The sign-up flow keeps its way back to signing in.
                footer_->setVisible(mode_ == AuthMode::signUp || environment.signUps);
            });
    flowArea_->addWidget(flow_, 0, Qt::AlignCenter);
    const bool signingUp = mode == AuthMode::signUp;
    prompt_->setText(signingUp ? QStringLiteral("Already have an account?")
                               : QStringLiteral("Don't have an account?"));
    toggle_->setText(signingUp ? QStringLiteral("Sign in") : QStringLiteral("Create account"));
    toggle_->updateGeometry();
}

// During a sign-up the offer is only stored; the next switch back to signing in shows it.
void AuthGateView::offerSignIn(const OfferedSignIn& offered) {
    offered_ = offered;
    if (mode_ != AuthMode::signUp) {
        flow_->offerSignIn(offered);
    }
}

void AuthGateView::setNotice(const QString& text) {
    notice_ = text;
    flow_->setNotice(text);
}

}  // namespace velmo::views::auth
