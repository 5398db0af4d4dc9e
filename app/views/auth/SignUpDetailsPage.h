#pragma once

// The sign-up step that asks for the details the service's instance still requires of a new account: a
// username, first and last name, a phone number (verified by text message in the next step) and the legal
// terms, accepted with a check box beside links to the instance's own terms and privacy policy. It checks
// that each asked-for field is filled in and the terms are accepted before anything is sent.
//
// Thread: GUI.

#include "auth/AuthTypes.h"
#include "views/auth/AuthStepPage.h"

#include <QMap>

namespace velmo::views::kit {
class StudioCheckBox;
}

namespace velmo::views::auth {

class SignUpDetailsPage : public AuthStepPage {
    Q_OBJECT

public:
    SignUpDetailsPage(const QList<velmo::auth::SignUpField>& missing,
                      const velmo::auth::AuthEnvironment& environment, QWidget* parent = nullptr);

    // The details as typed; none (with the reason shown on the page and the focus on what is missing) when
    // one is left empty or the terms are not accepted.
    std::optional<velmo::auth::SignUpDetails> details();

    QLineEdit* fieldOf(velmo::auth::SignUpField field) const { return fields_.value(field); }
    // Null unless the legal terms are asked for.
    views::kit::StudioCheckBox* legalCheckBox() const { return legal_; }

private:
    void addLegalTerms(const velmo::auth::AuthEnvironment& environment);

    QList<velmo::auth::SignUpField> missing_;
    QMap<velmo::auth::SignUpField, QLineEdit*> fields_;
    views::kit::StudioCheckBox* legal_ = nullptr;
};

}  // namespace velmo::views::auth
