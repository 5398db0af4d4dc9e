#pragma once

// How the start-up ends when its configuration cannot work: one line on standard error naming the setting and
// what it must be, or the cause when the settings cannot be read at all (never a setting's value, which may
// be a key or a token), then the process ends at once with the status for a configuration error, without
// running anything further.

#include "entry/StartupConfiguration.h"

namespace velmo::entry {

// The exit status of a fatal configuration stop (the conventional "configuration error").
inline constexpr int configurationErrorStatus = 78;

// Thread: any. Writes "Korvandel cannot start: <cause>."
[[noreturn]] void fatalStop(const QString& cause);
// Thread: any. Writes "Korvandel cannot start: the setting <setting> <requirement>."
[[noreturn]] void fatalStop(const FatalConfiguration& cause);

}  // namespace velmo::entry
