// Shared pieces of the UI tests: their fixture, and responders
// whose action methods record what reached them.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/core/Object.h"
#include "platform/ui/ApplicationDelegate.h"

namespace platform::testing {

// The test environment resets the UI layer before every test.
class UITest : public ::testing::Test {};

// Answers the actions "about" and "openPreferences"; answers the delegate
// operations listed in `operations`.
class RecordingDelegate : public Object, public ApplicationDelegate {
 public:
  RecordingDelegate();
  bool respondsToApplicationOperation(ApplicationDelegateOperation operation) const override {
    return operations.count(operation) != 0;
  }
  ApplicationTerminateReply applicationShouldTerminate(Application&) override {
    calls.push_back("shouldTerminate");
    return reply;
  }
  void applicationWillTerminate(Application&) override { calls.push_back("willTerminate"); }

  std::set<ApplicationDelegateOperation> operations;
  ApplicationTerminateReply reply = ApplicationTerminateReply::Now;
  std::vector<std::string> calls;
  std::vector<std::shared_ptr<Object>> senders;
};

// Answers "about" and "validateMenuItem", which says no to items tagged 0.
class ValidatingTarget : public Object {
 public:
  ValidatingTarget();
  std::vector<std::string> calls;
};

}  // namespace platform::testing
