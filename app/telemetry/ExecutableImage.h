#pragma once

// Where the running executable sits in memory and which build it is. The executable is position-independent,
// so the stack frames of a crash are only addresses in one run's layout: the load address turns them into
// offsets, and the build id names the one binary (and its debug symbols) those offsets belong to.
//
// Thread: any. Not async-signal-safe (the dynamic loader's list is walked under its lock): read it before a
// crash, never inside the handler.

#include <QByteArray>

#include <cstdint>

namespace velmo::telemetry {

struct ExecutableImage {
    std::uintptr_t loadAddress = 0;
    // The linker's build id note; empty when the executable was linked without one.
    QByteArray buildId;
};

ExecutableImage runningExecutableImage();

}  // namespace velmo::telemetry
