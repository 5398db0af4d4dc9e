#pragma once

// An answer's body gathered as its bytes arrive, refused as soon as it is known to be larger than a limit:
// at once when its Content-Length says so, else when the bytes read pass the limit. The reply is aborted
// then, so no more than about the limit is ever held in memory, however much the other end sends.
//
// Thread: the reply's thread (the GUI thread).

#include <QByteArray>

#include <memory>

class QNetworkReply;

namespace velmo::auth {

class BoundedAnswer {
public:
    // Starts gathering the reply's body; `limit` is the largest body accepted, in bytes.
    static std::shared_ptr<BoundedAnswer> gather(QNetworkReply* reply, qint64 limit);

    // True once the body was found to be larger than the limit (the reply was aborted for it).
    bool exceeded() const { return exceeded_; }
    // The body read so far, with whatever the finished reply still holds.
    QByteArray takeBody(QNetworkReply* reply);

private:
    void readFrom(QNetworkReply* reply);
    void refuse(QNetworkReply* reply);

    qint64 limit_ = 0;
    QByteArray body_;
    bool exceeded_ = false;
};

}  // namespace velmo::auth
