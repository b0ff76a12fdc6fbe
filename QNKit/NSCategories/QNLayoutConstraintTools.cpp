/*
 * Builds layout constraints and hands them back without activating them. The short forms of
 * constraintWithItem fill in defaults and end in one of two platform calls: attribute against a
 * constant, or the same attribute of two items with a multiplier. The list makers pair
 * neighbouring views, or tie a view's four edges to its superview. Apart from withConstant, which
 * changes the constraint it is given, nothing here alters existing objects.
 */
#include "QNKit/NSCategories/QNLayoutConstraintTools.h"

namespace QNLayoutConstraintTools {

using platform::LayoutAttribute;
using platform::LayoutConstraint;
using platform::LayoutRelation;

platform::LayoutConstraints constraintsForViews(
    const std::vector<std::shared_ptr<platform::View>>& views, LayoutAttribute attribute) {
  platform::LayoutConstraints constraints;
  // Adding 1 to i, rather than taking 1 from the unsigned size, keeps an empty list from wrapping
  // round. Three views give the pairs (0, 1) and (1, 2).
  for (std::size_t i = 0; i + 1 < views.size(); ++i) {
    // A refused pair is left out, so the result can be shorter than the number of pairs and its
    // indexes need not match those of the views.
    if (auto c = constraintWithItem(views[i], attribute, Item(views[i + 1]))) {
      constraints.push_back(std::move(c));
    }
  }
  return constraints;
}

std::shared_ptr<LayoutConstraint> constraintWithItem(const Item& item, LayoutAttribute attribute,
                                                     LayoutRelation relation, double constant) {
  return LayoutConstraint::constraintWithItem(item, attribute, relation, nullptr,
                                              LayoutAttribute::NotAnAttribute, 1, constant);
}

std::shared_ptr<LayoutConstraint> constraintWithItem(const Item& item, LayoutAttribute attribute,
                                                     double equalsConstant) {
  return constraintWithItem(item, attribute, LayoutRelation::Equal, equalsConstant);
}

std::shared_ptr<LayoutConstraint> constraintWithItem(const Item& item, LayoutAttribute attribute,
                                                     const Item& equalToItem) {
  return constraintWithItem(item, attribute, equalToItem, 1.0);
}

std::shared_ptr<LayoutConstraint> constraintWithItem(const Item& item, LayoutAttribute attribute,
                                                     const Item& equalToItem, double multiplier) {
  return LayoutConstraint::constraintWithItem(item, attribute, LayoutRelation::Equal, equalToItem,
                                              attribute, multiplier, 0);
}

platform::LayoutConstraints constraintsForViewFillingSuperView(
    const std::shared_ptr<platform::View>& view) {
  return constraintsForViewFillingSuperView(view, 0, 0, 0, 0);
}

platform::LayoutConstraints constraintsForViewFillingSuperView(
    const std::shared_ptr<platform::View>& view, double top, double left, double bottom,
    double right) {
  // A null view is treated like one without a superview: both give an empty list.
  platform::View* superview = view ? view->superview() : nullptr;
  if (!superview) return {};
  // The superview comes as a raw pointer; shared_from_this turns it into the owning pointer an
  // Item needs, which requires that a shared_ptr already owns the superview.
  Item container = std::static_pointer_cast<platform::View>(superview->shared_from_this());
  // Each constant is added to the superview's edge, so the far edges are negated to move inwards.
  // With right = 20 in a superview whose right edge is at 300, the view's right edge lies at 300 -
  // 20 = 280.
  const struct {
    LayoutAttribute attribute;
    double constant;
  } edges[] = {{LayoutAttribute::Top, top},
               {LayoutAttribute::Bottom, -bottom},
               {LayoutAttribute::Left, left},
               {LayoutAttribute::Right, -right}};
  platform::LayoutConstraints constraints;
  for (const auto& edge : edges) {
    constraints.push_back(LayoutConstraint::constraintWithItem(
        view, edge.attribute, LayoutRelation::Equal, container, edge.attribute, 1, edge.constant));
  }
  return constraints;
}

std::shared_ptr<LayoutConstraint> withConstant(const std::shared_ptr<LayoutConstraint>& constraint,
                                               double constant) {
  // A null constraint passes through, so a refused constraint can be chained without a check.
  if (constraint) constraint->setConstant(constant);
  return constraint;
}

}  // namespace QNLayoutConstraintTools
