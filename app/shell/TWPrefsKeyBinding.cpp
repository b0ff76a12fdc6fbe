/*
 * Ties one defaults key to a control through two closures and the shared defaults controller. A
 * change of the key arrives as an observation and ends in the show closure; the control's action
 * arrives in controlChanged, which stores what the read closure returns. Both directions use the
 * same key path.
 */
#include "app/shell/TWPrefsKeyBinding.h"

#include <vector>

#include "app/shell/TWSenderAction.h"
#include "platform/core/ClassBuilder.h"
#include "platform/core/KeyValueCoding.h"
#include "platform/storage/UserDefaultsController.h"

namespace {
// Only the address matters: it marks this class's observations.
const char kBindingContext = 0;
}  // namespace

const std::shared_ptr<platform::Class>& TWPrefsKeyBinding::runtimeClass() {
  using B = TWPrefsKeyBinding;
  static const std::shared_ptr<platform::Class> cls =
      platform::ClassBuilder<B>("TWPrefsKeyBinding", platform::Class::root())
          .method(kAction, "v@:@", TWSenderAction(&B::controlChanged))
          .commit();
  return cls;
}

std::shared_ptr<TWPrefsKeyBinding> TWPrefsKeyBinding::bind(std::string key, Show show, Read read) {
  runtimeClass();
  auto binding = std::make_shared<TWPrefsKeyBinding>(Private{});
  binding->key_ = std::move(key);
  binding->show_ = std::move(show);
  binding->read_ = std::move(read);
  auto controller = platform::UserDefaultsController::sharedUserDefaultsController();
  binding->controller_ = controller;
  // The initial option calls the observer during this very call, so the key, closures and
  // controller must be set before it.
  platform::KeyValueObserving::addObserver(
      controller, std::shared_ptr<platform::KeyValueObserver>(binding, binding.get()),
      binding->keyPath(),
      platform::kKeyValueObservingOptionNew | platform::kKeyValueObservingOptionInitial,
      &kBindingContext);
  return binding;
}

TWPrefsKeyBinding::~TWPrefsKeyBinding() {
  // The key is not changed after bind, so the path matches the registration.
  if (auto controller = controller_.lock()) {
    platform::KeyValueObserving::removeObserver(*controller, this, keyPath(), &kBindingContext);
  }
}

void TWPrefsKeyBinding::controlChanged(const std::shared_ptr<platform::Object>&) {
  auto controller = controller_.lock();
  if (!controller || !read_) return;
  platform::setValueForKeyPath(*controller, keyPath(), read_());
}

void TWPrefsKeyBinding::observeValueForKeyPath(const std::string&,
                                               const std::shared_ptr<platform::Object>&,
                                               const platform::KeyValueChange&,
                                               const void* context) {
  if (context != &kBindingContext || !show_) return;
  auto controller = std::dynamic_pointer_cast<platform::UserDefaultsController>(controller_.lock());
  // The value is read afresh from the controller; the change record is ignored.
  if (controller) show_(controller->valueForPrefsKey(key_));
}
