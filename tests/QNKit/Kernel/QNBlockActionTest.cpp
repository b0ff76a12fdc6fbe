/*
 * Checks that assignBlockAction turns a callback into an action object, points a sender's target
 * and action at it, and has the sender keep it alive through an association keyed by the
 * QNBlockAction class. PushButton plays the control: the assignment reaches it through its
 * registered setTarget and setAction, and click then sends the stored name to the target. A sender
 * lacking those methods still carries the action, and a null sender gets none.
 */
#include "QNKit/Kernel/QNBlockAction.h"

#include <gtest/gtest.h>

#include "platform/core/ClassBuilder.h"
#include "platform/core/Messaging.h"
#include "tests/QNKit/Kernel/KernelFixtures.h"

namespace {

using platform::Value;

// The least a control needs: a target (not retained), an action by name, and a click.
class PushButton : public platform::Object {
 public:
  static const std::shared_ptr<platform::Class>& runtimeClass() {
    static const std::shared_ptr<platform::Class> cls =
        platform::ClassBuilder<PushButton>("QNTestPushButton", platform::Class::root())
            .method("setTarget", "v@:@",
                    [](PushButton& b, const std::vector<Value>& args) {
                      b.target_ = args.at(0).asObject();
                      return Value();
                    })
            .method("setAction", "v@::",
                    [](PushButton& b, const std::vector<Value>& args) {
                      b.action_ = args.at(0).asString();
                      return Value();
                    })
            .commit();
    return cls;
  }
  PushButton() { runtimeClass(); }
  void click() {
    // The locked pointer keeps the target alive for the whole send; an expired target or an empty
    // name makes the click do nothing. The shared_from_this call needs the button to be owned by a
    // shared_ptr, hence make_shared in the tests.
    if (auto target = target_.lock(); target && !action_.empty()) {
      platform::sendMessage(*target, action_, {Value(shared_from_this())});
    }
  }
  std::weak_ptr<platform::Object> target_;
  std::string action_;
};

TEST(QNBlockActionTest, ButtonCallsTheBlockOnEveryClick) {
  auto button = std::make_shared<PushButton>();
  std::vector<std::pair<QNBlockAction*, std::shared_ptr<platform::Object>>> calls;
  auto action = QNBlockAction::assignBlockAction(
      [&](QNBlockAction& a, const std::shared_ptr<platform::Object>& sender) {
        calls.emplace_back(&a, sender);
      },
      button);
  ASSERT_TRUE(action);
  EXPECT_EQ(button->target_.lock(), action);
  EXPECT_EQ(button->action_, "performActionBlock");
  // A weak reference, so the test can reach the action later without being what keeps it alive.
  std::weak_ptr<QNBlockAction> kept = action;
  action.reset();  // the button keeps it
  button->click();
  button->click();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].first, kept.lock().get());
  EXPECT_EQ(calls[0].second, button);
}

TEST(QNBlockActionTest, SecondAssignmentReplacesTheFirst) {
  auto button = std::make_shared<PushButton>();
  std::vector<std::string> calls;
  auto first = QNBlockAction::assignBlockAction(
      [&](QNBlockAction&, const auto&) { calls.push_back("first"); }, button);
  std::weak_ptr<QNBlockAction> firstKept = first;
  first.reset();
  // The result is dropped at once, so only the button's association can keep this action alive for
  // the click below.
  QNBlockAction::assignBlockAction([&](QNBlockAction&, const auto&) { calls.push_back("second"); },
                                   button);
  EXPECT_TRUE(firstKept.expired());  // released by the sender
  button->click();
  EXPECT_EQ(calls, (std::vector<std::string>{"second"}));
}

TEST(QNBlockActionTest, SenderWithoutTargetStillCarriesTheAction) {
  auto plain = std::make_shared<kernel_fixtures::Widget>();
  int calls = 0;
  auto action =
      QNBlockAction::assignBlockAction([&](QNBlockAction&, const auto&) { ++calls; }, plain);
  ASSERT_TRUE(action);
  // The key is the address of the class object, the same for each assignment, so a sender has one
  // slot for its block action.
  EXPECT_EQ(plain->associatedObject(QNBlockAction::runtimeClass().get()).asObject(), action);
  // Sent by name, as a control would.
  platform::sendMessage(*action, "performActionBlock", {Value(plain)});
  EXPECT_EQ(calls, 1);
  action->setActionBlock(nullptr);
  action->performActionBlock(plain);  // no callback: nothing happens
  EXPECT_EQ(calls, 1);
}

TEST(QNBlockActionTest, NoSenderNoAction) {
  EXPECT_EQ(QNBlockAction::assignBlockAction([](QNBlockAction&, const auto&) {}, nullptr), nullptr);
}

}  // namespace
