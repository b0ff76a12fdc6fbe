/*
 * Keeps the types a drag declares and the data stored under them; types must be declared first, as
 * data is accepted only for a type in the current list.
 */
#include "platform/ui/Pasteboard.h"

#include <algorithm>
#include <utility>

namespace platform {

void Pasteboard::declareTypes(std::vector<std::string> types,
                              const std::shared_ptr<Object>& owner) {
  types_ = std::move(types);
  owner_ = owner;
  data_.clear();
}

bool Pasteboard::setData(Data data, const std::string& type) {
  if (std::find(types_.begin(), types_.end(), type) == types_.end()) return false;
  // Exactly 1048576 bytes still fit.
  if (data.size() > kMaximumDataSize) return false;
  data_[type] = std::move(data);
  return true;
}

std::optional<Data> Pasteboard::dataForType(const std::string& type) const {
  auto found = data_.find(type);
  if (found == data_.end()) return std::nullopt;
  return found->second;
}

}  // namespace platform
