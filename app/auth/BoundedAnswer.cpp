#include "auth/BoundedAnswer.h"

#include <QNetworkReply>
#include <QNetworkRequest>

namespace velmo::auth {

namespace {

// How much the network layer may hold for us between reads.
constexpr qint64 readBufferBytes = 64 * 1024;

}  // namespace

std::shared_ptr<BoundedAnswer> BoundedAnswer::gather(QNetworkReply* reply, qint64 limit) {
    auto answer = std::shared_ptr<BoundedAnswer>(new BoundedAnswer);
    answer->limit_ = limit;
    reply->setReadBufferSize(readBufferBytes);
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [answer, reply] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > answer->limit_) {
            answer->refuse(reply);
        }
    });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [answer, reply] { answer->readFrom(reply); });
    return answer;
}

void BoundedAnswer::readFrom(QNetworkReply* reply) {
    if (exceeded_) {
        return;
    }
    // Never more than one byte past the limit is read: that byte is enough to know the body is too large.
    body_ += reply->read(limit_ + 1 - body_.size());
    if (body_.size() > limit_) {
        refuse(reply);
    }
}

void BoundedAnswer::refuse(QNetworkReply* reply) {
    exceeded_ = true;
    body_.clear();
    body_.squeeze();
    reply->abort();
}

QByteArray BoundedAnswer::takeBody(QNetworkReply* reply) {
    readFrom(reply);
    return exceeded_ ? QByteArray() : std::move(body_);
}

}  // namespace velmo::auth
