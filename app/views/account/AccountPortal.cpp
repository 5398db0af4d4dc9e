/*
 * Derives the account page's address from a publishable key by rewriting the host and path of its
 * frontend API address.
 */
#include "views/account/AccountPortal.h"

#include "auth/PublishableKey.h"

#include <QRegularExpression>

namespace velmo::views::account {

std::optional<QUrl> accountPageURL(const QString& publishableKey) {
    std::optional<QUrl> portal = velmo::auth::frontendApiURL(publishableKey);
    if (!portal) {
        return std::nullopt;
    }
    // Only a whole "clerk" label is replaced, never one that merely ends in it.
    static const QRegularExpression frontendApiLabels(QStringLiteral("(^|\\.)clerk\\.(accounts\\.)?"));
    QString host = portal->host();
    const QRegularExpressionMatch match = frontendApiLabels.match(host);
    if (match.hasMatch()) {
        // The match includes the dot before "clerk", so captured(1) puts it back:
        // "app.clerk.accounts.dev" swaps ".clerk.accounts." for ".accounts.". At the start of the
        // host it is empty.
        host.replace(match.capturedStart(), match.capturedLength(),
                     match.captured(1) + QStringLiteral("accounts."));
    }
    portal->setHost(host);
    portal->setPath(QStringLiteral("/user"));
    return portal;
}

}  // namespace velmo::views::account
