/*
 * Builds the account's initials and full name from whichever profile fields are filled in,
 * trimming each field first so that one holding only blanks counts as missing.
 */
#include "views/account/AccountProfileText.h"

#include <QTextBoundaryFinder>

namespace velmo::views::account {

namespace {

// Cuts at the first grapheme boundary, so an "e" followed by a combining accent stays whole. On
// empty text there is no next boundary, toNextBoundary gives -1 and the result is empty.
QString firstCharacterInCapitals(const QString& text) {
    const QString trimmed = text.trimmed();
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, trimmed);
    const qsizetype end = characters.toNextBoundary();
    return end > 0 ? trimmed.left(end).toUpper() : QString();
}

}  // namespace

QString accountInitials(const std::optional<velmo::auth::AuthUser>& user) {
    if (!user) {
        return {};
    }
    const QString names =
        firstCharacterInCapitals(user->firstName) + firstCharacterInCapitals(user->lastName);
    if (!names.isEmpty()) {
        return names;
    }
    return firstCharacterInCapitals(user->primaryEmailAddress.value_or(QString()));
}

QString accountFullName(const std::optional<velmo::auth::AuthUser>& user) {
    if (!user) {
        return {};
    }
    // The outer trim removes the joining space when one name is missing: "" and "B" join to " B"
    // and give "B".
    return QStringList{user->firstName.trimmed(), user->lastName.trimmed()}.join(QLatin1Char(' ')).trimmed();
}

}  // namespace velmo::views::account
