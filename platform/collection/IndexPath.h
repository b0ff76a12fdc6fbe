// Index paths of collection views: an item within a section, ordered by
// section, then item. A section-level update names its section with the item
// kIndexPathNotFound.
#pragma once

#include <compare>
#include <cstdint>
#include <set>
#include <string>

#include "platform/core/StringSearch.h"

namespace platform {

inline constexpr std::int64_t kIndexPathNotFound = static_cast<std::int64_t>(kNotFound);

struct IndexPath {
  std::int64_t section = 0;
  std::int64_t item = 0;

  static IndexPath forItem(std::int64_t item, std::int64_t section) { return {section, item}; }
  static IndexPath forSection(std::int64_t section) { return {section, kIndexPathNotFound}; }

  friend auto operator<=>(const IndexPath&, const IndexPath&) = default;
  friend bool operator==(const IndexPath&, const IndexPath&) = default;

  // "(item, section)", as the tests and logs read them.
  std::string description() const {
    // Appended in turn: g++ 12 takes "(" + a temporary for an overlapping copy
    // (-Wrestrict).
    std::string text = "(";
    text += std::to_string(item);
    text += ", ";
    text += std::to_string(section);
    text += ')';
    return text;
  }
};

// Sets of index paths are ordered, so that what a layout reports reads the
// same in every run.
using IndexPathSet = std::set<IndexPath>;

}  // namespace platform
