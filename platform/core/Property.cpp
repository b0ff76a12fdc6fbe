/*
 * Stores a property's accessors and answers attribute queries by scanning the attribute string
 * afresh on each call, so no parsed form is kept.
 */
#include "platform/core/Property.h"

#include <utility>

namespace platform {

Property::Property(std::string name, std::string attributes, Getter getter, Setter setter,
                   bool automaticNotification)
    : name_(std::move(name)),
      attributes_(std::move(attributes)),
      getter_(std::move(getter)),
      setter_(std::move(setter)),
      automaticNotification_(automaticNotification) {}

std::optional<std::string> Property::attributeValue(char code) const {
  std::string_view rest = attributes_;
  while (!rest.empty()) {
    // A quoted type name may hold commas of its own; skip over quotes.
    std::size_t end = 0;
    bool quoted = false;
    while (end < rest.size() && (quoted || rest[end] != ',')) {
      if (rest[end] == '"') quoted = !quoted;
      ++end;
    }
    const std::string_view item = rest.substr(0, end);
    // The first item starting with the code wins: in "T@\"NSString\",C,V_title", 'V' gives
    // "_title" and 'C' gives "". Empty items are passed over.
    if (!item.empty() && item.front() == code) return std::string(item.substr(1));
    rest = end < rest.size() ? rest.substr(end + 1) : std::string_view();
  }
  return std::nullopt;
}

}  // namespace platform
