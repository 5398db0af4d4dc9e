/*
 * Runs posted commands on the render thread in the order they were taken, and sends whatever each
 * still owns back for a control thread to destroy.
 */
#include "engine/mailbox.h"

#include <algorithm>
#include <utility>

#include "engine/engine_handle.h"

namespace velmo::engine {

bool post_command(EngineHandle& engine, EngineCommand command, Release release) {
    return release == Release::retired ? engine.mailbox.post(command)
                                       : engine.mailbox.post_keeping_retired(command);
}

void release_retired(EngineHandle& engine) noexcept {
    engine.mailbox.release_retired();
}

void retire(EngineHandle& engine, realtime::OwnedObject object) noexcept {
    if (object) {
        engine.mailbox.retire(std::move(object));
    }
}

std::size_t apply_engine_commands(EngineHandle& engine, std::size_t limit) noexcept {
    if (!engine.mailbox.maybe_waiting()) {
        return 0;
    }
    std::size_t taken = 0;
    // The smaller of the two limits wins: 10 applies at most 10, 100 at most 64.
    for (; taken < std::min(limit, kCommandsPerPickUp); ++taken) {
        EngineCommand command;
        if (!engine.mailbox.take(command)) {
            break;
        }
        if (command.apply != nullptr) {
            command.apply(engine, command);
        }
        // Moved out after `apply` has run, so the local command has nothing left to free on this
        // thread when it goes out of scope.
        retire(engine, std::move(command.object));
    }
    return taken;
}

}  // namespace velmo::engine
