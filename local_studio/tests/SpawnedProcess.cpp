/*
 * Runs a child process whose standard output comes back through a non-blocking pipe. The
 * constructor spawns the child and keeps its pid and the pipe's read end; polling calls then ask
 * whether it runs and collect its lines. The wait status is stored once, when the child is reaped,
 * and running, exit code and signalling all go by it.
 */
#include "SpawnedProcess.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <vector>

namespace velmo::test {
namespace {

// Null-terminated C strings over `texts`, which must outlive them.
std::vector<char*> pointersTo(std::vector<QByteArray>& texts) {
    std::vector<char*> pointers;
    for (QByteArray& text : texts) {
        pointers.push_back(text.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace

SpawnedProcess::SpawnedProcess(const QString& program, const QStringList& arguments,
                               const QStringList& environment) {
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0) {
        return;
    }
    // The test polls; the child's end blocks as a terminal or a shell's pipe would.
    ::fcntl(pipe[0], F_SETFL, O_NONBLOCK);
    std::vector<QByteArray> argumentTexts{program.toLocal8Bit()};
    for (const QString& argument : arguments) {
        argumentTexts.push_back(argument.toLocal8Bit());
    }
    std::vector<QByteArray> environmentTexts;
    for (const QString& entry : environment) {
        environmentTexts.push_back(entry.toLocal8Bit());
    }
    std::vector<char*> argv = pointersTo(argumentTexts);
    std::vector<char*> envp = pointersTo(environmentTexts);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Both pipe ends are close-on-exec, but the copy dup2 makes is not, so the child keeps the
    // pipe as its standard output alone.
    posix_spawn_file_actions_adddup2(&actions, pipe[1], STDOUT_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Ignored signals and the signal mask survive exec, so without these sets the child would
    // inherit the test's own.
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    const int failed = ::posix_spawn(&pid, argv.front(), &actions, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe[1]);
    if (failed != 0) {
        ::close(pipe[0]);
        return;
    }
    // Set only on success: after a failed start both stay -1, which the other methods check for.
    pid_ = pid;
    output_ = pipe[0];
}

SpawnedProcess::~SpawnedProcess() {
    if (isRunning()) {
        ::kill(pid_, SIGKILL);
        reap(0);
    }
    if (output_ >= 0) {
        ::close(output_);
    }
}

// With WNOHANG, waitpid returns 0 for a child still running and the status stays empty; with 0 it
// blocks until the child ends.
void SpawnedProcess::reap(int options) {
    int status = 0;
    pid_t ended = -1;
    do {
        ended = ::waitpid(pid_, &status, options);
    } while (ended < 0 && errno == EINTR);
    if (ended == pid_) {
        status_ = status;
    }
}

bool SpawnedProcess::isRunning() {
    // A reaped pid may be reused by the system, so it is not waited for or signalled again.
    if (pid_ < 0 || status_) {
        return false;
    }
    reap(WNOHANG);
    return !status_;
}

std::optional<int> SpawnedProcess::exitCode() {
    if (isRunning() || !status_ || !WIFEXITED(*status_)) {
        return std::nullopt;
    }
    return WEXITSTATUS(*status_);
}

QStringList SpawnedProcess::readLines() {
    char buffer[4096];
    ssize_t count = 0;
    // Stops at the end of output or when the pipe is empty for now.
    while (output_ >= 0 && (count = ::read(output_, buffer, sizeof buffer)) > 0) {
        unfinishedLine_.append(buffer, count);
    }
    QStringList lines;
    // Reads "a\nb" then "c\n" give "a", then "bc"; text without a line end stays held.
    for (qsizetype end = unfinishedLine_.indexOf('\n'); end >= 0; end = unfinishedLine_.indexOf('\n')) {
        lines.append(QString::fromLocal8Bit(unfinishedLine_.left(end)));
        unfinishedLine_.remove(0, end + 1);
    }
    return lines;
}

void SpawnedProcess::terminate() {
    if (isRunning()) {
        ::kill(pid_, SIGTERM);
    }
}

}  // namespace velmo::test
