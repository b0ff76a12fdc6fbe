#include "platform/ui/Application.h"

#include <cstdlib>
#include <vector>

#include "platform/core/ClassBuilder.h"
#include "platform/core/Messaging.h"
#include "platform/host/ProcessWorld.h"
#include "platform/runtime/NotificationCenter.h"
#include "platform/runtime/NotificationNames.h"

namespace platform {

namespace {

std::mutex& sharedMutex() {
  static std::mutex mutex;
  return mutex;
}

std::shared_ptr<Application>& sharedSlot() {
  static std::shared_ptr<Application> application;
  return application;
}

}  // namespace

Application::Application() { runtimeClass(); }

const std::shared_ptr<Class>& Application::runtimeClass() {
  static const std::shared_ptr<Class> cls =
      ClassBuilder<Application>("Application", Class::root())
          .method("terminate", "v@:@",
                  [](Application& self, const std::vector<Value>& arguments) {
                    self.terminate(arguments.empty() ? nullptr : arguments[0].asObject());
                    return Value();
                  })
          .commit();
  return cls;
}

std::shared_ptr<Application> Application::sharedApplication() {
  std::shared_ptr<Application> made;
  {
    std::lock_guard<std::mutex> lock(sharedMutex());
    auto& slot = sharedSlot();
    if (slot) return slot;
    slot = made = std::make_shared<Application>();
  }
  // The program's own activation and hiding notifications come from it.
  ProcessWorld::setApplicationObject(made);
  return made;
}

void Application::resetForTesting() {
  std::shared_ptr<Application> old;
  {
    std::lock_guard<std::mutex> lock(sharedMutex());
    old.swap(sharedSlot());
  }
}

std::shared_ptr<ApplicationDelegate> Application::delegate() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return delegate_.lock();
}

void Application::setDelegate(const std::shared_ptr<ApplicationDelegate>& delegate) {
  std::lock_guard<std::mutex> lock(mutex_);
  delegate_ = delegate;
}

void Application::terminate(const std::shared_ptr<Object>& sender) {
  (void)sender;
  std::shared_ptr<ApplicationDelegate> listener = delegate();
  if (listener &&
      listener->respondsToApplicationOperation(ApplicationDelegateOperation::ShouldTerminate) &&
      listener->applicationShouldTerminate(*this) == ApplicationTerminateReply::Cancel) {
    return;
  }
  if (listener &&
      listener->respondsToApplicationOperation(ApplicationDelegateOperation::WillTerminate)) {
    listener->applicationWillTerminate(*this);
  }
  NotificationCenter::defaultCenter().post(kApplicationWillTerminateNotification,
                                           weak_from_this().lock());
  bool exits;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    terminated_ = true;
    exits = exitsOnTerminate_;
  }
  if (exits) std::exit(0);
}

bool Application::exitsOnTerminate() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return exitsOnTerminate_;
}

void Application::setExitsOnTerminate(bool exits) {
  std::lock_guard<std::mutex> lock(mutex_);
  exitsOnTerminate_ = exits;
}

bool Application::isTerminated() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return terminated_;
}

std::shared_ptr<Object> Application::targetForAction(std::string_view action,
                                                     const std::shared_ptr<Object>& target) {
  if (action.empty()) return nullptr;
  if (target) return respondsToSelector(*target, action) ? target : nullptr;
  // No windows exist yet, so the chain starts at the application.
  if (respondsToSelector(*this, action)) return weak_from_this().lock();
  if (auto listener = std::dynamic_pointer_cast<Object>(delegate())) {
    if (respondsToSelector(*listener, action)) return listener;
  }
  return nullptr;
}

bool Application::sendAction(std::string_view action, const std::shared_ptr<Object>& target,
                             const std::shared_ptr<Object>& sender) {
  std::shared_ptr<Object> receiver = targetForAction(action, target);
  if (!receiver) return false;
  sendMessage(*receiver, action, {Value(sender)});
  return true;
}

}  // namespace platform
