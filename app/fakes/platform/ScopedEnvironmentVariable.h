#pragma once

// An environment variable a test sets for as long as the object lives: the value it had before (or its
// absence) comes back when the object goes.

#include <QByteArray>

#include <optional>

namespace velmo::platform::fake {

class ScopedEnvironmentVariable {
public:
    explicit ScopedEnvironmentVariable(const char* name) : name_(name) {
        if (qEnvironmentVariableIsSet(name_)) {
            previous_ = qgetenv(name_);
        }
    }
    ~ScopedEnvironmentVariable() {
        if (previous_) {
            qputenv(name_, *previous_);
        } else {
            qunsetenv(name_);
        }
    }
    ScopedEnvironmentVariable(const ScopedEnvironmentVariable&) = delete;
    ScopedEnvironmentVariable& operator=(const ScopedEnvironmentVariable&) = delete;

    void set(const QByteArray& value) { qputenv(name_, value); }
    void unset() { qunsetenv(name_); }

private:
    const char* name_;
    std::optional<QByteArray> previous_;
};

}  // namespace velmo::platform::fake
