// Reading one request's head and body as the connection's bytes arrive.

#include "local_studio/server/HttpRequestReader.h"

#include <algorithm>

namespace velmo::loopback {

HttpRequestReader::State HttpRequestReader::feed(const QByteArray& bytes) {
    if (state_ != State::reading) {
        return state_;
    }
    buffer_ += bytes;
    if (bodyStart_ < 0) {
        // The terminator may straddle the previous read: look back three bytes, no further.
        const qsizetype from = std::max<qsizetype>(0, scanned_ - 3);
        // If one read ends at byte 10 with CR LF CR and the next brings the last LF, the search
        // starts at 7 and still finds the whole terminator.
        const qsizetype headEnd = buffer_.indexOf("\r\n\r\n", from);
        if (headEnd < 0) {
            scanned_ = buffer_.size();
            if (buffer_.size() > headLimit_) {
                state_ = State::headTooLarge;
                buffer_.clear();
            }
            return state_;
        }
        // The size check above sees only unfinished heads; an oversized head that arrives together
        // with its terminator is caught here.
        if (headEnd > headLimit_) {
            state_ = State::headTooLarge;
            buffer_.clear();
            return state_;
        }
        if (!readHead(buffer_.left(headEnd))) {
            state_ = State::malformed;
            return state_;
        }
        // Four is the terminator's length. A start of zero or more makes later calls skip the
        // head, so the head check and the body limit run once per request.
        bodyStart_ = headEnd + 4;
        if (admits_ && !admits_(request_)) {
            state_ = State::unauthorised;
            buffer_.clear();
            return state_;
        }
        // Without a content-length header the length stays 0, so the body is empty and nothing
        // more is awaited.
        if (contentLength_ > bodyLimit_(request_)) {
            state_ = State::bodyTooLarge;
            buffer_.clear();
            return state_;
        }
    }
    // With a body start of 50 and a length of 10, 65 buffered bytes complete the request and the
    // last 5 are dropped.
    if (buffer_.size() - bodyStart_ >= contentLength_) {
        request_.body = buffer_.mid(bodyStart_, contentLength_);
        buffer_.clear();
        state_ = State::complete;
    }
    return state_;
}

// Splits at LF and trims each line, which removes the CR. The request line must yield exactly
// three pieces, so a doubled space between them is refused.
bool HttpRequestReader::readHead(const QByteArray& head) {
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

// Reading and complete also fall to 400, so ask only once the reader has refused.
int refusalStatus(HttpRequestReader::State state) {
    switch (state) {
        case HttpRequestReader::State::headTooLarge:
            return 431;
        case HttpRequestReader::State::bodyTooLarge:
            return 413;
        case HttpRequestReader::State::unauthorised:
            return 401;
        default:
            return 400;
    }
}

}  // namespace velmo::loopback
