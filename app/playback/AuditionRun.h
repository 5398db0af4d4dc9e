#pragma once

// The running candidate run of an audition: its batch number, which each of its results carries and which
// counts only while it is current; its cancel token, which aborts the reference upload; and, once opened, its
// stream of variation updates, a child of the owner.
//
// Threads: main only; the stream's signals arrive there.

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

#include "gateway/VariationUpdateStream.h"
#include "platform/CancelToken.h"

namespace velmo::playback {

class AuditionRun {
public:
    // What a new run carries: its batch and the token that cancels it.
    struct Ticket {
        qint64 batch = 0;
        platform::CancelToken task;
    };

    explicit AuditionRun(QObject& owner) : owner_(owner) {}
    ~AuditionRun();
    AuditionRun(const AuditionRun&) = delete;
    AuditionRun& operator=(const AuditionRun&) = delete;

    // Ends the running run and starts a new one.
    Ticket begin();
    // Ends the running run: its upload is aborted, its stream cancelled, and nothing it still delivers
    // counts.
    void cancel();
    bool isCurrent(qint64 batch) const { return batch == batch_; }
    qint64 batch() const { return batch_; }

    // Takes the run's opened stream and starts it, each update going to `onUpdate`, unless the run was
    // cancelled or replaced meanwhile (the stream then goes unstarted).
    void start(std::unique_ptr<gateway::VariationUpdateStream> stream, qint64 batch,
               const platform::CancelToken& task,
               std::function<void(const gateway::VariationUpdate&)> onUpdate);

private:
    QObject& owner_;
    qint64 batch_ = 0;
    std::optional<platform::CancelToken> task_;
    QPointer<gateway::VariationUpdateStream> stream_;
};

}  // namespace velmo::playback
