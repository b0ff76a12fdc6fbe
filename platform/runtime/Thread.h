// Threads with names and run loops. The object of a thread the platform did
// not start is made on first use of Thread::current().
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/core/Object.h"
#include "platform/runtime/Clock.h"

namespace platform {

class RunLoop;

class Thread : public Object {
 public:
  static std::shared_ptr<Thread> current();
  static std::shared_ptr<Thread> mainThread();
  static bool isMainThread();
  // Starts `body` on a new thread with the given name; the thread ends when
  // the body returns.
  static std::shared_ptr<Thread> detachNewThread(std::string name, std::function<void()> body);

  // Blocks the calling thread for `seconds` of the clock's time. On the
  // virtual clock the main thread moves time on itself (nobody else would);
  // another thread waits, not counted as busy, until the main thread's
  // stepping reaches its deadline.
  static void sleepForTimeInterval(TimeInterval seconds);

  // The full name stays on the object; the system thread name (at most 15
  // bytes, cut at a character boundary) is set when called on the thread itself.
  std::string name() const;
  void setName(std::string name);
  void cancel();
  bool isCancelled() const;
  bool isFinished() const;
  bool isMain() const { return isMain_; }
  std::shared_ptr<RunLoop> runLoop() const { return loop_; }

  // Runs `block` on this thread's run loop in the common modes. Waiting on the
  // calling thread itself runs the block at once. A finished thread drops the
  // block (and does not make the caller wait).
  void performBlock(std::function<void()> block, bool waitUntilDone);

  std::string description() const override;

  // The system thread name for `name`: at most 15 bytes of whole UTF-8 characters.
  static std::string systemThreadName(const std::string& name);

  struct Private {};
  Thread(Private, std::string name, std::shared_ptr<RunLoop> loop, bool isMain);
  ~Thread() override;
  // Makes the calling thread's object the main thread's (platform::initialize()).
  static void adoptMainThread();

 private:
  static void bindCurrent(const std::shared_ptr<Thread>& thread);
  void applySystemName();
  void markFinished();

  mutable std::mutex mutex_;
  std::string name_;
  const std::shared_ptr<RunLoop> loop_;
  const bool isMain_;
  std::atomic<std::thread::id> id_{};
  std::atomic<bool> cancelled_{false};
  std::atomic<bool> finished_{false};
};

}  // namespace platform
