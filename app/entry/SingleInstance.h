#pragma once

// One application process per user: the first launch listens on a local socket named after the bundle
// identifier in the user's private runtime folder ($XDG_RUNTIME_DIR, else the private temporary folder); a
// later launch hands its URLs to the first one, which brings its window forward, and then ends. So a second
// launch never builds a second audio host or Link participant.
//
// Both ends check that the other is a process of the same user, so a launch URL (which may complete a
// sign-in) never reaches another user's process, and no other user can bring this window forward. When the
// socket cannot be set up (its name is taken by a file, a folder or another user's socket) the application
// starts anyway; `unreachableReason` says why later launches will not find it.
//
// Thread: the GUI thread.

#include "platform/Expected.h"

#include <QLocalServer>
#include <QObject>
#include <QStringList>

#include <sys/types.h>

#include <functional>
#include <optional>

namespace velmo::entry {

class SingleInstance : public QObject {
    Q_OBJECT

public:
    // The user id of the process at the other end of a connected local socket; none when it cannot be told.
    using PeerUserReader = std::function<std::optional<uid_t>(qintptr socketDescriptor)>;

    // Reads the peer's credentials from the kernel (SO_PEERCRED).
    static std::optional<uid_t> peerUserOf(qintptr socketDescriptor);

    explicit SingleInstance(const QString& bundleIdentifier, QObject* parent = nullptr,
                            PeerUserReader peerUser = &SingleInstance::peerUserOf);

    // The local socket's file name, per bundle identifier.
    static QString socketName(const QString& bundleIdentifier);
    // The folder it lives in: $XDG_RUNTIME_DIR when that is a folder of this user's that nobody else may
    // enter, else the private temporary folder. The error says why neither can hold it.
    static platform::Expected<QString, QString> socketFolder();

    // True when this process is to run the application: it is the first and now answers later launches, or
    // it could not take part (see unreachableReason). False when another process of this user already runs
    // it: the URLs were handed to it.
    bool claim(const QStringList& urls);

    // Hands the URLs to the first process of this user when one answers, and answers whether it did; it
    // neither listens nor removes anything.
    bool handOver(const QStringList& urls);
    // Whether a process of this user answers: it connects and sends nothing, so the running one does
    // nothing at all; it neither listens nor removes anything.
    bool isAnswered();

    // Why later launches cannot reach this process, as one sentence; empty when they can.
    const QString& unreachableReason() const { return unreachableReason_; }

signals:
    // A later launch asked for the window, with the URLs it was given.
    void activationRequested(QStringList urls);

private:
    bool isOwnUser(qintptr socketDescriptor) const;
    // The claim once the socket's path is known; sets unreachableReason_ when it cannot listen.
    bool claimAt(const QString& path, const QStringList& urls);
    enum class HandOver { taken, nobodyAnswers, anotherUser };
    // Sends the URLs to the process that listens at the socket `path`; none only asks whether it answers.
    HandOver sendTo(const QString& path, const std::optional<QStringList>& urls);
    // The socket's path when a socket of this user's stands there; none otherwise.
    std::optional<QString> ownSocketPath() const;
    void readMessage(QLocalSocket* socket);

    QString name_;
    PeerUserReader peerUser_;
    QString unreachableReason_;
    QLocalServer server_;
};

}  // namespace velmo::entry
