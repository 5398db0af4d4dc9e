/*
 * Saves the variable once, at construction, and restores that state however often set and unset
 * ran.
 */
#include "platform/ScopedEnvironmentVariable.h"

#include <QtGlobal>

namespace velmo::platform {

// Keeps the pointer, not a copy: the name's characters must outlive the object.
ScopedEnvironmentVariable::ScopedEnvironmentVariable(const char* name) : name_(name) {
    if (qEnvironmentVariableIsSet(name_)) {
        previous_ = qgetenv(name_);
    }
}

ScopedEnvironmentVariable::~ScopedEnvironmentVariable() {
    if (previous_) {
        qputenv(name_, *previous_);
    } else {
        qunsetenv(name_);
    }
}

void ScopedEnvironmentVariable::set(const QByteArray& value) {
    qputenv(name_, value);
}

void ScopedEnvironmentVariable::unset() {
    qunsetenv(name_);
}

}  // namespace velmo::platform
