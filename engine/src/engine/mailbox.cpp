#include "engine/mailbox.h"

#include <algorithm>
#include <utility>

#include "engine/engine_handle.h"

namespace velmo::engine {

bool post_command(EngineHandle& engine, EngineCommand command, Release release) {
    if (release == Release::retired) {
        release_retired(engine);
    }
    return engine.commands.try_push(command);
}

void release_retired(EngineHandle& engine) noexcept {
    OwnedObject object;
    while (engine.retired.try_pop(object)) {
        object.reset();
    }
}

void retire(EngineHandle& engine, OwnedObject object) noexcept {
    if (!object) {
        return;
    }
    if (!engine.retired.try_push(object)) {
        // Cannot happen while every object-carrying post empties the retire queue first (see
        // kRetireCapacity); destroying here is the lesser evil to losing track of the object.
        object.reset();
    }
}

std::size_t apply_engine_commands(EngineHandle& engine, std::size_t limit) noexcept {
    if (!engine.commands.maybe_nonempty()) {
        return 0;
    }
    std::size_t taken = 0;
    for (; taken < std::min(limit, kCommandsPerPickUp); ++taken) {
        EngineCommand command;
        if (!engine.commands.try_pop(command)) {
            break;
        }
        if (command.apply != nullptr) {
            command.apply(engine, command);
        }
        retire(engine, std::move(command.object));
    }
    return taken;
}

}  // namespace velmo::engine
