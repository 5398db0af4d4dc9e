/*
 * Turns the user, session and settings into plain text for display or copying; nothing is stored,
 * and absent values get a fallback instead of an error.
 */
#include "views/account/AccountDiagnostics.h"

#include <QStringList>
#include <QTextBoundaryFinder>

namespace velmo::views::account {

namespace {

const QString kMissing = QStringLiteral("—");
constexpr int kShownKeyCharacters = 14;

// The first `count` user-perceived characters of `text` (all of it when it is shorter).
QString leadingCharacters(const QString& text, int count) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype end = 0;
    // The finder returns -1 once no boundary is left: for "ab" and a count of 3 it gives 1, 2,
    // then -1, and the whole text is returned.
    for (int seen = 0; seen < count; ++seen) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0) {
            return text;
        }
        end = next;
    }
    return text.left(end);
}

}  // namespace

QString accountIdentityText(const std::optional<velmo::auth::AuthUser>& user) {
    if (!user) {
        return QStringLiteral("Signed in");
    }
    // Only an absent address falls back to the identifier; one that is present but empty is
    // returned as it is.
    return user->primaryEmailAddress.value_or(user->id);
}

QString diagnosticsText(const std::optional<velmo::auth::AuthUser>& user,
                        const std::optional<velmo::auth::AuthSession>& session, const QUrl& gatewayBaseURL,
                        const QString& publishableKey) {
    // No user and a user without an address both end in the dash.
    const QString email = user && user->primaryEmailAddress ? *user->primaryEmailAddress : kMissing;
    return QStringList{
        QStringLiteral("user: ") + (user ? user->id : kMissing),
        QStringLiteral("email: ") + email,
        QStringLiteral("session: ") + (session ? session->id : kMissing),
        QStringLiteral("gateway: ") + gatewayBaseURL.toString(),
        QStringLiteral("clerk key: ") + leadingCharacters(publishableKey, kShownKeyCharacters) +
            QStringLiteral("…"),
    }
        .join(QLatin1Char('\n'));
}

}  // namespace velmo::views::account
