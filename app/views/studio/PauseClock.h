#pragma once

// The time behind a view's timed rules: the one-shot wait of "after the user pauses" (the prompt commits
// 0.2 s after the last keystroke) and the steady time a transition reads its progress from (a card's look
// eases over 0.15 s). Views take it as an argument so tests can step time by hand instead of sleeping.
//
// Thread: GUI.

#include <QObject>

#include <chrono>
#include <functional>

namespace velmo::views::studio {

class PauseClock {
public:
    using WaitID = quint64;

    virtual ~PauseClock() = default;
    // Calls `elapsed` once, `delay` from now, unless cancel() comes first or `context` goes away.
    virtual WaitID wait(std::chrono::milliseconds delay, QObject* context, std::function<void()> elapsed) = 0;
    // Drops the wait; an unknown or finished id is ignored.
    virtual void cancel(WaitID id) = 0;
    // Steady time since an arbitrary origin; it never goes back.
    virtual std::chrono::milliseconds now() const = 0;

    // Precise timers on the GUI thread's event loop.
    static PauseClock& system();
};

}  // namespace velmo::views::studio
