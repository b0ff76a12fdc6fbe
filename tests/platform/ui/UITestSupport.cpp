/*
 * Gives the test responders their action methods by registering them by name with ClassBuilder, so
 * that actions sent by name reach C++ lambdas. Each lambda notes its call in the public lists of
 * the object, which the tests read afterwards.
 */
#include "UITestSupport.h"

#include "platform/core/ClassBuilder.h"
#include "platform/ui/MenuItem.h"

namespace platform::testing {

namespace {

Value recordAction(RecordingDelegate& self, const std::vector<Value>& arguments, const char* name) {
  self.calls.push_back(name);
  // A call without arguments still adds a null sender. The termination callbacks add to calls
  // alone, so equal indexes in calls and senders need not belong together.
  self.senders.push_back(arguments.empty() ? nullptr : arguments[0].asObject());
  return Value();
}

}  // namespace

RecordingDelegate::RecordingDelegate() {
  // The static makes the registration run once, at the first construction; later objects share the
  // class.
  static const auto cls =
      ClassBuilder<RecordingDelegate>("UITestRecordingDelegate", Class::root())
          .method("about", "v@:@",
                  [](RecordingDelegate& self, const std::vector<Value>& arguments) {
                    return recordAction(self, arguments, "about");
                  })
          .method("openPreferences", "v@:@",
                  [](RecordingDelegate& self, const std::vector<Value>& arguments) {
                    return recordAction(self, arguments, "openPreferences");
                  })
          .commit();
  (void)cls;
}

ValidatingTarget::ValidatingTarget() {
  static const auto cls =
      ClassBuilder<ValidatingTarget>("UITestValidatingTarget", Class::root())
          .method("about", "v@:@",
                  [](ValidatingTarget& self, const std::vector<Value>&) {
                    self.calls.push_back("about");
                    return Value();
                  })
          .method("validateMenuItem", "c@:@",
                  [](ValidatingTarget& self, const std::vector<Value>& arguments) {
                    self.calls.push_back("validateMenuItem");
                    auto item = arguments.empty() ? nullptr : arguments[0].asObject<MenuItem>();
                    // A missing item is refused just like one tagged 0.
                    return Value(item && item->tag() != 0);
                  })
          .commit();
  (void)cls;
}

}  // namespace platform::testing
