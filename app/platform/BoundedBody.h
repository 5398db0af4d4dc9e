#pragma once

// A reply's body held to a size limit, whenever and however its bytes arrive: refused at once when its
// Content-Length announces more than the limit, refused as soon as the bytes read pass it, and checked once
// more when the reply has finished, so a body that came in one read, or whose arrival no signal reported
// in time, is refused all the same. A refused reply is aborted; at most one byte past the limit is ever
// read, and the body of a refused reply is never handed out. A body whose length is announced within the
// limit is read into memory set aside for that length at once, so a body near the limit costs about its own
// size, not the doublings of a growing buffer.
//
// Thread: the reply's thread (the GUI thread).

#include <QByteArray>

#include <memory>
#include <optional>

class QNetworkReply;

namespace velmo::platform {

class BoundedBody {
public:
    // `limit` is the largest body accepted, in bytes.
    explicit BoundedBody(qint64 limit) : limit_(limit) {}

    // A body that reads the reply by itself as its head and bytes arrive, for callers that wait for the
    // reply to finish.
    static std::shared_ptr<BoundedBody> gather(QNetworkReply* reply, qint64 limit);

    // Refuses the body when the reply's Content-Length is larger than the limit; sets memory aside for it
    // when it is not.
    void checkAnnounced(QNetworkReply& reply);
    // Takes what has arrived; refuses the body once more than the limit has.
    void readFrom(QNetworkReply& reply);
    // True once the body was found to be larger than the limit (the reply was aborted for it).
    bool exceeded() const { return exceeded_; }

    // Once the reply has finished: checks its length and takes what it still holds, then hands out the
    // whole body, or none when it is larger than the limit.
    std::optional<QByteArray> finish(QNetworkReply& reply);

private:
    void refuse(QNetworkReply& reply);

    qint64 limit_ = 0;
    QByteArray body_;
    bool reserved_ = false;
    bool exceeded_ = false;
};

}  // namespace velmo::platform
