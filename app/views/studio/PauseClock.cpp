// The event-loop clock: one precise single-shot QTimer per wait.

#include "views/studio/PauseClock.h"

#include <QHash>
#include <QPointer>
#include <QTimer>

namespace velmo::views::studio {
namespace {

class TimerPauseClock final : public PauseClock {
public:
    WaitID wait(std::chrono::milliseconds delay, QObject* context, std::function<void()> elapsed) override {
        const WaitID id = ++lastID_;
        auto* timer = new QTimer(context);
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
        QObject::connect(timer, &QTimer::timeout, timer, [this, id, timer, elapsed = std::move(elapsed)] {
            timers_.remove(id);
            timer->deleteLater();
            elapsed();
        });
        // A wait whose context goes first leaves nothing behind.
        QObject::connect(timer, &QObject::destroyed, [this, id] { timers_.remove(id); });
        timers_.insert(id, timer);
        timer->start(delay);
        return id;
    }

    void cancel(WaitID id) override {
        // The timer may already be gone with its context.
        if (const QPointer<QTimer> timer = timers_.take(id)) {
            timer->stop();
            timer->deleteLater();
        }
    }

    std::chrono::milliseconds now() const override {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now().time_since_epoch());
    }

private:
    WaitID lastID_ = 0;
    QHash<WaitID, QPointer<QTimer>> timers_;
};

}  // namespace

PauseClock& PauseClock::system() {
    static TimerPauseClock clock;
    return clock;
}

}  // namespace velmo::views::studio
