#include "platform/NetworkTransfer.h"

#include "platform/ThreadHandOver.h"

#include <QNetworkRequest>

#include <utility>
#include <vector>

namespace velmo::platform {

namespace {

// Qt reports an HTTP error status as a reply error as well. Those codes only restate the status line, which
// the caller reads itself; they are not failures of the transfer.
bool restatesHttpStatus(QNetworkReply::NetworkError error) {
    const int code = static_cast<int>(error);
    return (code >= 201 && code <= 299) || (code >= 401 && code <= 499) ||
           error == QNetworkReply::ProtocolInvalidOperationError ||
           error == QNetworkReply::ProxyAuthenticationRequiredError;
}

}  // namespace

struct NetworkTransfer::Watch {
    std::coroutine_handle<> waiting;
    std::vector<QMetaObject::Connection> connections;
    bool fired = false;
};

NetworkTransfer::NetworkTransfer(QNetworkReply* reply, TransferLimits limits, const CancelToken& cancel)
    : reply_(reply), context_(std::make_unique<QObject>()), cancel_(cancel) {
    for (const auto& [timer, interval] : {std::pair{&headTimer_, limits.head},
                                          {&inactivityTimer_, limits.inactivity},
                                          {&totalTimer_, limits.total}}) {
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
        timer->setInterval(interval);
    }

    const auto expire = [this] {
        if (reply_ && reply_->isRunning()) {
            timedOut_ = true;
            reply_->abort();
        }
    };
    QObject::connect(&headTimer_, &QTimer::timeout, context_.get(), expire);
    QObject::connect(&inactivityTimer_, &QTimer::timeout, context_.get(), expire);
    QObject::connect(&totalTimer_, &QTimer::timeout, context_.get(), expire);

    const auto active = [this] {
        if (reply_ && reply_->isRunning()) {
            inactivityTimer_.start();
        }
    };
    QObject::connect(reply, &QNetworkReply::readyRead, context_.get(), active);
    QObject::connect(reply, &QNetworkReply::metaDataChanged, context_.get(), active);
    QObject::connect(reply, &QNetworkReply::metaDataChanged, context_.get(), [this] {
        if (hasHead()) {
            headTimer_.stop();
        }
    });
    // The head's time starts again while the request is still going out: a large upload is not a late head.
    QObject::connect(reply, &QNetworkReply::uploadProgress, context_.get(), [this] {
        if (reply_ && reply_->isRunning() && !hasHead()) {
            headTimer_.start();
        }
    });
    QObject::connect(reply, &QNetworkReply::uploadProgress, context_.get(), active);
    QObject::connect(reply, &QNetworkReply::downloadProgress, context_.get(), active);
    QObject::connect(reply, &QNetworkReply::finished, context_.get(), [this] {
        headTimer_.stop();
        inactivityTimer_.stop();
        totalTimer_.stop();
    });

    if (reply->isRunning()) {
        headTimer_.start();
        inactivityTimer_.start();
        totalTimer_.start();
    }
    cancelRegistration_ = cancel_.onCancel([this] {
        if (reply_ && reply_->isRunning()) {
            cancelled_ = true;
            reply_->abort();
        }
    });
}

NetworkTransfer::~NetworkTransfer() {
    cancel_.remove(cancelRegistration_);
    context_.reset();
    headTimer_.stop();
    inactivityTimer_.stop();
    totalTimer_.stop();
    if (reply_) {
        if (reply_->isRunning()) {
            reply_->abort();
        }
        reply_->deleteLater();
    }
}

bool NetworkTransfer::isFinished() const {
    return !reply_ || reply_->isFinished();
}

bool NetworkTransfer::hasHead() const {
    return reply_ && reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
}

NetworkTransfer::Ending NetworkTransfer::ending() const {
    if (!reply_) {
        return Ending::transportError;
    }
    if (!reply_->isFinished()) {
        return Ending::running;
    }
    if (cancelled_) {
        return Ending::cancelled;
    }
    if (timedOut_) {
        return Ending::timedOut;
    }
    const QNetworkReply::NetworkError code = reply_->error();
    if (code == QNetworkReply::NoError || (hasHead() && restatesHttpStatus(code))) {
        return Ending::completed;
    }
    return Ending::transportError;
}

QNetworkReply::NetworkError NetworkTransfer::error() const {
    return reply_ ? reply_->error() : QNetworkReply::OperationCanceledError;
}

QString NetworkTransfer::errorString() const {
    return reply_ ? reply_->errorString() : QStringLiteral("The network session ended before the reply.");
}

bool NetworkTransfer::ActivityAwaiter::await_ready() const {
    QNetworkReply* reply = transfer_.reply_;
    return !reply || reply->isFinished() || reply->bytesAvailable() > 0;
}

namespace {

// The watches as their connections' slots hold them. Qt may drop a slot's last reference on another thread
// (its network thread tidies a reply's disconnected connections too), under a lock of its own. So the GUI
// thread hands the watches over after each time it uses one, and whoever lets go of a watch takes them over
// first. The token is an address known to both sides, so taking over reads nothing of the slot.
constexpr char watchesHandedOver = 0;

template <typename Watch>
class HeldWatch {
public:
    explicit HeldWatch(std::shared_ptr<Watch> watch) : watch_(std::move(watch)) {}
    HeldWatch(const HeldWatch&) = default;
    HeldWatch& operator=(const HeldWatch&) = delete;
    ~HeldWatch() { takeOver(&watchesHandedOver); }

    Watch* operator->() const { return watch_.get(); }

private:
    std::shared_ptr<Watch> watch_;
};

}  // namespace

void NetworkTransfer::ActivityAwaiter::await_suspend(std::coroutine_handle<> waiting) {
    {
        auto watch = std::make_shared<Watch>();
        watch->waiting = waiting;
        // Resume exactly once, from whichever signal comes first, and forget the others before resuming: the
        // resumed coroutine may well delete the reply.
        const auto fire = [watch = HeldWatch<Watch>(watch)] {
            if (watch->fired) {
                return;
            }
            watch->fired = true;
            for (const auto& connection : watch->connections) {
                QObject::disconnect(connection);
            }
            const std::coroutine_handle<> resumed = watch->waiting;
            handOver(&watchesHandedOver);
            resumed.resume();
        };
        QNetworkReply* reply = transfer_.reply_;
        QObject* context = transfer_.context_.get();
        watch->connections.push_back(QObject::connect(reply, &QNetworkReply::readyRead, context, fire));
        watch->connections.push_back(QObject::connect(reply, &QNetworkReply::metaDataChanged, context, fire));
        watch->connections.push_back(QObject::connect(reply, &QNetworkReply::finished, context, fire));
        watch->connections.push_back(QObject::connect(reply, &QObject::destroyed, context, fire));
    }
    // Only the slots hold the watch now.
    handOver(&watchesHandedOver);
}

}  // namespace velmo::platform
