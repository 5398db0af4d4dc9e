#pragma once

// The HTTPS server under the local stand-in gateway: 127.0.0.1, the fakes' built-in server certificate (which
// it makes this process trust), one request per connection. Each request is read once and within bounds (a
// head of at most 64 KB, a body of at most its route's limit, refused by its declared length before it is
// read, all of it within the limits' request time); a request past them is refused with 431, 413 or 408 and
// its connection closed, and connections past the limits' number are closed at once, so a peer that never
// stops sending, sends slowly or opens connections in a loop costs neither unbounded memory nor time. A
// route's handler gets an HttpExchange it may answer at once or later, as a whole response or as an event
// stream.
//
// Thread: the GUI thread (everything runs from the event loop).

#include "fakes/gateway/ConnectionLimits.h"
#include "fakes/gateway/HttpRequestReader.h"

#include <QByteArray>
#include <QJsonObject>
#include <QMap>
#include <QPointer>
#include <QSslServer>
#include <QUrl>

#include <functional>
#include <memory>

class QSslSocket;

namespace velmo::local_studio {

using gateway::fake::RecordedRequest;

// One request and the way back to its client. Answers after the client went away are dropped.
class HttpExchange {
public:
    HttpExchange(RecordedRequest request, QSslSocket* socket);

    const RecordedRequest& request() const { return request_; }
    // False once the client closed the connection or the answer ended.
    bool isOpen() const;

    void respond(int status, const QByteArray& contentType, const QByteArray& body);
    void respondJson(int status, const QJsonObject& object);
    // The gateway's error document: {"error": {"code": …, "message": …}}.
    void fail(int status, const QString& code, const QString& message);

    // Sends the head of an event stream; events follow with sendEvent, and endStream closes it.
    void beginEventStream();
    void sendEvent(const QByteArray& name, const QJsonObject& data);
    void endStream();

private:
    void writeHead(int status, const QList<QPair<QByteArray, QByteArray>>& headers);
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

    explicit HttpServer(const gateway::fake::ConnectionLimits& limits);
    ~HttpServer();

    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // "https://127.0.0.1:<port>/".
    QUrl url() const;

    // `path` exactly; with `prefix` true, every path that starts with it.
    void route(const QByteArray& method, const QByteArray& path, ExchangeHandler handler,
               qsizetype bodyLimit = kJsonBodyLimit, bool prefix = false);

private:
    struct Route {
        ExchangeHandler handler;
        qsizetype bodyLimit = 0;
        bool prefix = false;
    };

    void accept();
    const Route* routeFor(const RecordedRequest& request) const;

    QSslServer server_;
    gateway::fake::ConnectionCounter counter_;
    QMap<QByteArray, Route> routes_;
};

}  // namespace velmo::local_studio
