// State reached only with its lock held: the lock and the state it guards in
// one object, so no code path can touch the state without taking the lock.
// It replaces the "struct with a mutex member, then lock it in every
// function" pattern of process-wide state:
//
//   struct Table { std::vector<Space> spaces; std::size_t current = 0; };
//
//   LockedState<Table>& table() {
//     static NoDestructor<LockedState<Table>> instance;
//     return *instance;
//   }
//
//   Space Spaces::currentSpace() {
//     auto [t, lock] = table().lock();     // t: Table&, lock: the held lock
//     return t.spaces[t.current];
//   }
//
// `lock.unlock()` lets go early, so callbacks can run outside the lock, and
// the lock waits on a std::condition_variable. Not recursive.
#pragma once

#include <mutex>
#include <utility>

namespace platform {

template <typename T>
class LockedState {
 public:
  // The state and its held lock, to be taken apart with a structured binding.
  struct Locked {
    T& state;
    std::unique_lock<std::mutex> lock;
  };

  template <typename... Args>
  explicit LockedState(Args&&... args) : state_(std::forward<Args>(args)...) {}
  LockedState(const LockedState&) = delete;
  LockedState& operator=(const LockedState&) = delete;

  Locked lock() { return Locked{state_, std::unique_lock<std::mutex>(mutex_)}; }

 private:
  std::mutex mutex_;
  T state_;
};

}  // namespace platform
