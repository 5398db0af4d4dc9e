#pragma once

// The HTTPS server under the local stand-in gateway, on the loopback server skeleton (HttpsServer):
// 127.0.0.1, the identity it is given, one request per connection. Each request is read once and within
// bounds (a head of at most 64 KB, a body of at most its route's limit, refused by its declared length before
// it is read, all of it within the limits' request time); a request past them is refused with 431, 413 or 408
// and its connection closed, and connections past the limits are closed at once, so a peer that never stops
// sending, sends slowly or opens connections in a loop costs neither unbounded memory nor time. A route for
// signed-in users only is refused with 401 as soon as its head shows no valid token, before its body is read.
// A route's handler gets an HttpExchange it may answer at once or later, as a whole response or as an event
// stream.
//
// Thread: the GUI thread (everything runs from the event loop).

#include "local_studio/server/ConnectionLimits.h"
#include "local_studio/server/HttpRequestReader.h"
#include "local_studio/server/HttpsServer.h"

#include <QByteArray>
#include <QJsonObject>
#include <QMap>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <memory>

class QSslSocket;

namespace velmo::local_studio {

using loopback::RecordedRequest;

// One request and the way back to its client. Answers after the client went away are dropped.
class HttpExchange {
public:
    HttpExchange(RecordedRequest request, QSslSocket* socket);

    const RecordedRequest& request() const { return request_; }
    // False once the client closed the connection or the answer ended.
    bool isOpen() const;

    using Headers = QList<QPair<QByteArray, QByteArray>>;
    // `extraHeaders` follow the content's type and length.
    void respond(int status, const QByteArray& contentType, const QByteArray& body,
                 const Headers& extraHeaders = {});
    void respondJson(int status, const QJsonObject& object);
    // The gateway's error document: {"error": {"code": …, "message": …}}.
    void fail(int status, const QString& code, const QString& message);

    // Sends the head of an event stream; events follow with sendEvent, and endStream closes it.
    void beginEventStream();
    void sendEvent(const QByteArray& name, const QJsonObject& data);
    void endStream();

private:
    void writeHead(int status, const Headers& headers);
    void close();

    RecordedRequest request_;
    QPointer<QSslSocket> socket_;
    bool ended_ = false;
};

using ExchangeHandler = std::function<void(const std::shared_ptr<HttpExchange>&)>;

class HttpServer {
public:
    static constexpr qsizetype kHeadLimit = 64 * 1024;
    // JSON requests: a few hundred bytes in practice.
    static constexpr qsizetype kJsonBodyLimit = 64 * 1024;

    // Whether a request's head carries a token the authentication stand-in issued.
    using HeadCheck = loopback::HttpRequestReader::HeadCheck;

    // Routes marked `signedIn` are served only to requests that `signedIn` admits.
    HttpServer(const loopback::ServerIdentity& identity, const loopback::ConnectionLimits& limits,
               HeadCheck signedIn);

    // "https://127.0.0.1:<port>/".
    QUrl url() const { return server_.url(); }

    enum class Access { anyone, signedIn };
    // `path` exactly; with `prefix` true, every path that starts with it.
    void route(const QByteArray& method, const QByteArray& path, ExchangeHandler handler,
               qsizetype bodyLimit = kJsonBodyLimit, bool prefix = false, Access access = Access::signedIn);

private:
    struct Route {
        ExchangeHandler handler;
        qsizetype bodyLimit = 0;
        bool prefix = false;
        Access access = Access::signedIn;
    };

    void answer(QSslSocket* socket, const loopback::HttpRequestReader& reader);
    const Route* routeFor(const RecordedRequest& request) const;

    QMap<QByteArray, Route> routes_;
    HeadCheck signedIn_;
    // Last, so it goes first: its sockets' handlers point at the routes.
    loopback::HttpsServer server_;
};

}  // namespace velmo::local_studio
