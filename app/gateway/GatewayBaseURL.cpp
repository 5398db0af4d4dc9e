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
    return url;
}

}  // namespace velmo::gateway
