#pragma once

// Crash records kept on disk until the next start sends them. The fatal-signal handler writes one record per
// crash using only async-signal-safe calls (no allocation, no locks, no stdio): the folder is opened and the
// version text formatted when the handler is installed, and the record is written to a temporary name and
// renamed into place, so a reader never sees half a record.
//
// A record holds the signal, the time, the application version, the raw stack frame addresses and, so the
// frames can be symbolised, the executable's load address and build id; never the environment, file paths,
// memory contents or tokens. The spool keeps the newest `keptRecords` crashes: a program that crashes at
// every start on a machine that never reaches the intake must not fill the disk.

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace velmo::telemetry {

struct CrashRecord {
    QString path;
    int signal = 0;
    // Seconds since the epoch.
    qint64 time = 0;
    QString version;
    // Hexadecimal return addresses, innermost first.
    QStringList frames;
    // Where the executable was loaded in the crashed run ("0x" and hexadecimal digits), and its build id in
    // hexadecimal (empty when it has none).
    QString loadAddress;
    QString buildId;
};

class CrashSpool {
public:
    static constexpr int keptRecords = 50;

    // The spool below the user's data directory. It does not depend on any bundle setting, because the
    // handler is installed before the settings that could stop the start have been read.
    static QString defaultFolder();

    explicit CrashSpool(QString folder);

    // Installs the handler for SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT, writing into this spool. The
    // process then ends by the same signal as it would have without the handler. The oldest records are
    // dropped first, so that this run's crash still fits within `keptRecords`. False when the folder cannot
    // be made private (mode 0700) or opened. Thread: the GUI thread, once per process.
    bool installCrashHandler(const QString& version) const;

    // The complete records waiting, oldest first. Unreadable files and records cut off mid-write are
    // removed.
    QList<CrashRecord> pendingRecords() const;
    void remove(const CrashRecord& record) const;

    const QString& folder() const { return folder_; }

private:
    QString folder_;
};

}  // namespace velmo::telemetry
