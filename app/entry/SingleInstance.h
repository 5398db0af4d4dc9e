#pragma once

// One application process per user: the first launch listens on a local socket named after the bundle
// identifier and the user; a later launch hands its URLs to the first one, which brings its window forward,
// and then ends. So a second launch never builds a second audio host or Link participant.
//
// Thread: the GUI thread.

#include <QLocalServer>
#include <QObject>
#include <QStringList>

namespace velmo::entry {

class SingleInstance : public QObject {
    Q_OBJECT

public:
    explicit SingleInstance(const QString& bundleIdentifier, QObject* parent = nullptr);

    // The local socket's name: per bundle identifier and per user.
    static QString socketName(const QString& bundleIdentifier);

    // True when this process is the first: it now answers later launches. False when another process already
    // is; the URLs were handed to it (or it could not be told, then it had quit meanwhile and this process
    // takes over and answers true).
    bool claim(const QStringList& urls);

signals:
    // A later launch asked for the window, with the URLs it was given.
    void activationRequested(QStringList urls);

private:
    void readMessage(QLocalSocket* socket);

    QString name_;
    QLocalServer server_;
};

}  // namespace velmo::entry
