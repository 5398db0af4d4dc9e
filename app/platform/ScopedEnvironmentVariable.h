#pragma once

// An environment variable set for as long as the object lives: the value it had before (or its absence) comes
// back when the object goes. The local studio points the bundle settings at its stand-ins this way, for the
// life of its services only.
//
// Thread: the process's environment is shared; set it before other threads read it.

#include <QByteArray>

#include <optional>

namespace velmo::platform {

class ScopedEnvironmentVariable {
public:
    explicit ScopedEnvironmentVariable(const char* name);
    ~ScopedEnvironmentVariable();
    ScopedEnvironmentVariable(const ScopedEnvironmentVariable&) = delete;
    ScopedEnvironmentVariable& operator=(const ScopedEnvironmentVariable&) = delete;

    void set(const QByteArray& value);
    void unset();

private:
    const char* name_;
    std::optional<QByteArray> previous_;
};

}  // namespace velmo::platform
