// A run-loop source that is signalled from any thread; the run loop it is added
// to then calls perform() on its own thread, once per signal burst.
#pragma once

#include <functional>
#include <memory>
#include <mutex>

#include "platform/core/Object.h"

namespace platform {

class RunLoop;

class RunLoopSource : public Object {
 public:
  static std::shared_ptr<RunLoopSource> create(std::function<void()> perform);

  // Marks the source ready and wakes the run loop it is added to.
  void signal();
  bool isSignalled() const;
  // The source never performs again and leaves its run loop.
  void invalidate();
  bool isValid() const;

  struct Private {};
  RunLoopSource(Private, std::function<void()> perform);
  ~RunLoopSource() override;

 private:
  friend class RunLoop;

  bool attach(const std::shared_ptr<RunLoop>& loop);
  void detach();
  // Clears the signal; true if the loop should call perform().
  bool takeSignal(bool* counted);

  mutable std::mutex mutex_;
  std::weak_ptr<RunLoop> loop_;
  std::function<void()> perform_;
  bool signalled_ = false;
  bool counted_ = false;
  bool valid_ = true;
};

}  // namespace platform
