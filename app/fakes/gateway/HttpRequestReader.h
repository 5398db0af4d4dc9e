#pragma once

// Reads one HTTP/1.1 request from the bytes of a connection as they arrive. Each byte is looked at once: the
// end of the head is searched for only in what came since the last read, and the head is split into its
// lines once, when it is complete. Both parts are bounded: a head that grows past its limit without ending,
// or a body whose announced length exceeds the limit for its method and path, ends the reading with an error
// at once instead of buffering whatever the peer sends.
//
// Header-only: the tests' fake servers and the local stand-ins share it.

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QPair>

#include <functional>

namespace velmo::gateway::fake {

struct RecordedRequest {
    QByteArray method;
    // Path and query as sent.
    QByteArray target;
    QByteArray path;
    // Names in lower case, in the order received.
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    bool hasHeader(const QByteArray& name) const {
        for (const auto& header : headers) {
            if (header.first == name.toLower()) {
                return true;
            }
        }
        return false;
    }
    QByteArray header(const QByteArray& name) const {
        for (const auto& header : headers) {
            if (header.first == name.toLower()) {
                return header.second;
            }
        }
        return {};
    }
    // The query part of the target, without the "?".
    QByteArray query() const {
        const qsizetype mark = target.indexOf('?');
        return mark < 0 ? QByteArray() : target.mid(mark + 1);
    }
    QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
};

class HttpRequestReader {
public:
    enum class State { reading, complete, headTooLarge, bodyTooLarge, malformed };
    // The largest body accepted for a request with this method and path (read from its head).
    using BodyLimit = std::function<qsizetype(const RecordedRequest&)>;

    HttpRequestReader(qsizetype headLimit, BodyLimit bodyLimit)
        : headLimit_(headLimit), bodyLimit_(std::move(bodyLimit)) {}

    // Takes the next bytes of the connection; the state says whether the request is complete. Bytes after a
    // complete request or an error are ignored.
    State feed(const QByteArray& bytes) {
        if (state_ != State::reading) {
            return state_;
        }
        buffer_ += bytes;
        if (bodyStart_ < 0) {
            // The terminator may straddle the previous read: look back three bytes, no further.
            const qsizetype from = std::max<qsizetype>(0, scanned_ - 3);
            const qsizetype headEnd = buffer_.indexOf("\r\n\r\n", from);
            if (headEnd < 0) {
                scanned_ = buffer_.size();
                if (buffer_.size() > headLimit_) {
                    state_ = State::headTooLarge;
                    buffer_.clear();
                }
                return state_;
            }
            if (headEnd > headLimit_) {
                state_ = State::headTooLarge;
                buffer_.clear();
                return state_;
            }
            if (!readHead(buffer_.left(headEnd))) {
                state_ = State::malformed;
                return state_;
            }
            bodyStart_ = headEnd + 4;
            if (contentLength_ > bodyLimit_(request_)) {
                state_ = State::bodyTooLarge;
                buffer_.clear();
                return state_;
            }
        }
        if (buffer_.size() - bodyStart_ >= contentLength_) {
            request_.body = buffer_.mid(bodyStart_, contentLength_);
            buffer_.clear();
            state_ = State::complete;
        }
        return state_;
    }

    State state() const { return state_; }
    // The request, once complete; its method and path as soon as the head was read.
    const RecordedRequest& request() const { return request_; }

private:
    bool readHead(const QByteArray& head) {
        const QList<QByteArray> lines = head.split('\n');
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        if (requestLine.size() != 3) {
            return false;
        }
        request_.method = requestLine[0];
        request_.target = requestLine[1];
        const qsizetype mark = request_.target.indexOf('?');
        request_.path = mark < 0 ? request_.target : request_.target.left(mark);
        for (qsizetype index = 1; index < lines.size(); ++index) {
            const QByteArray line = lines[index].trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0) {
                continue;
            }
            const QByteArray name = line.left(colon).trimmed().toLower();
            const QByteArray value = line.mid(colon + 1).trimmed();
            request_.headers.append({name, value});
            if (name == "content-length") {
                bool number = false;
                contentLength_ = value.toLongLong(&number);
                if (!number || contentLength_ < 0) {
                    return false;
                }
            }
        }
        return true;
    }

    qsizetype headLimit_;
    BodyLimit bodyLimit_;
    QByteArray buffer_;
    // How much of the buffer has been searched for the end of the head.
    qsizetype scanned_ = 0;
    qsizetype bodyStart_ = -1;
    qsizetype contentLength_ = 0;
    RecordedRequest request_;
    State state_ = State::reading;
};

}  // namespace velmo::gateway::fake
