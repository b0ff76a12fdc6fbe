/*
 * Builds, prints and copies index sets; the text follows the std::set's ascending order, and a
 * copy owns its own set, so later changes to either stay separate.
 */
#include "platform/core/IndexSet.h"

namespace platform {

std::shared_ptr<IndexSet> IndexSet::create(std::initializer_list<std::uint64_t> indexes) {
  return std::make_shared<IndexSet>(indexes);
}

std::string IndexSet::description() const {
  std::string text = "<IndexSet: (";
  bool first = true;
  for (std::uint64_t index : indexes_) {
    if (!first) text.push_back(' ');
    first = false;
    text += std::to_string(index);
  }
  return text + ")>";
}

std::shared_ptr<Object> IndexSet::copy() const { return std::make_shared<IndexSet>(*this); }

}  // namespace platform
