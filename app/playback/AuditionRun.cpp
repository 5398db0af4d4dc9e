// A candidate run's life: begun with a new batch and token, its stream adopted by the owner and started, and
// ended by cancelling both, or by the stream finishing on its own.

#include "playback/AuditionRun.h"

#include "model/GenerationNotifications.h"

namespace velmo::playback {

AuditionRun::~AuditionRun() {
    if (stream_ != nullptr) {
        // The stream is a child and goes with the owner; from here on it only deletes what arrives.
        stream_->disconnect(&owner_);
        stream_->cancel();
    }
}

AuditionRun::Ticket AuditionRun::begin() {
    cancel();
    Ticket ticket{batch_, platform::CancelToken()};
    task_ = ticket.task;
    return ticket;
}

void AuditionRun::cancel() {
    ++batch_;
    if (task_) {
        task_->cancel();
        task_.reset();
    }
    if (stream_ != nullptr) {
        gateway::VariationUpdateStream* stream = stream_.data();
        stream_ = nullptr;
        stream->disconnect(&owner_);
        stream->cancel();
        // Deferred: this may run inside one of the stream's own signals.
        stream->deleteLater();
    }
}

void AuditionRun::start(std::unique_ptr<gateway::VariationUpdateStream> stream, qint64 batch,
                        const platform::CancelToken& task,
                        std::function<void(const gateway::VariationUpdate&)> onUpdate) {
    if (!stream || task.isCancelled() || !isCurrent(batch)) {
        return;  // the stream goes unstarted
    }
    gateway::VariationUpdateStream* opened = stream.release();
    opened->setParent(&owner_);
    stream_ = opened;
    QObject::connect(opened, &gateway::VariationUpdateStream::updated, &owner_, std::move(onUpdate));
    QObject::connect(opened, &gateway::VariationUpdateStream::finished, &owner_, [this, opened] {
        if (stream_ == opened) {
            stream_ = nullptr;
            task_.reset();
        }
        // Deferred: the stream is still emitting.
        opened->deleteLater();
        model::postGenerationSucceeded();
    });
    opened->start();
}

}  // namespace velmo::playback
