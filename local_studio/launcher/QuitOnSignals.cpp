/*
 * Turns SIGINT and SIGTERM into an ordinary Qt quit. The handler only writes a byte to one end of
 * a socket pair, and a notifier on the other end calls quit from the event loop, where Qt calls
 * are allowed. The QCoreApplication must exist before this is called.
 */
#include "local_studio/launcher/QuitOnSignals.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <csignal>

namespace velmo::local_studio {
namespace {

int signalPipe[2] = {-1, -1};

void noteSignal(int) {
    const char byte = 1;
    // Nothing to do when the pipe is full: a quit is already on its way.
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[0], &byte, 1);
}

}  // namespace

bool quitOnTerminationSignals() {
    // The writing end is non-blocking so that the handler can't hang the thread it interrupts.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0 ||
        ::fcntl(signalPipe[0], F_SETFL, O_NONBLOCK) != 0) {
        return false;
    }
    auto* notifier = new QSocketNotifier(signalPipe[1], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [notifier] {
        char byte = 0;
        [[maybe_unused]] const ssize_t read = ::read(signalPipe[1], &byte, 1);
        // One byte is enough; later signals no longer wake the loop.
        notifier->setEnabled(false);
        QCoreApplication::quit();
    });
    struct sigaction action {};
    action.sa_handler = noteSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return ::sigaction(SIGINT, &action, nullptr) == 0 && ::sigaction(SIGTERM, &action, nullptr) == 0;
}

}  // namespace velmo::local_studio
