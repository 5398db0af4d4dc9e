#include "platform/BoundedBody.h"

#include <QNetworkReply>
#include <QNetworkRequest>

namespace velmo::platform {

std::shared_ptr<BoundedBody> BoundedBody::gather(QNetworkReply* reply, qint64 limit) {
    // The reply's own buffer is left unlimited, as for every other reply: with it throttled, a body that ends
    // when the server closes the connection was seen to arrive cut short, without an error, on a busy
    // machine.
    auto body = std::make_shared<BoundedBody>(limit);
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply,
                     [body, reply] { body->checkAnnounced(*reply); });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [body, reply] { body->readFrom(*reply); });
    return body;
}

void BoundedBody::checkAnnounced(QNetworkReply& reply) {
    const QVariant length = reply.header(QNetworkRequest::ContentLengthHeader);
    if (!exceeded_ && length.isValid() && length.toLongLong() > limit_) {
        refuse(reply);
    }
}

void BoundedBody::readFrom(QNetworkReply& reply) {
    if (exceeded_ || !reply.isReadable()) {
        return;
    }
    // One byte past the limit is enough to know the body is too large; the rest is never read. Only what has
    // arrived is asked for: read() sets aside as much memory as it is asked for.
    body_ += reply.read(std::min(reply.bytesAvailable(), limit_ + 1 - body_.size()));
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
