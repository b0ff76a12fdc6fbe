// The application object: one per process, with a delegate, termination and
// the dispatch of action messages along the responder chain. It is the sender
// of the process's did-become-active, did-resign-active and did-hide
// notifications (the simulated host posts them for it).
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/core/Class.h"
#include "platform/core/Object.h"
#include "platform/ui/ApplicationDelegate.h"

namespace platform {

class Application : public Object {
 public:
  Application();

  static const std::shared_ptr<Class>& runtimeClass();
  static std::shared_ptr<Application> sharedApplication();

  // Not retained.
  std::shared_ptr<ApplicationDelegate> delegate() const;
  void setDelegate(const std::shared_ptr<ApplicationDelegate>& delegate);

  // Asks the delegate (when it answers), then tells it and posts
  // kApplicationWillTerminateNotification, then ends the process, or, when
  // exiting is turned off, only records that the application terminated.
  void terminate(const std::shared_ptr<Object>& sender);
  bool exitsOnTerminate() const;
  void setExitsOnTerminate(bool exits);
  bool isTerminated() const;

  // The object that takes `action`: the target when it answers the action;
  // with no target, the first of the responder chain (the key window's
  // responders, then the application, then its delegate) that answers it.
  // Null when nothing answers.
  std::shared_ptr<Object> targetForAction(std::string_view action,
                                          const std::shared_ptr<Object>& target = nullptr);
  // Sends `action` with the sender as its only argument to the object
  // targetForAction finds; false when nothing answers.
  bool sendAction(std::string_view action, const std::shared_ptr<Object>& target,
                  const std::shared_ptr<Object>& sender);

  // Test-only.

  // Replaces the shared application with a fresh one (between tests).
  static void resetForTesting();

 private:
  mutable std::mutex mutex_;
  std::weak_ptr<ApplicationDelegate> delegate_;
  bool exitsOnTerminate_ = true;
  bool terminated_ = false;
};

}  // namespace platform
