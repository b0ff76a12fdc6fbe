/*
 * Provides what the service tests share: an interface description, the registration of a child
 * service program, and a slot that hands one answer from a callback to a waiting test. The
 * registered program is this executable, with a filter that picks the serving test and a flag that
 * marks the child. A slot's callers meet in shared state, where the mutex guards the flag and the
 * promise carries the answer.
 */
#include "ServiceTestSupport.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>

#include "platform/ipc/ServiceDirectory.h"

namespace platform::testing {

ServiceInterface testServiceInterface() {
  const ClassNameSet values{"NSString", "NSNumber", "NSArray", "NSDictionary",
                            "NSData",   "NSError",  "NSValue"};
  ServiceInterface interface;
  for (const char* selector :
       {"echo:withReply:", "hang:withReply:", "dropReply:withReply:", "garbage:withReply:"}) {
    interface.addMethod(selector, {values}, {values});
  }
  interface.addMethod("url:withReply:", {{"NSString"}}, {values});
  return interface;
}

void registerTestService() {
  // The link is resolved here, in the registering process, so the directory gets a real path.
  auto self = std::filesystem::read_symlink("/proc/self/exe");
  ServiceDirectory::setProgram(
      kTestServiceName,
      ServiceDirectory::Program{
          self, {"--gtest_filter=IpcTestService.Serve", "--gtest_brief=1", "--ipc-test-service"}});
}

struct AnswerSlot::Shared {
  std::mutex mutex;
  bool set = false;
  std::promise<Answer> promise;
};

AnswerSlot::AnswerSlot() : shared_(std::make_shared<Shared>()) {}

void AnswerSlot::set(Answer answer) {
  std::lock_guard lock(shared_->mutex);
  if (shared_->set) {
    ADD_FAILURE() << "a request was answered twice";
    return;
  }
  shared_->set = true;
  shared_->promise.set_value(std::move(answer));
}

Answer AnswerSlot::wait(std::chrono::seconds limit) {
  // A promise gives out its future once, so wait() can be called once per slot.
  auto future = shared_->promise.get_future();
  if (future.wait_for(limit) != std::future_status::ready) {
    ADD_FAILURE() << "no answer within " << limit.count() << " s";
    return Answer{{}, nullptr};
  }
  return future.get();
}

}  // namespace platform::testing
