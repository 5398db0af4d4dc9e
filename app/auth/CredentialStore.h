#pragma once

// Where the service's long-lived client credential is kept between runs: one file of mode 0600 in a folder of
// mode 0700 below the user's data directory, named by the configured service name. It is written atomically,
// never logged and never put into the settings.
//
// A stored credential gets the same checks as one the service hands over: at most `largestCredential` bytes,
// no control characters, and only from a regular file opened without following a symbolic link (a link
// planted there could point the client at any file of the user's).
//
// Thread: the GUI thread.

#include <QByteArray>
#include <QString>

#include <optional>

namespace velmo::auth {

class CredentialStore {
public:
    static constexpr qsizetype largestCredential = 16 * 1024;

    // True for a credential the client may send: not empty, not larger than `largestCredential`, without
    // control characters (it travels as a header value, where they could end the header early).
    static bool isUsable(const QByteArray& credential);

    // `serviceName` names the folder (the application's identifier); an empty name stores nothing.
    explicit CredentialStore(QString serviceName);

    std::optional<QByteArray> read() const;
    // False when the credential is not usable or could not be written; the previous one then stays.
    bool write(const QByteArray& credential) const;
    // False when a stored credential is still there afterwards.
    bool remove() const;

    // The folder's path, for diagnostics and tests.
    QString folderPath() const;
    QString filePath() const;

private:
    bool ensurePrivateFolder() const;

    QString serviceName_;
};

}  // namespace velmo::auth
