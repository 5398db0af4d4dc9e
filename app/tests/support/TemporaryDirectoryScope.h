#pragma once

// Points QDir::tempPath() (TMPDIR) at a fresh folder of the test's own for as long as the object lives, so
// the files a test leaves in the temporary folder can be inspected and are removed with the folder
// afterwards. The session's runtime folder is hidden meanwhile, so the private temporary folder is made there
// too.

#include <QFile>
#include <QTemporaryDir>

#include "platform/ScopedEnvironmentVariable.h"

namespace velmo::test {

class TemporaryDirectoryScope {
public:
    TemporaryDirectoryScope() {
        variable_.set(QFile::encodeName(directory_.path()));
        runtime_.unset();
    }

    QString path() const { return directory_.path(); }

private:
    QTemporaryDir directory_;
    platform::ScopedEnvironmentVariable variable_{"TMPDIR"};
    platform::ScopedEnvironmentVariable runtime_{"XDG_RUNTIME_DIR"};
};

}  // namespace velmo::test
