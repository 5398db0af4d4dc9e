#pragma once

// Where the service's long-lived client credential is kept between runs: one file of mode 0600 in a folder of
// mode 0700 below the user's data directory, named by the configured service name. It is written atomically,
// never logged and never put into the settings.
//
// Thread: the GUI thread.

#include <QByteArray>
#include <QString>

#include <optional>

namespace velmo::auth {

class CredentialStore {
public:
    // `serviceName` names the folder (the application's identifier); an empty name stores nothing.
    explicit CredentialStore(QString serviceName);

    std::optional<QByteArray> read() const;
    // False when the credential could not be written; the previous one then stays as it was.
    bool write(const QByteArray& credential) const;
    void remove() const;

    // The folder's path, for diagnostics and tests.
    QString folderPath() const;

private:
    QString filePath() const;
    bool ensurePrivateFolder() const;

    QString serviceName_;
};

}  // namespace velmo::auth
