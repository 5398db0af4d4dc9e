#include "gateway/VariationUpdateStream.h"

namespace velmo::gateway {

VariationUpdateStream::VariationUpdateStream(Work work, QObject* parent)
    : QObject(parent), work_(std::move(work)) {}

VariationUpdateStream::~VariationUpdateStream() {
    cancel();
}

void VariationUpdateStream::start() {
    if (started_ || ended_) {
        return;
    }
    started_ = true;
    // The task runs on by itself once dropped; it reaches this stream only through the weak pointer.
    QCoro::Task<void> task = work_(QPointer<VariationUpdateStream>(this), cancel_);
    Q_UNUSED(task);
}

void VariationUpdateStream::cancel() {
    if (ended_) {
        return;
    }
    // Closed before the requests are told: an aborted transfer may resume its coroutine inside cancel(), and
    // it must find the stream closed.
    ended_ = true;
    cancel_.cancel();
}

bool VariationUpdateStream::deliver(const VariationUpdate& update) {
    if (ended_) {
        return false;
    }
    emit updated(update);
    return true;
}

void VariationUpdateStream::finish() {
    if (ended_) {
        return;
    }
    ended_ = true;
    finished_ = true;
    emit finished();
}

}  // namespace velmo::gateway
