#pragma once

// A loopback stand-in of the generation gateway for running the application without the real services. It
// is the tests' fake gateway (HTTPS on 127.0.0.1 with the test certificate, which the fake makes this process
// trust) with the gateway's routes answered locally:
// - stem generations: a queued, a running and a done event, the done one pointing at a clip of exactly the
//   requested musical length (LocalClipRenderer); each costs one credit, and none is made without credits;
// - the library: every clip made this run, newest first, in pages, downloadable and starrable;
// - the credit balance and the capabilities (no section edits, no stem separation).
// Transforms, section edits, variations and stem separation are answered with an error saying so. Every
// request but the capabilities must carry a bearer token, as at the real gateway.
//
// Thread: the GUI thread (the fake server answers from the event loop).

#include "support/gateway/FakeGateway.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QUrl>

namespace velmo::tools::local {

class LocalGateway {
public:
    static constexpr qint64 kInitialCredits = 100;

    LocalGateway();

    LocalGateway(const LocalGateway&) = delete;
    LocalGateway& operator=(const LocalGateway&) = delete;

    // "https://127.0.0.1:<port>/".
    QUrl baseURL() const { return server_.url(); }
    qint64 credits() const { return credits_; }
    // Clips made so far.
    qsizetype clipCount() const { return clips_.size(); }
    const QList<gateway::fake::RecordedRequest>& requests() const { return server_.requests(); }

private:
    struct Clip {
        QString assetID;
        QByteArray audio;
        QDateTime createdAt;
        QString prompt;
        QString model;
        double durationSeconds = 0;
        QJsonObject musicContext;
        bool starred = false;
    };

    gateway::fake::Response generateStem(const gateway::fake::RecordedRequest& request);
    gateway::fake::Response libraryPage(const gateway::fake::RecordedRequest& request) const;
    gateway::fake::Response setStarred(const QString& assetID, const gateway::fake::RecordedRequest& request);
    QJsonObject describe(const Clip& clip) const;

    gateway::fake::Gateway server_;
    QList<Clip> clips_;
    qint64 credits_ = kInitialCredits;
};

}  // namespace velmo::tools::local
