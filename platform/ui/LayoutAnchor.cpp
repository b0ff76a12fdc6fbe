/*
 * Resolves an optional second anchor into an item and attribute for the constraint factory;
 * without one it passes null and NotAnAttribute, and a pairing the factory refuses comes back as
 * null.
 */
#include "platform/ui/LayoutAnchor.h"

namespace platform {

std::shared_ptr<LayoutConstraint> LayoutAnchor::constraintTo(LayoutRelation relation,
                                                             const LayoutAnchor* other,
                                                             double multiplier,
                                                             double constant) const {
  return LayoutConstraint::constraintWithItem(
      item_, attribute_, relation, other ? other->item_ : nullptr,
      other ? other->attribute_ : LayoutAttribute::NotAnAttribute, multiplier, constant);
}

}  // namespace platform
