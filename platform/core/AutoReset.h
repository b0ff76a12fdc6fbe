// Sets a variable for the length of a scope and gives it back its old value
// when the scope ends, however it ends:
//
//   if (settling_) return;
//   const AutoReset<bool> settling(settling_, true);
//   settler->settle(...);  // re-entry now returns at once
#pragma once

#include <utility>

namespace platform {

template <typename T>
class AutoReset {
 public:
  AutoReset(T& variable, T value) : variable_(variable), old_(std::exchange(variable, value)) {}
  ~AutoReset() { variable_ = std::move(old_); }
  AutoReset(const AutoReset&) = delete;
  AutoReset& operator=(const AutoReset&) = delete;

 private:
  T& variable_;
  T old_;
};

}  // namespace platform
