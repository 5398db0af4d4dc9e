#pragma once

// One network reply watched for the ways it can end early: its response head not complete in time, no
// activity for too long, too long in total, or explicit cancellation. Each is told apart from the others (a
// time-out is never reported as a cancellation, even though both abort the reply), and from the transport's
// own errors. The head has a time of its own, counted from when the request has gone out, because while the
// network layer reads a head it tells of nothing: however many bytes of head arrive, they are no activity
// that keeps a transfer going, so a server whose head never ends costs at most that time.

#include "platform/CancelToken.h"

#include <QNetworkReply>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <coroutine>
#include <memory>

namespace velmo::platform {

struct TransferLimits {
    // No byte moved in either direction for this long ends the transfer.
    std::chrono::milliseconds inactivity{60'000};
    // The whole transfer, from sending to the last byte.
    std::chrono::milliseconds total{600'000};
    // The status line and headers must have arrived this long after the request went out.
    std::chrono::milliseconds head{60'000};
};

class NetworkTransfer {
public:
    enum class Ending { running, completed, transportError, timedOut, cancelled };

    // Takes the reply; it is aborted (if still running) and deleted later when the transfer goes away.
    // Thread: the GUI thread, like the reply.
    NetworkTransfer(QNetworkReply* reply, TransferLimits limits, const CancelToken& cancel);
    ~NetworkTransfer();
    NetworkTransfer(const NetworkTransfer&) = delete;
    NetworkTransfer& operator=(const NetworkTransfer&) = delete;

    QNetworkReply* reply() const { return reply_; }
    bool isFinished() const;
    // The HTTP status line has arrived.
    bool hasHead() const;
    Ending ending() const;
    // Meaningful when ending() is transportError.
    QNetworkReply::NetworkError error() const;
    QString errorString() const;

    // Awaitable that resumes once the reply has bytes to read, has received its head or metadata, or has
    // finished; at once when one of these already holds. Use as a plain statement: `co_await
    // transfer.activity();`
    class ActivityAwaiter {
    public:
        explicit ActivityAwaiter(NetworkTransfer& transfer) : transfer_(transfer) {}
        bool await_ready() const;
        void await_suspend(std::coroutine_handle<> waiting);
        void await_resume() const {}

    private:
        NetworkTransfer& transfer_;
    };
    ActivityAwaiter activity() { return ActivityAwaiter(*this); }

private:
    struct Watch;

    QPointer<QNetworkReply> reply_;
    std::unique_ptr<QObject> context_;
    QTimer headTimer_;
    QTimer inactivityTimer_;
    QTimer totalTimer_;
    CancelToken cancel_;
    CancelToken::Registration cancelRegistration_ = 0;
    bool timedOut_ = false;
    bool cancelled_ = false;
    bool headSeen_ = false;
    bool metadataSinceWait_ = false;
};

}  // namespace velmo::platform
