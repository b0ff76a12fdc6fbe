// Layout anchors: one attribute of a view or layout guide, from which
// constraints are made in one call. Horizontal anchors pair only with
// horizontal ones, vertical with vertical, dimensions with dimensions; a
// dimension can also be set against a constant or another dimension times a
// multiplier. The constraints are answered inactive.
#pragma once

#include <memory>

#include "platform/ui/LayoutConstraint.h"

namespace platform {

// An anchor owns its item through a shared_ptr, so a stored anchor keeps the item alive, whereas
// the constraints made from it hold the item only weakly.
class LayoutAnchor {
 public:
  LayoutAnchor(std::shared_ptr<LayoutItem> item, LayoutAttribute attribute)
      : item_(std::move(item)), attribute_(attribute) {}

  const std::shared_ptr<LayoutItem>& item() const { return item_; }
  LayoutAttribute attribute() const { return attribute_; }

 protected:
  // Protected so that callers go through the typed forms below, where a horizontal anchor against
  // a vertical one does not compile. Left or right against leading or trailing has the same C++
  // type and is caught only at run time, with a null result.
  std::shared_ptr<LayoutConstraint> constraintTo(LayoutRelation relation, const LayoutAnchor* other,
                                                 double multiplier, double constant) const;

 private:
  std::shared_ptr<LayoutItem> item_;
  LayoutAttribute attribute_;
};

// The anchor-to-anchor forms, for anchors of one kind.
template <class Kind>
class TypedLayoutAnchor : public LayoutAnchor {
 public:
  using LayoutAnchor::LayoutAnchor;

  // Kind is the derived class itself, so `other` must be of the same kind. The multiplier is fixed
  // at 1: b.constraintEqualToAnchor(a, 8) means b == a + 8.
  std::shared_ptr<LayoutConstraint> constraintEqualToAnchor(const Kind& other,
                                                            double constant = 0) const {
    return constraintTo(LayoutRelation::Equal, &other, 1, constant);
  }
  // With a positive constant this keeps a minimum gap: next.left against previous.right with 8
  // means next.left >= previous.right + 8.
  std::shared_ptr<LayoutConstraint> constraintGreaterThanOrEqualToAnchor(
      const Kind& other, double constant = 0) const {
    return constraintTo(LayoutRelation::GreaterThanOrEqual, &other, 1, constant);
  }
  std::shared_ptr<LayoutConstraint> constraintLessThanOrEqualToAnchor(const Kind& other,
                                                                      double constant = 0) const {
    return constraintTo(LayoutRelation::LessThanOrEqual, &other, 1, constant);
  }
};

class LayoutXAxisAnchor : public TypedLayoutAnchor<LayoutXAxisAnchor> {
 public:
  using TypedLayoutAnchor::TypedLayoutAnchor;
};

class LayoutYAxisAnchor : public TypedLayoutAnchor<LayoutYAxisAnchor> {
 public:
  using TypedLayoutAnchor::TypedLayoutAnchor;
};

// Adds the forms that have no second item. They exist for dimensions alone because the factory
// refuses a location set against a bare constant.
class LayoutDimension : public TypedLayoutAnchor<LayoutDimension> {
 public:
  using TypedLayoutAnchor::TypedLayoutAnchor;

  // Without a second item the multiplier takes no part in the solved expression; 1 merely passes
  // the check for finite values.
  std::shared_ptr<LayoutConstraint> constraintEqualToConstant(double constant) const {
    return constraintTo(LayoutRelation::Equal, nullptr, 1, constant);
  }
  std::shared_ptr<LayoutConstraint> constraintGreaterThanOrEqualToConstant(double constant) const {
    return constraintTo(LayoutRelation::GreaterThanOrEqual, nullptr, 1, constant);
  }
  std::shared_ptr<LayoutConstraint> constraintLessThanOrEqualToConstant(double constant) const {
    return constraintTo(LayoutRelation::LessThanOrEqual, nullptr, 1, constant);
  }
  // This overload hides the inherited one of the same name, which the using declaration below
  // brings back. Only the three-argument call takes a multiplier: (other, 2) adds 2, while (other,
  // 2, 0) doubles.
  std::shared_ptr<LayoutConstraint> constraintEqualToAnchor(const LayoutDimension& other,
                                                            double multiplier,
                                                            double constant) const {
    return constraintTo(LayoutRelation::Equal, &other, multiplier, constant);
  }
  using TypedLayoutAnchor::constraintEqualToAnchor;
};

// The anchors of an item, shared by views and layout guides.
class LayoutAnchors {
 public:
  virtual ~LayoutAnchors() = default;

  LayoutXAxisAnchor leftAnchor() { return {anchorItem(), LayoutAttribute::Left}; }
  LayoutXAxisAnchor rightAnchor() { return {anchorItem(), LayoutAttribute::Right}; }
  LayoutXAxisAnchor leadingAnchor() { return {anchorItem(), LayoutAttribute::Leading}; }
  LayoutXAxisAnchor trailingAnchor() { return {anchorItem(), LayoutAttribute::Trailing}; }
  LayoutXAxisAnchor centerXAnchor() { return {anchorItem(), LayoutAttribute::CenterX}; }
  LayoutYAxisAnchor topAnchor() { return {anchorItem(), LayoutAttribute::Top}; }
  LayoutYAxisAnchor bottomAnchor() { return {anchorItem(), LayoutAttribute::Bottom}; }
  LayoutYAxisAnchor centerYAnchor() { return {anchorItem(), LayoutAttribute::CenterY}; }
  LayoutDimension widthAnchor() { return {anchorItem(), LayoutAttribute::Width}; }
  LayoutDimension heightAnchor() { return {anchorItem(), LayoutAttribute::Height}; }

 protected:
  // Called anew for every anchor asked for. If it answers null, the anchor can still be made, but
  // constraints from it are refused.
  virtual std::shared_ptr<LayoutItem> anchorItem() = 0;
};

}  // namespace platform
