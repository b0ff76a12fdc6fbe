// The application's listener. Its operations are optional: the application
// sends one only when the delegate answers it (respondsToApplicationOperation).
// Action messages (menu commands without a target) reach the delegate through
// the reflection's method table, so a delegate that takes actions is also a
// platform::Object of a registered class.
#pragma once

namespace platform {

class Application;

enum class ApplicationDelegateOperation {
  ShouldTerminate,
  WillTerminate,
  DidFinishLaunching,
};

enum class ApplicationTerminateReply {
  Cancel,
  Now,
};

class ApplicationDelegate {
 public:
  virtual ~ApplicationDelegate() = default;

  // By default a delegate answers none of the operations.
  virtual bool respondsToApplicationOperation(ApplicationDelegateOperation operation) const {
    (void)operation;
    return false;
  }
  virtual ApplicationTerminateReply applicationShouldTerminate(Application& application) {
    (void)application;
    return ApplicationTerminateReply::Now;
  }
  virtual void applicationWillTerminate(Application& application) { (void)application; }
  virtual void applicationDidFinishLaunching(Application& application) { (void)application; }
};

}  // namespace platform
