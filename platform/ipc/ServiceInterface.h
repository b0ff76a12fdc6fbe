// The messages a service connection carries: for every method (named by its
// full selector) the classes each argument and each reply argument may decode
// to. Both ends hold the same description; anything a peer sends outside it
// is rejected before it reaches the receiving object.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/storage/KeyedUnarchiver.h"

namespace platform {

class ServiceInterface {
 public:
  struct Method {
    std::vector<ClassNameSet> argumentClasses;
    std::vector<ClassNameSet> replyClasses;
  };

  // Declares (or replaces) a method; the argument counts are fixed.
  void addMethod(std::string selector, std::vector<ClassNameSet> argumentClasses,
                 std::vector<ClassNameSet> replyClasses);
  // Replaces the classes of one argument (or reply argument); false when the
  // method or the index is unknown.
  bool setClasses(ClassNameSet classes, std::string_view selector, std::size_t index, bool ofReply);

  const Method* method(std::string_view selector) const;
  bool empty() const { return methods_.empty(); }

 private:
  std::map<std::string, Method, std::less<>> methods_;
};

}  // namespace platform
