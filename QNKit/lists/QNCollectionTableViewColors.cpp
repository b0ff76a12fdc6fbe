/*
 * Hands out shared colour objects, each built on the first call of its function and returned by
 * reference from then on.
 */
#include "QNKit/lists/QNCollectionTableViewColors.h"

namespace QNCollectionTableViewColors {

using platform::Color;

const std::shared_ptr<Color>& alternateSelectedControlTextColor() {
  static const std::shared_ptr<Color> color = Color::white(1, 1);
  return color;
}

const std::shared_ptr<Color>& labelColor() {
  static const std::shared_ptr<Color> color = Color::white(0, 0.85);
  return color;
}

}  // namespace QNCollectionTableViewColors
