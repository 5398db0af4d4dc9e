#pragma once

// A child process for the tests: started with posix_spawn, its standard output read through a pipe, its
// standard error the test's own. Not QProcess: Qt starts a child with clone(CLONE_VM | CLONE_VFORK), and
// ThreadSanitizer's clone interceptor then does its after-fork bookkeeping for the child in the parent's own
// memory, so the test process loses what the starting thread's locks ordered (and reports races that are not
// there, as in Ableton Link's shutdown in a later studio) and may take itself for a child forked with
// threads, ending at its next thread start. glibc's posix_spawn makes the child without passing through that
// interceptor.
//
// Thread: the thread that made it.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <sys/types.h>
#include <optional>

namespace velmo::test {

class SpawnedProcess {
public:
    // Starts `program` with `arguments` in `environment` ("NAME=value" entries), with SIGINT and SIGTERM at
    // their defaults and no signal blocked, as a shell would start it. isRunning() is false when it could
    // not start.
    SpawnedProcess(const QString& program, const QStringList& arguments, const QStringList& environment);
    // Kills a child that still runs and waits for it.
    ~SpawnedProcess();

    SpawnedProcess(const SpawnedProcess&) = delete;
    SpawnedProcess& operator=(const SpawnedProcess&) = delete;

    // False once the child has ended (it is then reaped) or when it never started.
    bool isRunning();
    // The exit code of a child that ended normally; nothing while it runs or when a signal ended it.
    std::optional<int> exitCode();
    // The whole lines it has written since the last call, without their line ends.
    QStringList readLines();
    // Asks it to end, as `kill -TERM` does.
    void terminate();

private:
    void reap(int options);

    pid_t pid_ = -1;
    int output_ = -1;
    QByteArray unfinishedLine_;
    std::optional<int> status_;
};

}  // namespace velmo::test
