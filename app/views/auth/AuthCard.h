#pragma once

// The card the sign-in screens are drawn in: the surface colour inside a hairline border with rounded
// corners, holding one step page at a time. A flow moves on by pushing the next step and goes back by
// popping it, so Escape returns to the step before with what was typed there still in place.
//
// Thread: GUI.

#include "views/auth/AuthStepPage.h"

#include <QWidget>

class QVBoxLayout;

namespace velmo::views::auth {

// Gives `card` the card's look: the surface colour inside a hairline border with rounded corners, its labels
// in ink (a label named "authSubtitle" in secondary ink, "authError" in red) and its fields in the card
// colour.
void styleAsAuthCard(QWidget* card);

class AuthCard : public QWidget {
    Q_OBJECT

public:
    explicit AuthCard(QWidget* parent = nullptr);

    // Shows `page` on top of the ones before it; the card owns it.
    void pushPage(AuthStepPage* page);
    // Drops the current page and shows the one before; false (and nothing changes) on the first page.
    bool popPage();
    // Drops every page above the first and shows the first.
    void popToFirst();
    AuthStepPage* currentPage() const;
    int depth() const;

private:
    void showTop();

    QVBoxLayout* column_;
    QList<AuthStepPage*> pages_;
};

}  // namespace velmo::views::auth
