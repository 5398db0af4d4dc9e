#pragma once

// Small pieces the client's requests share: form fields, identifiers as path segments, and the errors the
// client itself reports.
//
// Texts here are built with QString::fromLatin1: GCC 12 miscompiles QStringLiteral (a lambda) inside
// coroutine bodies, where these are used.

#include "auth/AuthTypes.h"

#include <QPair>
#include <QString>
#include <QUrl>

namespace velmo::auth::requests {

inline QPair<QString, QString> field(const char* name, const QString& value) {
    return {QString::fromLatin1(name), value};
}

// An identifier from the service as one percent-encoded path segment.
inline QString pathSegment(const QString& id) {
    return QString::fromLatin1(QUrl::toPercentEncoding(id));
}

inline AuthError notReady(const char* what) {
    return AuthError(AuthError::Kind::notReady, QString::fromLatin1(what));
}

inline AuthError invalidAnswer() {
    return AuthError(AuthError::Kind::invalidResponse,
                     QString::fromLatin1("The sign-in service sent an unusable answer."));
}

inline AuthError unsupportedStep() {
    return AuthError(
        AuthError::Kind::refused,
        QString::fromLatin1("This account needs a sign-in step that this application does not offer."));
}

}  // namespace velmo::auth::requests
