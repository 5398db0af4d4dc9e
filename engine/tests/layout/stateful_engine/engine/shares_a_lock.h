#pragma once

// A fixture for the control-state check: a lock every engine in the process would share.

#include <mutex>

inline std::mutex& every_engines_lock() {
    static std::mutex lock;
    return lock;
}
