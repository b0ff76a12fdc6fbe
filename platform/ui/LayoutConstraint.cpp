#include "platform/ui/LayoutConstraint.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "platform/core/Log.h"
#include "platform/ui/AnimatorDriver.h"
#include "platform/ui/View.h"

namespace platform {

namespace {

std::uint64_t nextLayoutSerial = 1;

enum class AttributeKind { None, Horizontal, Vertical, Dimension };

AttributeKind kindOfAttribute(LayoutAttribute attribute) {
  switch (attribute) {
    case LayoutAttribute::Left:
    case LayoutAttribute::Right:
    case LayoutAttribute::Leading:
    case LayoutAttribute::Trailing:
    case LayoutAttribute::CenterX:
      return AttributeKind::Horizontal;
    case LayoutAttribute::Top:
    case LayoutAttribute::Bottom:
    case LayoutAttribute::CenterY:
    case LayoutAttribute::LastBaseline:
    case LayoutAttribute::FirstBaseline:
      return AttributeKind::Vertical;
    case LayoutAttribute::Width:
    case LayoutAttribute::Height:
      return AttributeKind::Dimension;
    case LayoutAttribute::NotAnAttribute:
      break;
  }
  return AttributeKind::None;
}

bool isLeadingOrTrailing(LayoutAttribute a) {
  return a == LayoutAttribute::Leading || a == LayoutAttribute::Trailing;
}
bool isLeftOrRight(LayoutAttribute a) {
  return a == LayoutAttribute::Left || a == LayoutAttribute::Right;
}

const char* attributeText(LayoutAttribute attribute) {
  switch (attribute) {
    case LayoutAttribute::Left:
      return "left";
    case LayoutAttribute::Right:
      return "right";
    case LayoutAttribute::Top:
      return "top";
    case LayoutAttribute::Bottom:
      return "bottom";
    case LayoutAttribute::Leading:
      return "leading";
    case LayoutAttribute::Trailing:
      return "trailing";
    case LayoutAttribute::Width:
      return "width";
    case LayoutAttribute::Height:
      return "height";
    case LayoutAttribute::CenterX:
      return "centerX";
    case LayoutAttribute::CenterY:
      return "centerY";
    case LayoutAttribute::LastBaseline:
      return "lastBaseline";
    case LayoutAttribute::FirstBaseline:
      return "firstBaseline";
    case LayoutAttribute::NotAnAttribute:
      break;
  }
  return "notAnAttribute";
}

const char* relationSymbol(LayoutRelation relation) {
  switch (relation) {
    case LayoutRelation::LessThanOrEqual:
      return "<=";
    case LayoutRelation::GreaterThanOrEqual:
      return ">=";
    case LayoutRelation::Equal:
      break;
  }
  return "==";
}

// Why the pairing is invalid, or null when it is fine.
const char* invalidPairing(const LayoutItem* first, LayoutAttribute a1, const LayoutItem* second,
                           LayoutAttribute a2, double multiplier, double constant) {
  if (!first) return "a constraint needs a first item";
  if (!std::isfinite(multiplier) || !std::isfinite(constant)) {
    return "the multiplier and constant must be finite";
  }
  AttributeKind k1 = kindOfAttribute(a1);
  if (k1 == AttributeKind::None) return "the first attribute must be an attribute";
  if (!second) {
    if (a2 != LayoutAttribute::NotAnAttribute) {
      return "a second attribute needs a second item";
    }
    if (k1 != AttributeKind::Dimension) return "a location cannot be set equal to a constant";
    return nullptr;
  }
  AttributeKind k2 = kindOfAttribute(a2);
  if (k2 == AttributeKind::None) return "the second attribute must be an attribute";
  if (k1 != k2) return "invalid pairing of layout attributes";
  if ((isLeadingOrTrailing(a1) && isLeftOrRight(a2)) ||
      (isLeftOrRight(a1) && isLeadingOrTrailing(a2))) {
    return "leading and trailing cannot be paired with left and right";
  }
  if (k1 != AttributeKind::Dimension && multiplier == 0) {
    return "a location cannot be set equal to a constant";
  }
  return nullptr;
}

View* nearestCommonAncestor(View* a, View* b) {
  std::unordered_set<View*> ancestors;
  for (View* v = a; v; v = v->superview()) ancestors.insert(v);
  for (View* v = b; v; v = v->superview()) {
    if (ancestors.count(v)) return v;
  }
  return nullptr;
}

std::string numberText(double value) { return fmt::format("{}", value); }

}  // namespace

LayoutItem::LayoutItem() : serial_(nextLayoutSerial++) {}

std::shared_ptr<LayoutConstraint> LayoutConstraint::constraintWithItem(
    const std::shared_ptr<LayoutItem>& firstItem, LayoutAttribute firstAttribute,
    LayoutRelation relation, const std::shared_ptr<LayoutItem>& secondItem,
    LayoutAttribute secondAttribute, double multiplier, double constant) {
  if (const char* reason = invalidPairing(firstItem.get(), firstAttribute, secondItem.get(),
                                          secondAttribute, multiplier, constant)) {
    log(fmt::format("LayoutConstraint: cannot make {}.{} {} {}.{}: {}",
                    firstItem ? firstItem->layoutItemDescription() : "nil",
                    attributeText(firstAttribute), relationSymbol(relation),
                    secondItem ? secondItem->layoutItemDescription() : "nil",
                    attributeText(secondAttribute), reason));
    return nullptr;
  }
  return std::make_shared<LayoutConstraint>(firstItem, firstAttribute, relation, secondItem,
                                            secondAttribute, multiplier, constant);
}

LayoutConstraint::LayoutConstraint(const std::shared_ptr<LayoutItem>& firstItem,
                                   LayoutAttribute firstAttribute, LayoutRelation relation,
                                   const std::shared_ptr<LayoutItem>& secondItem,
                                   LayoutAttribute secondAttribute, double multiplier,
                                   double constant)
    : firstItem_(firstItem),
      secondItem_(secondItem),
      firstRaw_(firstItem.get()),
      secondRaw_(secondItem.get()),
      firstAttribute_(firstAttribute),
      secondAttribute_(secondItem ? secondAttribute : LayoutAttribute::NotAnAttribute),
      relation_(relation),
      multiplier_(multiplier),
      constant_(constant),
      serial_(nextLayoutSerial++) {}

LayoutConstraint::~LayoutConstraint() = default;

void LayoutConstraint::activateConstraints(const LayoutConstraints& constraints) {
  for (const auto& constraint : constraints) {
    if (constraint) constraint->setActive(true);
  }
}

void LayoutConstraint::deactivateConstraints(const LayoutConstraints& constraints) {
  for (const auto& constraint : constraints) {
    if (constraint) constraint->setActive(false);
  }
}

void LayoutConstraint::noteChange() {
  // The installing view's pass brings the engine up to date.
  if (installedOn_) installedOn_->setNeedsLayout(true);
}

void LayoutConstraint::setConstant(double constant) {
  ++constantGeneration_;
  if (constant == constant_ || !std::isfinite(constant)) return;
  constant_ = constant;
  noteChange();
}

void LayoutConstraint::setPriority(LayoutPriority priority) {
  if (std::isnan(priority)) return;
  priority = std::clamp(priority, 1.0, kLayoutPriorityRequired);
  if (priority == priority_) return;
  priority_ = priority;
  noteChange();
}

void LayoutConstraint::setActive(bool active) {
  if (!active) {
    if (installedOn_) {
      installedOn_->removeConstraint(
          std::static_pointer_cast<LayoutConstraint>(shared_from_this()));
    }
    return;
  }
  if (installedOn_) return;
  auto first = firstItem();
  auto second = secondItem();
  View* firstView = first ? first->layoutItemView() : nullptr;
  View* target = firstView;
  if (second) target = nearestCommonAncestor(firstView, second->layoutItemView());
  if (!target) {
    log(fmt::format(
        "Unable to activate constraint {} because its items have no common ancestor. Does the "
        "constraint reference items in different view hierarchies?",
        description()));
    return;
  }
  target->addConstraint(std::static_pointer_cast<LayoutConstraint>(shared_from_this()));
}

void LayoutConstraint::Animator::setConstant(double constant) {
  LayoutConstraint& c = constraint_;
  // A newer animation (or a direct change) takes the constant over.
  std::uint64_t generation = ++c.constantGeneration_;
  std::weak_ptr<LayoutConstraint> weak =
      std::static_pointer_cast<LayoutConstraint>(c.shared_from_this());
  AnimatedValueChange change;
  change.target = weak;
  change.key = "constant";
  change.fromValue = c.constant_;
  change.toValue = constant;
  change.apply = [weak, generation](double value) {
    auto self = weak.lock();
    if (!self || self->constantGeneration_ != generation || !std::isfinite(value)) return;
    if (value == self->constant_) return;
    self->constant_ = value;
    self->noteChange();
  };
  animateValueChange(change);
}

std::string LayoutConstraint::description() const {
  std::string text = fmt::format("<{}: {}", className(), static_cast<const void*>(this));
  if (!identifier_.empty()) text += fmt::format(" '{}'", identifier_);
  auto first = firstItem();
  text += fmt::format(" {}.{} {}", first ? first->layoutItemDescription() : "(gone)",
                      attributeText(firstAttribute_), relationSymbol(relation_));
  auto second = secondItem();
  if (secondRaw_) {
    text += fmt::format(" {}.{}", second ? second->layoutItemDescription() : "(gone)",
                        attributeText(secondAttribute_));
    if (multiplier_ != 1) text += " * " + numberText(multiplier_);
    if (constant_ > 0) text += " + " + numberText(constant_);
    if (constant_ < 0) text += " - " + numberText(-constant_);
  } else {
    text += " " + numberText(constant_);
  }
  if (priority_ < kLayoutPriorityRequired) text += " @" + numberText(priority_);
  return text + ">";
}

}  // namespace platform
