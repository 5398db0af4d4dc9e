#pragma once

// Reads one HTTP/1.1 request from the bytes of a connection as they arrive. Each byte is looked at once: the
// end of the head is searched for only in what came since the last read, and the head is split into its
// lines once, when it is complete. Both parts are bounded: a head that grows past its limit without ending,
// or a body whose announced length exceeds the limit for its method and path, ends the reading with an error
// at once instead of buffering whatever the peer sends. A head the server's check refuses (a request without
// a valid token) ends it too, before a byte of its body is taken.
//
// The local stand-ins and the tests' fake servers share it.
//
// Thread: any, one connection's reader on one thread at a time.

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QPair>

#include <functional>

namespace velmo::loopback {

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
    enum class State { reading, complete, headTooLarge, bodyTooLarge, malformed, unauthorised };
    // The largest body accepted for a request with this method and path (read from its head).
    using BodyLimit = std::function<qsizetype(const RecordedRequest&)>;
    // Whether a request with this head may go on; empty: every one may.
    using HeadCheck = std::function<bool(const RecordedRequest&)>;

    HttpRequestReader(qsizetype headLimit, BodyLimit bodyLimit, HeadCheck admits = {})
        : headLimit_(headLimit), bodyLimit_(std::move(bodyLimit)), admits_(std::move(admits)) {}

    // Takes the next bytes of the connection; the state says whether the request is complete. Bytes after a
    // complete request or an error are ignored.
    State feed(const QByteArray& bytes);

    State state() const { return state_; }
    // The request, once complete; its method and path as soon as the head was read.
    const RecordedRequest& request() const { return request_; }

private:
    bool readHead(const QByteArray& head);

    qsizetype headLimit_;
    BodyLimit bodyLimit_;
    HeadCheck admits_;
    QByteArray buffer_;
    // How much of the buffer has been searched for the end of the head.
    qsizetype scanned_ = 0;
    qsizetype bodyStart_ = -1;
    qsizetype contentLength_ = 0;
    RecordedRequest request_;
    State state_ = State::reading;
};

// The status that answers a request the reader refused: 431 for a head too large, 413 for a body too large,
// 401 for a head the check refused, 400 for a malformed one.
int refusalStatus(HttpRequestReader::State state);

}  // namespace velmo::loopback
