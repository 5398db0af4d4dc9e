/*
 * Keeps a stack of step pages in one column with the topmost showing, and gives a widget the
 * card's look. Pushing and popping change the list and then leave visibility and focus to showTop,
 * which needs at least one page. The style sheet is built in a callback that receives the colour
 * scheme, so its colours are resolved for that scheme.
 */
#include "views/auth/AuthCard.h"

#include "views/kit/ColorSchemeFollower.h"
#include "views/kit/StudioPalette.h"

#include <QVBoxLayout>

namespace velmo::views::auth {

namespace {

using views::kit::StudioPalette;

constexpr int kContentWidth = 360;
constexpr int kMargin = 32;
constexpr int kCornerRadius = 12;

}  // namespace

void styleAsAuthCard(QWidget* card) {
    // The object name ties the background and border rule to this widget and keeps it off the
    // widgets inside. WA_StyledBackground is what makes a plain QWidget paint a style sheet's
    // background.
    card->setObjectName(QStringLiteral("authCard"));
    card->setAttribute(Qt::WA_StyledBackground);
    views::kit::followColorScheme(card, [card](platform::ColorScheme scheme) {
        // The sheet's markers are filled by number and not by place: the first arg call below
        // fills %1 to %6 with colours in the order given, and the second fills %7 with the radius.
        // A new colour must keep both calls in step with the markers.
        const auto hex = [scheme](const views::kit::ColorRole& role) {
            return role.resolve(scheme).name(QColor::HexArgb);
        };
        // Errors keep one red in both schemes, legible on either surface.
        card->setStyleSheet(
            QStringLiteral("QWidget#authCard { background: %1; border: 1px solid %2; border-radius: %7px; }"
                           "QLabel { color: %3; background: transparent; border: none; }"
                           "QLabel#authSubtitle { color: %6; }"
                           "QLabel#authNotice { color: %3; background: %4; border: 1px solid %5;"
                           " border-radius: 8px; padding: 8px 10px; }"
                           "QLabel#authError { color: #d1453b; }"
                           "QLineEdit { background: %4; color: %3; border: 1px solid %2;"
                           " border-radius: %7px; padding: 0 10px; selection-background-color: %5; }"
                           "QLineEdit:focus { border: 1px solid %5; }")
                .arg(hex(StudioPalette::surface), hex(StudioPalette::border), hex(StudioPalette::ink),
                     hex(StudioPalette::card), hex(StudioPalette::accent), hex(StudioPalette::secondaryInk))
                .arg(kCornerRadius));
    });
}

AuthCard::AuthCard(QWidget* parent) : QWidget(parent), column_(new QVBoxLayout(this)) {
    // The margins come on top of the content's width: 360 plus 32 on either side makes a card of
    // 424.
    setFixedWidth(kContentWidth + 2 * kMargin);
    styleAsAuthCard(this);
    column_->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
}

void AuthCard::pushPage(AuthStepPage* page) {
    pages_.append(page);
    column_->addWidget(page);
    showTop();
}

bool AuthCard::popPage() {
    // The first page stays, so once a page has been pushed currentPage() is no longer null and
    // showTop has a page to show.
    if (pages_.size() < 2) {
        return false;
    }
    AuthStepPage* top = pages_.takeLast();
    // Taking the page out of the layout leaves it a child of the card, so it must also be hidden
    // or it would stay on screen until its deletion.
    column_->removeWidget(top);
    top->hide();
    // A step's request may still be returning to it; it goes once that call has unwound.
    top->deleteLater();
    showTop();
    return true;
}

void AuthCard::popToFirst() {
    // popPage refuses at a depth of 1 or 0, which ends the loop; an empty card is left as it is.
    while (popPage()) {
    }
}

void AuthCard::showTop() {
    // Only the top step is shown, so the card is as tall as that step and not as the tallest under it.
    for (AuthStepPage* page : pages_) {
        page->setVisible(page == pages_.last());
    }
    pages_.last()->focusFirst();
}

AuthStepPage* AuthCard::currentPage() const {
    return pages_.isEmpty() ? nullptr : pages_.last();
}

int AuthCard::depth() const {
    return int(pages_.size());
}

}  // namespace velmo::views::auth
