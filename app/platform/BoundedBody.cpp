#include "platform/BoundedBody.h"

#include <QNetworkReply>
#include <QNetworkRequest>

#include <algorithm>

namespace velmo::platform {

namespace {

// What the reply may hold for a body framed by its announced length before it is read out.
constexpr qint64 kFramedReadBuffer = 1024 * 1024;

}  // namespace

std::shared_ptr<BoundedBody> BoundedBody::gather(QNetworkReply* reply, qint64 limit) {
    auto body = std::make_shared<BoundedBody>(limit);
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply,
                     [body, reply] { body->checkAnnounced(*reply); });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [body, reply] { body->readFrom(*reply); });
    return body;
}

void BoundedBody::checkAnnounced(QNetworkReply& reply) {
    const QVariant length = reply.header(QNetworkRequest::ContentLengthHeader);
    if (exceeded_ || !length.isValid()) {
        return;
    }
    if (length.toLongLong() > limit_) {
        refuse(reply);
        return;
    }
    if (!reserved_) {
        reserved_ = true;
        // Room for the announced bytes and the one that would show more came.
        body_.reserve(qsizetype(std::max<qint64>(length.toLongLong(), body_.size()) + 1));
        // A body framed by its length may be throttled: the reply holds only a slice until it is read. (One
        // that ends when the connection closes is left unthrottled: throttled, it was seen to arrive cut
        // short, without an error, on a busy machine.)
        reply.setReadBufferSize(kFramedReadBuffer);
    }
}

void BoundedBody::readFrom(QNetworkReply& reply) {
    if (exceeded_ || !reply.isReadable()) {
        return;
    }
    // One byte past the limit is enough to know the body is too large; the rest is never read. Only what has
    // arrived is asked for, and read straight into the body's own memory.
    const qint64 wanted = std::min(reply.bytesAvailable(), limit_ + 1 - body_.size());
    if (wanted <= 0) {
        return;
    }
    const qsizetype had = body_.size();
    body_.resize(had + qsizetype(wanted));
    const qint64 got = reply.read(body_.data() + had, wanted);
    body_.resize(had + qsizetype(std::max<qint64>(got, 0)));
    if (body_.size() > limit_) {
        refuse(reply);
    }
}

std::optional<QByteArray> BoundedBody::finish(QNetworkReply& reply) {
    checkAnnounced(reply);
    readFrom(reply);
    if (exceeded_) {
        return std::nullopt;
    }
    return std::move(body_);
}

void BoundedBody::refuse(QNetworkReply& reply) {
    exceeded_ = true;
    body_.clear();
    body_.squeeze();
    reply.abort();
}

}  // namespace velmo::platform
