#include "entry/AuthFlowView.h"

#include "views/kit/ColorSchemeFollower.h"
#include "views/kit/StudioButton.h"
#include "views/kit/StudioFonts.h"
#include "views/kit/StudioPalette.h"

#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace velmo::entry {

namespace {

using views::kit::StudioFace;
using views::kit::StudioPalette;

constexpr int kWidth = 360;
constexpr int kCornerRadius = 12;

struct ModeTexts {
    QString title;
    QString subtitle;
};

ModeTexts textsFor(AuthMode mode) {
    switch (mode) {
        case AuthMode::signUp:
            return {QStringLiteral("Create your account"), QStringLiteral("to continue to Korvandel")};
        case AuthMode::signIn:
            return {QStringLiteral("Sign in"), QStringLiteral("to continue to Korvandel")};
        case AuthMode::signInOrUp:
            break;
    }
    return {QStringLiteral("Sign in or create an account"), QStringLiteral("to continue to Korvandel")};
}

QLineEdit* field(const QString& placeholder, QLineEdit::EchoMode echo = QLineEdit::Normal) {
    auto* edit = new QLineEdit;
    edit->setPlaceholderText(placeholder);
    edit->setEchoMode(echo);
    edit->setFont(views::kit::studioFont(StudioFace::regular, 14));
    edit->setMinimumHeight(36);
    return edit;
}

}  // namespace

AuthFlowView::AuthFlowView(auth::AuthClient* client, AuthMode mode, QWidget* parent)
    : QWidget(parent),
      client_(client),
      mode_(mode),
      title_(new QLabel(textsFor(mode).title)),
      subtitle_(new QLabel(textsFor(mode).subtitle)),
      email_(field(QStringLiteral("Email address"))),
      password_(field(QStringLiteral("Password"), QLineEdit::Password)),
      code_(field(QStringLiteral("Verification code"))),
      error_(new QLabel),
      continue_(
          new views::kit::StudioButton(views::kit::StudioButton::Kind::primary, QStringLiteral("Continue"))) {
    setObjectName(QStringLiteral("authFlow"));
    setFixedWidth(kWidth + 2 * 32);
    title_->setFont(views::kit::studioFont(StudioFace::medium, 20));
    subtitle_->setFont(views::kit::studioFont(StudioFace::regular, 13));
    error_->setFont(views::kit::studioFont(StudioFace::regular, 12));
    error_->setWordWrap(true);
    error_->hide();
    continue_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    code_->hide();
    email_->setAccessibleName(QStringLiteral("Email address"));
    password_->setAccessibleName(QStringLiteral("Password"));
    code_->setAccessibleName(QStringLiteral("Verification code"));

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(32, 32, 32, 32);
    column->setSpacing(12);
    column->addWidget(title_, 0, Qt::AlignHCenter);
    column->addWidget(subtitle_, 0, Qt::AlignHCenter);
    column->addSpacing(8);
    column->addWidget(email_);
    column->addWidget(password_);
    column->addWidget(code_);
    column->addWidget(error_);
    column->addWidget(continue_);

    connect(continue_, &QAbstractButton::clicked, this, &AuthFlowView::submit);
    for (QLineEdit* edit : {email_, password_, code_}) {
        connect(edit, &QLineEdit::returnPressed, this, &AuthFlowView::submit);
    }
    views::kit::followColorScheme(this, [this](platform::ColorScheme scheme) {
        const auto hex = [scheme](const views::kit::ColorRole& role) {
            return role.resolve(scheme).name(QColor::HexArgb);
        };
        setStyleSheet(
            QStringLiteral("QWidget#authFlow { background: %1; border: 1px solid %2; border-radius: %6px; }"
                           "QLabel { color: %3; background: transparent; border: none; }"
                           "QLineEdit { background: %4; color: %3; border: 1px solid %2;"
                           " border-radius: %6px; padding: 0 10px; selection-background-color: %5; }"
                           "QLineEdit:focus { border: 1px solid %5; }")
                .arg(hex(StudioPalette::surface), hex(StudioPalette::border), hex(StudioPalette::ink),
                     hex(StudioPalette::card), hex(StudioPalette::accent))
                .arg(kCornerRadius));
        subtitle_->setStyleSheet(QStringLiteral("color: %1;").arg(hex(StudioPalette::secondaryInk)));
        // Errors keep one red in both schemes, legible on either surface.
        error_->setStyleSheet(QStringLiteral("color: #d1453b;"));
    });
    setAttribute(Qt::WA_StyledBackground);
}

QString AuthFlowView::errorText() const {
    return error_->isHidden() ? QString() : error_->text();
}

void AuthFlowView::submit() {
    if (!continue_->isEnabled()) {
        return;
    }
    setBusy(true);
    runSubmit(this, client_, mode_, waitingForCode_, email_->text().trimmed(), password_->text(),
              code_->text().trimmed());
}

QCoro::Task<> AuthFlowView::runSubmit(QPointer<AuthFlowView> view, QPointer<auth::AuthClient> client,
                                      AuthMode mode, bool codeStep, QString email, QString password,
                                      QString code) {
    if (!client) {
        co_return;
    }
    std::optional<QString> error;
    bool needsCode = false;
    if (codeStep) {
        const auto done = co_await client->completeSignUpWithEmailCode(code);
        if (!done) {
            error = done.error().localizedDescription();
            needsCode = true;
        }
    } else {
        bool tryNewAccount = mode == AuthMode::signUp;
        if (mode != AuthMode::signUp) {
            const auto signedIn = co_await client->signInWithPassword(email, password);
            if (!signedIn) {
                error = signedIn.error().localizedDescription();
                // Only an address the service has no account for may become a new account; every other
                // refusal (a wrong password, a busy or failing service) is shown as the service put it.
                tryNewAccount = mode == AuthMode::signInOrUp && signedIn.error().isIdentifierNotFound();
            } else if (signedIn.value().kind != auth::SignInStep::Kind::complete) {
                error = QString::fromLatin1(
                    "This account needs a sign-in step that this view does not offer yet.");
            }
        }
        if (tryNewAccount && client) {
            const auto created = co_await client->signUp(email, password);
            if (created) {
                error.reset();
                needsCode = created.value() == auth::SignInProgress::needsEmailCode;
            } else {
                error = created.error().localizedDescription();
            }
        }
    }
    if (view) {
        view->finish(error, needsCode);
    }
}

void AuthFlowView::finish(std::optional<QString> error, bool needsCode) {
    setBusy(false);
    error_->setText(error.value_or(QString()));
    error_->setVisible(error.has_value());
    if (needsCode && !waitingForCode_) {
        waitingForCode_ = true;
        subtitle_->setText(QStringLiteral("Enter the code we sent to ") + email_->text().trimmed());
        email_->hide();
        password_->hide();
        code_->show();
        code_->setFocus();
        continue_->setText(QStringLiteral("Verify"));
    }
}

void AuthFlowView::setBusy(bool busy) {
    continue_->setEnabled(!busy);
    for (QLineEdit* edit : {email_, password_, code_}) {
        edit->setReadOnly(busy);
    }
}

}  // namespace velmo::entry
