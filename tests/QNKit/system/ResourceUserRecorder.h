// A mediator delegate that records users appearing, changing and going, as
// "appeared <pid>", "updated <pid>" and "disappeared <pid>". Each mediator
// test derives its own listener from it for the operations it also hears.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "QNKit/system/QNResourceMediator.h"

namespace qn_resource_mediator_testing {

template <typename Delegate>
class ResourceUserRecorder : public Delegate {
 public:
  std::vector<std::string> events;

  void resourceMediatorUserAppeared(QNResourceMediator&,
                                    const std::shared_ptr<QNResourceUser>& user) override {
    record("appeared", *user);
  }
  void resourceMediatorUserUpdated(QNResourceMediator&,
                                   const std::shared_ptr<QNResourceUser>& user) override {
    record("updated", *user);
  }
  void resourceMediatorUserDisappeared(QNResourceMediator&,
                                       const std::shared_ptr<QNResourceUser>& user) override {
    record("disappeared", *user);
  }

 protected:
  void record(const char* what, const QNResourceUser& user) {
    events.push_back(std::string(what) + " " + std::to_string(user.pid()));
  }
};

}  // namespace qn_resource_mediator_testing
