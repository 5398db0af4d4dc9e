#pragma once

// What the local studio's tests look for in its private folder: the permissions nobody but the owner may
// hold, and a file's bytes.
//
// Thread: any.

#include <QByteArray>
#include <QFile>
#include <QString>

namespace velmo::local_studio {

// Everything but the owner's read, write and search bits.
inline constexpr QFileDevice::Permissions kOthers = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                                    QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                                    QFileDevice::WriteOther | QFileDevice::ExeOther;

// The whole of the file at `path`; empty when it cannot be read.
inline QByteArray contentsOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace velmo::local_studio
