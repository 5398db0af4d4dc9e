#include "gateway/GatewayBaseURL.h"

namespace velmo::gateway {

std::optional<QUrl> parseGenerationBaseURL(const std::optional<QJsonValue>& setting) {
    if (!setting || !setting->isString()) {
        return std::nullopt;
    }
    const QString text = setting->toString();
    // QUrl lowers the scheme's case, so the scheme is checked as written.
    if (!text.startsWith(QStringLiteral("https:"))) {
        return std::nullopt;
    }
    const QUrl url(text, QUrl::StrictMode);
    // A URL without a host ("https:gateway") would send nothing anywhere useful; refuse it here rather than
    // fail every request later.
    if (!url.isValid() || url.host().isEmpty()) {
        return std::nullopt;
    }
    // A user name or password in the URL would travel with every request and show in every copy of it (the
    // diagnostics text among them); credentials belong in the bearer token only.
    if (!url.userInfo().isEmpty() || text.section(QLatin1Char('/'), 2, 2).contains(QLatin1Char('@'))) {
        return std::nullopt;
    }
    return url;
}

}  // namespace velmo::gateway
