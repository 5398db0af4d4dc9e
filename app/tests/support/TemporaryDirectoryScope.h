#pragma once

// Points QDir::tempPath() (TMPDIR) at a fresh folder of the test's own for as long as the object lives, so
// the files a test leaves in the temporary folder can be inspected and are removed with the folder
// afterwards.

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <optional>

namespace velmo::test {

class TemporaryDirectoryScope {
public:
    TemporaryDirectoryScope() {
        if (qEnvironmentVariableIsSet("TMPDIR")) {
            previous_ = qgetenv("TMPDIR");
        }
        qputenv("TMPDIR", QFile::encodeName(directory_.path()));
    }
    ~TemporaryDirectoryScope() {
        if (previous_) {
            qputenv("TMPDIR", *previous_);
        } else {
            qunsetenv("TMPDIR");
        }
    }
    TemporaryDirectoryScope(const TemporaryDirectoryScope&) = delete;
    TemporaryDirectoryScope& operator=(const TemporaryDirectoryScope&) = delete;

    QString path() const { return directory_.path(); }

private:
    QTemporaryDir directory_;
    std::optional<QByteArray> previous_;
};

}  // namespace velmo::test
