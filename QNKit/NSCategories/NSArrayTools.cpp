/*
 * Bounds-checked array access: an index outside 0 to size minus 1 gives a nil value.
 */
#include "QNKit/NSCategories/NSArrayTools.h"

namespace NSArrayTools {

platform::Value safeObjectAtIndex(const platform::Array& array, std::int64_t index) {
  if (index < 0 || static_cast<std::uint64_t>(index) >= array.size()) return platform::Value();
  return array[static_cast<std::size_t>(index)];
}

}  // namespace NSArrayTools
