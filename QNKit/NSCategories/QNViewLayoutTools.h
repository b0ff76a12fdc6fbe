// Views prepared for auto layout in one call: a new instance that does not
// translate its autoresizing mask into constraints.
#pragma once

#include <memory>
#include <type_traits>

#include "platform/ui/View.h"

namespace QNViewLayoutTools {

// A new T made with its plain constructor, owned by the caller.
template <class T = platform::View>
std::shared_ptr<T> newForAutoLayout() {
  static_assert(std::is_base_of_v<platform::View, T>, "views only");
  auto view = std::make_shared<T>();
  view->setTranslatesAutoresizingMaskIntoConstraints(false);
  return view;
}

}  // namespace QNViewLayoutTools
