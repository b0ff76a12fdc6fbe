// Threads with a run loop, known by name in one process-wide registry: the
// main thread under "__main__", threads made by name that run their loop for
// the life of the process, and wrappers of other threads. Work is handed to
// such a thread as a callback performed on its run loop.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "QNFoundation/QNFoundationExport.h"
#include "platform/core/Object.h"
#include "platform/runtime/DispatchSemaphore.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/Thread.h"

extern "C" {
// Registry name of the thread dedicated to asynchronous networking.
QN_FOUNDATION_EXPORT extern const char kQNRunLoopThreadNameAsyncNetworking[];
}

class QN_FOUNDATION_EXPORT QNRunLoopThread : public platform::Object {
 public:
  // The registered thread of that name, made and registered when missing;
  // null for no name.
  static std::shared_ptr<QNRunLoopThread> runLoopThreadNamed(
      const std::optional<std::string>& name);
  static std::shared_ptr<QNRunLoopThread> mainRunLoopThread();
  // The calling thread's entry, registered under its address ("0x...") the
  // first time an unregistered thread asks.
  static std::shared_ptr<QNRunLoopThread> currentRunLoopThread();

  // Unregistered objects; the registry makes its own through these.
  static std::shared_ptr<QNRunLoopThread> initWithMainThread();
  // Starts a thread that runs its run loop until it is cancelled, and returns
  // once that run loop exists.
  static std::shared_ptr<QNRunLoopThread> initWithName(const std::string& name);
  // Wraps a thread that already runs.
  static std::shared_ptr<QNRunLoopThread> initWithName(
      const std::string& name, std::shared_ptr<platform::Thread> thread,
      const std::shared_ptr<platform::RunLoop>& runLoop);

  ~QNRunLoopThread() override;

  // Performs |block| on the thread's run loop (common modes) without waiting;
  // an empty block is ignored.
  void dispatchBlockToRunLoopAsync(std::function<void()> block);

  std::string name() const;
  void setName(std::string name);
  std::shared_ptr<platform::Thread> thread() const;
  // Not retained: null before the thread runs its loop and once it has finished.
  std::shared_ptr<platform::RunLoop> runLoop() const;

 private:
  struct PrivateTag {};

 public:
  QNRunLoopThread(PrivateTag, std::string name, std::shared_ptr<platform::Thread> thread,
                  const std::shared_ptr<platform::RunLoop>& runLoop);

 private:
  static void threadMain(const std::shared_ptr<QNRunLoopThread>& self);
  static void executeBlock(const std::function<void()>& block);

  std::shared_ptr<platform::Thread> thread_;
  std::weak_ptr<platform::RunLoop> runLoop_;
  std::string name_;
  platform::DispatchSemaphore syncSemaphore_{0};
};
