// A property value that is read and written atomically: every read answers a
// copy taken under the property's own lock, every write replaces the value
// under it. For the object properties that several threads read and write.
#pragma once

#include <mutex>
#include <utility>

template <typename T>
class QNAtomicProperty {
 public:
  QNAtomicProperty() = default;
  explicit QNAtomicProperty(T value) : value_(std::move(value)) {}
  QNAtomicProperty(const QNAtomicProperty&) = delete;
  QNAtomicProperty& operator=(const QNAtomicProperty&) = delete;

  T get() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return value_;
  }
  void set(T value) {
    std::lock_guard<std::mutex> lock(mutex_);
    value_ = std::move(value);
  }
  // Stores `value` and answers the value it replaced.
  T exchange(T value) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::swap(value_, value);
    return value;
  }

 private:
  mutable std::mutex mutex_;
  T value_{};
};
