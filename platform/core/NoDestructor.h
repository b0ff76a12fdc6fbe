// A process-wide object that is never destroyed. It is built in place the
// first time control passes its declaration and its destructor never runs, so
// threads still working at exit (pool workers, watch threads, late releases of
// objects that unregister themselves) never meet a destroyed registry, and
// shared libraries need no order of destruction among themselves. LeakSanitizer
// sees the object through static storage, so it is not reported.
//
//   Registry& registry() {
//     static NoDestructor<Registry> instance;
//     return *instance;
//   }
//
// Only for function-local or namespace statics.
#pragma once

#include <new>
#include <type_traits>
#include <utility>

namespace platform {

template <typename T>
class NoDestructor {
 public:
  template <typename... Args>
  explicit NoDestructor(Args&&... args) {
    new (storage_) T(std::forward<Args>(args)...);
  }
  NoDestructor(const NoDestructor&) = delete;
  NoDestructor& operator=(const NoDestructor&) = delete;
  // Trivial: nothing is registered to run at exit.
  ~NoDestructor() = default;

  T& operator*() { return *get(); }
  const T& operator*() const { return *get(); }
  T* operator->() { return get(); }
  const T* operator->() const { return get(); }
  T* get() { return std::launder(reinterpret_cast<T*>(storage_)); }
  const T* get() const { return std::launder(reinterpret_cast<const T*>(storage_)); }

 private:
  alignas(T) unsigned char storage_[sizeof(T)];
};

}  // namespace platform
