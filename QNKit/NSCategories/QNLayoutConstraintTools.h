// Layout constraints made in one call. Every constraint here is answered,
// not installed: callers activate or add them. Where the platform refuses a
// pairing (a location set equal to a constant, a view without a superview
// to fill) the answer is nothing, or an empty list.
#pragma once

#include <memory>
#include <vector>

#include "QNKit/QNKitExport.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/View.h"

namespace QNLayoutConstraintTools {

using Item = std::shared_ptr<platform::LayoutItem>;

// views[i].attribute == views[i + 1].attribute for each neighbouring pair:
// n views give n − 1 constraints, fewer than two none.
QN_KIT_EXPORT platform::LayoutConstraints constraintsForViews(
    const std::vector<std::shared_ptr<platform::View>>& views, platform::LayoutAttribute attribute);

// item.attribute <relation> constant (no second item, multiplier 1).
QN_KIT_EXPORT std::shared_ptr<platform::LayoutConstraint> constraintWithItem(
    const Item& item, platform::LayoutAttribute attribute, platform::LayoutRelation relation,
    double constant);
// item.attribute == constant.
QN_KIT_EXPORT std::shared_ptr<platform::LayoutConstraint> constraintWithItem(
    const Item& item, platform::LayoutAttribute attribute, double equalsConstant);
// item.attribute == other.attribute.
QN_KIT_EXPORT std::shared_ptr<platform::LayoutConstraint> constraintWithItem(
    const Item& item, platform::LayoutAttribute attribute, const Item& equalToItem);
// item.attribute == other.attribute × multiplier.
QN_KIT_EXPORT std::shared_ptr<platform::LayoutConstraint> constraintWithItem(
    const Item& item, platform::LayoutAttribute attribute, const Item& equalToItem,
    double multiplier);

// In this order: top, bottom, left and right of the view equal to its
// superview's, inset by top, bottom (upwards), left and right (leftwards).
QN_KIT_EXPORT platform::LayoutConstraints constraintsForViewFillingSuperView(
    const std::shared_ptr<platform::View>& view);
QN_KIT_EXPORT platform::LayoutConstraints constraintsForViewFillingSuperView(
    const std::shared_ptr<platform::View>& view, double top, double left, double bottom,
    double right);

// Sets the constant and answers the constraint itself, for chaining.
QN_KIT_EXPORT std::shared_ptr<platform::LayoutConstraint> withConstant(
    const std::shared_ptr<platform::LayoutConstraint>& constraint, double constant);

}  // namespace QNLayoutConstraintTools
