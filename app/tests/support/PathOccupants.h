#pragma once

// What else than the socket or file a program expects can stand at a path: a plain file, a folder, a named
// pipe. Tests of code that must leave such things alone and say what they found make each in turn.

#include <QDir>
#include <QFile>
#include <QString>

#include <sys/stat.h>

#include <functional>
#include <vector>

namespace velmo::test {

struct PathOccupant {
    // As the program names it: "a file", "a folder", "a pipe".
    const char* kind;
    // Makes it at the path; false when it could not.
    std::function<bool(const QString&)> make;
};

inline std::vector<PathOccupant> pathOccupants() {
    return {
        {"a file", [](const QString& path) { return QFile(path).open(QIODevice::WriteOnly); }},
        {"a folder", [](const QString& path) { return QDir().mkdir(path); }},
        {"a pipe",
         [](const QString& path) { return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0; }},
    };
}

}  // namespace velmo::test
