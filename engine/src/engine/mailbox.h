#pragma once

// The engine's command mailbox: the engine's use of the one hand-over (realtime::HandOver). A control thread
// builds what a block will need, wraps it in an EngineCommand and posts it; the render thread applies waiting
// commands at the start of every block and before every frame that runs its controls, and whatever object a
// command still holds afterwards (for example what it replaced) rides back through the hand-over's retire
// queue to be destroyed on a control thread. The render thread therefore never allocates, frees or waits for
// a control thread.
//
// Threads: post_command from any thread (never waits); apply_engine_commands and retire on the render thread
// (or an offline render's caller); release_retired on control threads only.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

#include "realtime/owned_object.h"

struct EngineHandle;

namespace velmo::engine {

// A control-side request carried out on the render thread at the start of a block or before a frame.
// `apply` reads what it needs from the words, values and object; whatever object the command still holds
// afterwards (for example what it replaced) travels back to the control side and is destroyed there.
struct EngineCommand {
    using Apply = void (*)(EngineHandle& engine, EngineCommand& command) noexcept;

    Apply apply = nullptr;
    std::array<std::uint64_t, 2> words{};
    std::array<double, 2> values{};
    realtime::OwnedObject object;
};

inline constexpr std::size_t kCommandCapacity = 1024;
// Commands applied per pick-up at most, so a flood of posts cannot stall one frame.
inline constexpr std::size_t kCommandsPerPickUp = 64;
// Commands one block applies at most, over its start and all its frames: a flood of posts costs a block a
// bounded amount of work and waits for the next block instead.
inline constexpr std::size_t kCommandsPerBlock = 256;

// Whether posting a command first destroys the objects that came back from the render thread. Entry points
// that the audio host calls from its render callback must not: destroying frees memory.
enum class Release { retired, keep };

// Hands a command to the render thread; false (nothing posted, the command's object destroyed with it) when
// 1,024 commands wait. Thread: any; never waits.
bool post_command(EngineHandle& engine, EngineCommand command, Release release = Release::retired);
// Destroys the objects that came back from the render thread. Thread: control only.
void release_retired(EngineHandle& engine) noexcept;

// Render side, at the start of a block and before every frame that runs its controls: applies up to `limit`
// (at most 64) waiting commands in order and returns how many it applied. Thread: render (or an offline
// render's caller). Real-time safe.
std::size_t apply_engine_commands(EngineHandle& engine, std::size_t limit = kCommandsPerPickUp) noexcept;
// Render side: sends an object back to the control side to be destroyed there. Thread: render.
void retire(EngineHandle& engine, realtime::OwnedObject object) noexcept;

// Posts an edit of what the block walks: `edit(engine)` runs on the render thread at the start of the next
// block (or before a frame of the current one), and must not allocate, free or wait. Whatever the edit object
// owns (a step list built here, or what the edit swapped out) is destroyed on a control thread after it ran.
// False (nothing posted) when the mailbox is full. Thread: control.
template <typename Edit>
bool post_edit(EngineHandle& engine, Edit edit) {
    EngineCommand command;
    command.apply = [](EngineHandle& target, EngineCommand& posted) noexcept {
        (*posted.object.get<Edit>())(target);
    };
    command.object = realtime::OwnedObject(std::make_unique<Edit>(std::move(edit)));
    return post_command(engine, std::move(command));
}

}  // namespace velmo::engine
