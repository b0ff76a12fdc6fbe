/*
 * Gives a layout guide its log text, by identifier or else by address, and a shared pointer to
 * itself.
 */
#include "platform/ui/LayoutGuide.h"

#include <fmt/format.h>

namespace platform {

std::string LayoutGuide::layoutItemDescription() const {
  return identifier_.empty() ? fmt::format("LayoutGuide:{}", static_cast<const void*>(this))
                             : fmt::format("LayoutGuide:'{}'", identifier_);
}

std::shared_ptr<LayoutItem> LayoutGuide::anchorItem() {
  // shared_from_this needs a guide already owned by a shared_ptr.
  return std::static_pointer_cast<LayoutGuide>(shared_from_this());
}

}  // namespace platform
