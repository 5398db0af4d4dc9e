#pragma once

// The one-shot wait behind a view's "after the user pauses" rules (the prompt commits 0.2 s after the last
// keystroke). Views take it as an argument so tests can step time by hand instead of sleeping.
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

    // Precise timers on the GUI thread's event loop.
    static PauseClock& system();
};

}  // namespace velmo::views::studio
