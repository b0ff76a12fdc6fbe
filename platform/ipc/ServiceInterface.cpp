/*
 * Keeps the allowed classes per selector in a map that addMethod fills, setClasses edits one
 * position at a time, and method looks up.
 */
#include "platform/ipc/ServiceInterface.h"

namespace platform {

void ServiceInterface::addMethod(std::string selector, std::vector<ClassNameSet> argumentClasses,
                                 std::vector<ClassNameSet> replyClasses) {
  methods_[std::move(selector)] = Method{std::move(argumentClasses), std::move(replyClasses)};
}

bool ServiceInterface::setClasses(ClassNameSet classes, std::string_view selector,
                                  std::size_t index, bool ofReply) {
  auto it = methods_.find(selector);
  if (it == methods_.end()) return false;
  auto& list = ofReply ? it->second.replyClasses : it->second.argumentClasses;
  if (index >= list.size()) return false;
  list[index] = std::move(classes);
  return true;
}

const ServiceInterface::Method* ServiceInterface::method(std::string_view selector) const {
  auto it = methods_.find(selector);
  // Points into the map: adding other methods leaves it valid, and a later setClasses on this
  // method shows through it.
  return it == methods_.end() ? nullptr : &it->second;
}

}  // namespace platform
