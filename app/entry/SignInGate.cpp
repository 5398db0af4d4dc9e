#include "entry/SignInGate.h"

#include "entry/AuthGateView.h"
#include "views/kit/ActivityIndicator.h"
#include "views/kit/ColorSchemeFollower.h"
#include "views/kit/StudioFonts.h"
#include "views/kit/StudioPalette.h"

#include <QLabel>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace velmo::entry {

namespace {

using views::kit::StudioPalette;

QWidget* makeRestoringView() {
    auto* view = new QWidget;
    auto* column = new QVBoxLayout(view);
    column->setAlignment(Qt::AlignCenter);
    column->setSpacing(12);
    // The kit's turning spokes: a bar in the platform's busy mode draws as a full, finished-looking bar here.
    auto* busy = new views::kit::ActivityIndicator(32);
    auto* label = new QLabel(QStringLiteral("Restoring your session…"));
    label->setFont(views::kit::studioFont(views::kit::StudioFace::regular, 14));
    label->setAlignment(Qt::AlignCenter);
    column->addWidget(busy, 0, Qt::AlignHCenter);
    column->addWidget(label, 0, Qt::AlignHCenter);
    views::kit::followColorScheme(view, [view, label](platform::ColorScheme scheme) {
        QPalette palette = view->palette();
        palette.setColor(QPalette::Window, StudioPalette::background.resolve(scheme));
        view->setPalette(palette);
        view->setAutoFillBackground(true);
        label->setStyleSheet(QStringLiteral("color: %1;")
                                 .arg(StudioPalette::secondaryInk.resolve(scheme).name(QColor::HexArgb)));
    });
    return view;
}

}  // namespace

SignInGate::SignInGate(auth::AuthClient* client, StudioFactory studioFactory, QWidget* parent)
    : QWidget(parent),
      client_(client),
      studioFactory_(std::move(studioFactory)),
      pages_(new QStackedLayout(this)),
      restoring_(makeRestoringView()) {
    setMinimumSize(minimumContentSize);
    pages_->addWidget(restoring_);
    if (client_) {
        connect(client_, &auth::AuthClient::stateChanged, this, &SignInGate::evaluate);
    }
    evaluate();
}

void SignInGate::evaluate() {
    State next = State::restoring;
    if (client_ && client_->isLoaded()) {
        next = client_->user() ? State::signedIn : State::signedOut;
    }
    if (next == state_ && (next != State::signedOut || authGate_) && (next != State::signedIn || studio_)) {
        return;
    }
    if (next != State::signedIn) {
        retire(studio_);
        studio_ = nullptr;
    }
    if (next != State::signedOut) {
        retire(authGate_);
        authGate_ = nullptr;
    }
    state_ = next;
    switch (state_) {
        case State::restoring:
            pages_->setCurrentWidget(restoring_);
            break;
        case State::signedOut:
            // A fresh view each time, so it starts in sign-in-or-up whatever was shown before the last
            // sign-in.
            authGate_ = new AuthGateView(client_);
            pages_->addWidget(authGate_);
            pages_->setCurrentWidget(authGate_);
            break;
        case State::signedIn:
            studio_ = studioFactory_(client_);
            pages_->addWidget(studio_);
            pages_->setCurrentWidget(studio_);
            break;
    }
}

void SignInGate::retire(QWidget* page) {
    // The sign-out that brought us here may still be returning through the account menu inside the studio:
    // the page goes from the window now and is deleted once that call has unwound.
    if (page) {
        pages_->removeWidget(page);
        page->hide();
        page->deleteLater();
    }
}

void SignInGate::openURL(const QUrl& url) {
    if (client_) {
        client_->handleURL(url);
    }
}

}  // namespace velmo::entry
