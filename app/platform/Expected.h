#pragma once

// A value or the error that prevented it. Our toolchain's standard library has no std::expected in C++20, and
// asynchronous operations hand their failures back as values (never exceptions), so this small subset stands
// in.

#include <cassert>
#include <utility>
#include <variant>

namespace velmo::platform {

template <typename E>
class Unexpected {
public:
    explicit Unexpected(E error) : error_(std::move(error)) {}
    const E& error() const& { return error_; }
    E&& error() && { return std::move(error_); }

private:
    E error_;
};

template <typename T, typename E>
class Expected {
public:
    Expected(T value) : storage_(std::in_place_index<0>, std::move(value)) {}
    Expected(Unexpected<E> failure) : storage_(std::in_place_index<1>, std::move(failure).error()) {}

    bool hasValue() const { return storage_.index() == 0; }
    explicit operator bool() const { return hasValue(); }

    const T& value() const& {
        assert(hasValue());
        return std::get<0>(storage_);
    }
    T& value() & {
        assert(hasValue());
        return std::get<0>(storage_);
    }
    T&& value() && {
        assert(hasValue());
        return std::get<0>(std::move(storage_));
    }
    const E& error() const& {
        assert(!hasValue());
        return std::get<1>(storage_);
    }
    E&& error() && {
        assert(!hasValue());
        return std::get<1>(std::move(storage_));
    }

    const T& operator*() const& { return value(); }
    T& operator*() & { return value(); }
    const T* operator->() const { return &value(); }
    T* operator->() { return &value(); }

private:
    std::variant<T, E> storage_;
};

// For operations that only succeed or fail.
struct Success {
    friend bool operator==(const Success&, const Success&) = default;
};

}  // namespace velmo::platform
