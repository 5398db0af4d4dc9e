#pragma once

// The one way to hand state to the render thread. A control thread builds what a block will need (a command
// with its payload, a new track list, an effect with room to hold it) and posts it; the render thread takes
// what waits at the start of a block and applies it; whatever it replaced rides back through the retire
// queue and is destroyed on a control thread, the next time one posts. The render thread therefore never
// allocates, frees or waits for a control thread, and a busy control thread never makes it render silence.
//
// Threads: post and release_retired on control threads (any number; they destroy what came back);
// post_keeping_retired on any thread, the render thread included (it frees nothing); take and retire on the
// render thread (or whoever renders between blocks). Nobody ever waits.

#include <cstddef>
#include <utility>

#include "realtime/bounded_queue.h"

namespace velmo::realtime {

template <typename Message, typename Retired = Message>
class HandOver {
public:
    // Room for `capacity` waiting messages (rounded up to a power of two) and twice that for what comes
    // back: every post that may carry something back first empties the retire queue, so it never fills up.
    // Thread: control (allocates).
    explicit HandOver(std::size_t capacity) : waiting_(capacity), retired_(2 * waiting_.capacity()) {}
    HandOver(const HandOver&) = delete;
    HandOver& operator=(const HandOver&) = delete;

    std::size_t capacity() const noexcept { return waiting_.capacity(); }

    // Destroys what came back, then moves the message in; false (message untouched) when `capacity()`
    // messages wait. Thread: control.
    bool post(Message& message) noexcept {
        release_retired();
        return waiting_.try_push(message);
    }
    // As post, but leaves what came back alone, so nothing is freed here. Only for messages whose
    // application retires nothing. Thread: any, the render thread included. Real-time safe.
    bool post_keeping_retired(Message& message) noexcept { return waiting_.try_push(message); }

    // Destroys everything that came back from the render thread. Thread: control.
    void release_retired() noexcept {
        Retired retired;
        while (retired_.try_pop(retired)) {
            retired = Retired{};
        }
    }

    // Whether the next post finds room; exact for posters that take turns (see BoundedQueue::has_room), who
    // can so check before they change anything a refused post must leave alone. Thread: any. Real-time safe.
    bool has_room() const noexcept { return waiting_.has_room(); }

    // Whether a message may be waiting (one atomic load). Thread: any. Real-time safe.
    bool maybe_waiting() const noexcept { return waiting_.maybe_nonempty(); }
    // Moves the oldest waiting message into `out`; false when none waits. Thread: render. Real-time safe.
    bool take(Message& out) noexcept { return waiting_.try_pop(out); }
    // Sends what the render thread gave up back to be destroyed on a control thread. Thread: render.
    // Real-time safe while the retire queue has room, which the posting rule above guarantees; were it ever
    // full, destroying here would be the lesser evil to losing track of the object.
    void retire(Retired&& retired) noexcept {
        if (!retired_.try_push(retired)) {
            retired = Retired{};
        }
    }

    // As retire, but false (retired untouched) when the retire queue is full, for a caller that keeps it and
    // tries again on a later block. Thread: render. Real-time safe.
    bool try_retire(Retired& retired) noexcept { return retired_.try_push(retired); }

private:
    BoundedQueue<Message> waiting_;
    BoundedQueue<Retired> retired_;
};

}  // namespace velmo::realtime
