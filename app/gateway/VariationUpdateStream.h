#pragma once

// The stream of a candidate run: several edit requests at once, one numbered slot each, reported as
// VariationUpdates. Per slot: zero or more progress updates, then exactly one finished update; after the last
// slot, `finished` once.
//
// Connect first, then start(). Ending the stream early — cancel(), or destroying it — cancels every running
// request; no signal follows, and the file of any result that arrives afterwards is deleted, since nobody
// would own it.

#include "gateway/VariationUpdate.h"
#include "platform/CancelToken.h"

#include <QObject>
#include <QPointer>

#include <QCoro/QCoroTask>

#include <functional>

namespace velmo::gateway {

class VariationUpdateStream final : public QObject {
    Q_OBJECT

public:
    // The work of the stream: runs the slots and reports through deliver() and finish(). Given the stream
    // (held weakly, as the work outlives a dropped stream) and the stream's cancel token.
    using Work = std::function<QCoro::Task<void>(QPointer<VariationUpdateStream>, platform::CancelToken)>;

    explicit VariationUpdateStream(Work work, QObject* parent = nullptr);
    ~VariationUpdateStream() override;

    // Thread: the GUI thread. Starts the work once; later calls do nothing.
    void start();
    // Thread: the GUI thread. Ends the stream: no signal follows, running requests are cancelled.
    void cancel();

    // Neither finished nor cancelled: updates are still delivered.
    bool isOpen() const { return !ended_; }
    bool isFinished() const { return finished_; }

    // For the work: emits the update while the stream is open. Returns whether it was delivered.
    bool deliver(const VariationUpdate& update);
    // For the work: emits `finished` once while the stream is open, and closes it.
    void finish();

signals:
    void updated(const VariationUpdate& update);
    void finished();

private:
    Work work_;
    platform::CancelToken cancel_;
    bool started_ = false;
    bool ended_ = false;
    bool finished_ = false;
};

}  // namespace velmo::gateway
