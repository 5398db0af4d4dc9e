#pragma once

// OwnedObject: a heap object of any type travelling inside a command, so that objects the render thread
// replaces can ride back to a control thread through the retire list and be destroyed there.

#include <memory>
#include <utility>

namespace velmo::realtime {

// A heap object of any type with the operation that destroys it. Moving it moves the ownership; nothing is
// allocated or freed by moving.
class OwnedObject {
public:
    OwnedObject() noexcept = default;
    template <typename T>
    explicit OwnedObject(std::unique_ptr<T> object) noexcept
        : pointer_(object.release()), destroy_([](void* p) { delete static_cast<T*>(p); }) {}
    OwnedObject(OwnedObject&& other) noexcept
        : pointer_(std::exchange(other.pointer_, nullptr)),
          destroy_(std::exchange(other.destroy_, nullptr)) {}
    OwnedObject& operator=(OwnedObject&& other) noexcept {
        if (this != &other) {
            reset();
            pointer_ = std::exchange(other.pointer_, nullptr);
            destroy_ = std::exchange(other.destroy_, nullptr);
        }
        return *this;
    }
    OwnedObject(const OwnedObject&) = delete;
    OwnedObject& operator=(const OwnedObject&) = delete;
    ~OwnedObject() { reset(); }

    explicit operator bool() const noexcept { return pointer_ != nullptr; }

    // The object as the type it was made from (the caller knows it); null when empty.
    template <typename T>
    T* get() const noexcept {
        return static_cast<T*>(pointer_);
    }

    // Takes the object back out as the type it was made from (the caller knows it).
    template <typename T>
    std::unique_ptr<T> take() noexcept {
        destroy_ = nullptr;
        return std::unique_ptr<T>(static_cast<T*>(std::exchange(pointer_, nullptr)));
    }

    // Destroys the object. Thread: control only (frees memory).
    void reset() noexcept {
        if (pointer_ != nullptr && destroy_ != nullptr) {
            destroy_(pointer_);
        }
        pointer_ = nullptr;
        destroy_ = nullptr;
    }

private:
    void* pointer_ = nullptr;
    void (*destroy_)(void*) = nullptr;
};

}  // namespace velmo::realtime
