// A group of work items: notify blocks run (on their queues) and waiters wake
// when every entered item has left. Copies share one group.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace platform {

class DispatchQueue;

class DispatchGroup {
 public:
  DispatchGroup();

  void enter();
  // A leave without a matching enter is logged and ignored.
  void leave();
  void async(const std::shared_ptr<DispatchQueue>& queue, std::function<void()> block);
  // Queues `block` on `queue` once the group is empty (at once when it is).
  void notify(const std::shared_ptr<DispatchQueue>& queue, std::function<void()> block);
  void wait();
  bool waitFor(std::chrono::nanoseconds realTimeout);

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace platform
