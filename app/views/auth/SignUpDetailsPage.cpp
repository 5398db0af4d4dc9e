/*
 * Builds a form from the list of missing details and reads it back as a list in the same order.
 * The constructor makes a text field for each entry, or the check box for the legal terms, and
 * details() walks the same list again, relying on every entry having its control. It stops at the
 * first gap and reports it through the base page's showError(), so nothing is returned until all
 * entries are filled in.
 */
#include "views/auth/SignUpDetailsPage.h"

#include "views/kit/StudioCheckBox.h"

#include <QDesktopServices>
#include <QHBoxLayout>

namespace velmo::views::auth {

namespace {

using velmo::auth::SignUpField;

struct FieldTexts {
    QString name;
    // The service's name of the field, which its refusals about it use.
    QString parameter;
};

// The legal terms have no text field, so they yield empty texts; the constructor handles them
// before it gets here.
FieldTexts textsOf(SignUpField field) {
    switch (field) {
        case SignUpField::username:
            return {QStringLiteral("Username"), QStringLiteral("username")};
        case SignUpField::firstName:
            return {QStringLiteral("First name"), QStringLiteral("first_name")};
        case SignUpField::lastName:
            return {QStringLiteral("Last name"), QStringLiteral("last_name")};
        case SignUpField::phoneNumber:
            return {QStringLiteral("Phone number"), QStringLiteral("phone_number")};
        case SignUpField::legalAccepted:
            break;
    }
    return {};
}

}  // namespace

SignUpDetailsPage::SignUpDetailsPage(const QList<SignUpField>& missing,
                                     const velmo::auth::AuthEnvironment& environment, QWidget* parent)
    : AuthStepPage(QStringLiteral("Complete your account"),
                   QStringLiteral("Korvandel needs a few more details to create your account."),
                   QStringLiteral("Continue"), parent),
      missing_(missing) {
    for (const SignUpField field : missing) {
        if (field == SignUpField::legalAccepted) {
            addLegalTerms(environment);
            continue;
        }
        const FieldTexts texts = textsOf(field);
        QLineEdit* edit = addField(texts.name, QLineEdit::Normal, texts.parameter);
        // The hint suggests a suitable on-screen keyboard; it does not stop other characters from
        // being typed.
        if (field == SignUpField::phoneNumber) {
            edit->setInputMethodHints(Qt::ImhDialableCharactersOnly);
        }
        // This map is separate from the base page's own list of fields, which addField() has
        // already updated for the Tab order and the busy state.
        fields_.insert(field, edit);
    }
}

void SignUpDetailsPage::addLegalTerms(const velmo::auth::AuthEnvironment& environment) {
    auto* row = new QWidget;
    auto* column = new QVBoxLayout(row);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    // One address is enough for the wording that points below; with neither, no link follows and
    // the text must stand alone.
    const bool linked = !environment.termsURL.isEmpty() || !environment.privacyPolicyURL.isEmpty();
    legal_ = new views::kit::StudioCheckBox(linked ? QStringLiteral("I agree to the terms below")
                                                   : QStringLiteral("I agree to the legal terms"));
    legal_->setFocusPolicy(Qt::StrongFocus);
    column->addWidget(legal_);
    // Tab visits the check box first, then the links that are really made. With terms but no
    // privacy policy the chain is the check box and "Terms of Service".
    QList<QWidget*> chain{legal_};
    auto* links = new QHBoxLayout;
    links->setContentsMargins(0, 0, 0, 0);
    links->setSpacing(8);
    for (const auto& [text, url] :
         {std::pair{QStringLiteral("Terms of Service"), environment.termsURL},
          std::pair{QStringLiteral("Privacy Policy"), environment.privacyPolicyURL}}) {
        if (url.isEmpty()) {
            continue;
        }
        // The click handler keeps its own copy of the address, because the environment is merely
        // borrowed for this call and the link outlives it.
        auto* link = new AuthLinkButton(text);
        // The environment only hands over https pages; they open in the browser, never inside here.
        connect(link, &QAbstractButton::clicked, link, [url] { QDesktopServices::openUrl(url); });
        links->addWidget(link);
        chain.append(link);
    }
    links->addStretch();
    column->addLayout(links);
    addBelowFields(row, chain);
}

std::optional<velmo::auth::SignUpDetails> SignUpDetailsPage::details() {
    velmo::auth::SignUpDetails details;
    for (const SignUpField field : missing_) {
        if (field == SignUpField::legalAccepted) {
            // legal_ is set here, since the constructor creates it whenever the list contains this
            // entry.
            if (!legal_->isChecked()) {
                showError(QStringLiteral("Accept the terms to create your account."), legal_);
                return std::nullopt;
            }
            // Details are pairs of field and text, so acceptance is sent as the word "true".
            details.append({field, QStringLiteral("true")});
            continue;
        }
        QLineEdit* edit = fields_.value(field);
        // Blanks alone count as empty: "  " is refused, while " Ana " is returned as "Ana". The
        // form of a value, such as a phone number's digits, is not checked here.
        const QString value = edit->text().trimmed();
        if (value.isEmpty()) {
            showError(QStringLiteral("Fill in every field to create your account."), edit);
            return std::nullopt;
        }
        details.append({field, value});
    }
    return details;
}

}  // namespace velmo::views::auth
