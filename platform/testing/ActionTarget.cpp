/*
 * Records the actions sent to a test target, in order of arrival. The constructor registers a
 * class with two methods, and both hand their call to recordSent, which appends to the receiving
 * instance's list.
 */
#include "platform/testing/ActionTarget.h"

#include "platform/core/ClassBuilder.h"

namespace platform::testing {

namespace {

Value recordSent(ActionTarget& target, const std::vector<Value>& arguments, const char* action) {
  // A call without arguments is still recorded, with a null object.
  target.sent.push_back(
      {action, arguments.empty() ? nullptr : arguments[0].asObject(), Clock::now()});
  return Value();
}

}  // namespace

ActionTarget::ActionTarget() {
  // Being static, this registers the class on the first construction only.
  static const auto cls = ClassBuilder<ActionTarget>("TestingActionTarget", Class::root())
                              .method("takeAction", "v@:@",
                                      [](ActionTarget& self, const std::vector<Value>& arguments) {
                                        return recordSent(self, arguments, "takeAction");
                                      })
                              .method("takeOtherAction", "v@:@",
                                      [](ActionTarget& self, const std::vector<Value>& arguments) {
                                        return recordSent(self, arguments, "takeOtherAction");
                                      })
                              .commit();
  (void)cls;
}

}  // namespace platform::testing
