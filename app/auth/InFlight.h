#pragma once

// One asynchronous result that several coroutines wait for: one of them finishes it, the others await the
// notifier's `finished` and read the shared result. A session-token request shared by concurrent callers and
// a social sign-in waiting for the browser to come back are both such results.
//
// Thread: the GUI thread.

#include <QObject>

#include <optional>

namespace velmo::auth {

class InFlightNotifier : public QObject {
    Q_OBJECT

signals:
    void finished();
};

template <typename Result>
class InFlight {
public:
    void finish(Result result) {
        if (result_) {
            return;
        }
        result_.emplace(std::move(result));
        emit notifier_.finished();
    }
    const std::optional<Result>& result() const { return result_; }
    InFlightNotifier* notifier() { return &notifier_; }

private:
    std::optional<Result> result_;
    InFlightNotifier notifier_;
};

}  // namespace velmo::auth
