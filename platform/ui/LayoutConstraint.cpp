/*
 * Checks and makes constraints, installs them on views and passes later changes on. A constraint
 * normally comes from constraintWithItem, is installed by setActive on a view found from its
 * items, and after that setConstant and setPriority only ask that view for layout; nothing is
 * solved here. Whether it is active rests on installedOn_ alone, which setActive reads but leaves
 * to the view to write. The direct setter and the animator share constantGeneration_, so whichever
 * came last decides the constant.
 */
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

// Items and constraints draw from the same counter. It starts at 1, so the 0 in a fresh engine
// entry matches no real object, and a new object at a reused address can be told from the old one.
// It is a plain integer, so these objects must be made on one thread.
std::uint64_t nextLayoutSerial = 1;

enum class LayoutAttributeKind { None, Horizontal, Vertical, Dimension };

// An attribute added to the enum needs a case here; without one it falls through to None and every
// pairing that uses it is refused.
LayoutAttributeKind layoutAttributeKind(LayoutAttribute attribute) {
  switch (attribute) {
    case LayoutAttribute::Left:
    case LayoutAttribute::Right:
    case LayoutAttribute::Leading:
    case LayoutAttribute::Trailing:
    case LayoutAttribute::CenterX:
      return LayoutAttributeKind::Horizontal;
    case LayoutAttribute::Top:
    case LayoutAttribute::Bottom:
    case LayoutAttribute::CenterY:
    case LayoutAttribute::LastBaseline:
    case LayoutAttribute::FirstBaseline:
      return LayoutAttributeKind::Vertical;
    // Width and height share one kind, which is what allows an aspect ratio such as width ==
    // height * 2.
    case LayoutAttribute::Width:
    case LayoutAttribute::Height:
      return LayoutAttributeKind::Dimension;
    case LayoutAttribute::NotAnAttribute:
      break;
  }
  return LayoutAttributeKind::None;
}

bool isLeadingOrTrailing(LayoutAttribute a) {
  return a == LayoutAttribute::Leading || a == LayoutAttribute::Trailing;
}
bool isLeftOrRight(LayoutAttribute a) {
  return a == LayoutAttribute::Left || a == LayoutAttribute::Right;
}

}  // namespace

const char* layoutAttributeName(LayoutAttribute attribute) {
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

// The engine also calls this with a solver relation cast to LayoutRelation, so the two enums must
// keep the same numbers.
const char* layoutRelationSymbol(LayoutRelation relation) {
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

namespace {

// Why the pairing is invalid, or null when it is fine.
const char* invalidPairing(const LayoutItem* first, LayoutAttribute a1, const LayoutItem* second,
                           LayoutAttribute a2, double multiplier, double constant) {
  // The order of the checks decides which reason is logged when several apply. This one also
  // guarantees a first item to the code that follows.
  if (!first) return "a constraint needs a first item";
  // A NaN or an infinity would spread through the solver's arithmetic into other values, so it is
  // stopped before a constraint exists.
  if (!std::isfinite(multiplier) || !std::isfinite(constant)) {
    return "the multiplier and constant must be finite";
  }
  LayoutAttributeKind k1 = layoutAttributeKind(a1);
  if (k1 == LayoutAttributeKind::None) return "the first attribute must be an attribute";
  if (!second) {
    if (a2 != LayoutAttribute::NotAnAttribute) {
      return "a second attribute needs a second item";
    }
    if (k1 != LayoutAttributeKind::Dimension) return "a location cannot be set equal to a constant";
    return nullptr;
  }
  LayoutAttributeKind k2 = layoutAttributeKind(a2);
  if (k2 == LayoutAttributeKind::None) return "the second attribute must be an attribute";
  if (k1 != k2) return "invalid pairing of layout attributes";
  // These pass the kind check, since all four are horizontal, and the engine even solves leading
  // as left and trailing as right; the mix is still refused here.
  if ((isLeadingOrTrailing(a1) && isLeftOrRight(a2)) ||
      (isLeftOrRight(a1) && isLeadingOrTrailing(a2))) {
    return "leading and trailing cannot be paired with left and right";
  }
  // x == 0 * other.x + 50 is a constant in disguise and is refused like one. A dimension may have
  // multiplier 0, since it may be set to a constant anyway.
  if (k1 != LayoutAttributeKind::Dimension && multiplier == 0) {
    return "a location cannot be set equal to a constant";
  }
  return nullptr;
}

// Collects a and everything above it, then climbs from b to the first view in that set. A view
// counts as its own ancestor, so a superview and its subview give the superview and two siblings
// give their parent. Null for either argument, or separate trees, gives null.
View* nearestCommonAncestor(View* a, View* b) {
  std::unordered_set<View*> ancestors;
  for (View* v = a; v; v = v->superview()) ancestors.insert(v);
  for (View* v = b; v; v = v->superview()) {
    if (ancestors.count(v)) return v;
  }
  return nullptr;
}

std::string layoutNumberText(double value) { return fmt::format("{}", value); }

}  // namespace

LayoutItem::LayoutItem() : serial_(nextLayoutSerial++) {}

std::shared_ptr<LayoutConstraint> LayoutConstraint::constraintWithItem(
    const std::shared_ptr<LayoutItem>& firstItem, LayoutAttribute firstAttribute,
    LayoutRelation relation, const std::shared_ptr<LayoutItem>& secondItem,
    LayoutAttribute secondAttribute, double multiplier, double constant) {
  // The checks must happen here because the constructor is public and makes none of its own.
  if (const char* reason = invalidPairing(firstItem.get(), firstAttribute, secondItem.get(),
                                          secondAttribute, multiplier, constant)) {
    log(fmt::format("LayoutConstraint: cannot make {}.{} {} {}.{}: {}",
                    firstItem ? firstItem->layoutItemDescription() : "nil",
                    layoutAttributeName(firstAttribute), layoutRelationSymbol(relation),
                    secondItem ? secondItem->layoutItemDescription() : "nil",
                    layoutAttributeName(secondAttribute), reason));
    return nullptr;
  }
  return std::make_shared<LayoutConstraint>(firstItem, firstAttribute, relation, secondItem,
                                            secondAttribute, multiplier, constant);
}

// The raw pointers are kept beside the weak ones as lookup keys that stay comparable after an item
// is gone. They do not show that the item is alive; lock the weak pointer before using it.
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

// Null entries are skipped, so results of constraintWithItem can go into the list even when some
// were refused.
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
  // Counted before the early return: setting the value that already stands must still stop an
  // animation. With the constant at 10 on its way to 50, setConstant(10) leaves it at 10. A value
  // that is not finite ends the animation too, but is not stored.
  ++constantGeneration_;
  if (constant == constant_ || !std::isfinite(constant)) return;
  constant_ = constant;
  noteChange();
}

void LayoutConstraint::setPriority(LayoutPriority priority) {
  // NaN compares false with everything, so the clamp below would let it through. Other values are
  // pulled into range: 0 becomes 1 and 1200 becomes 1000.
  if (std::isnan(priority)) return;
  priority = std::clamp(priority, 1.0, kLayoutPriorityRequired);
  if (priority == priority_) return;
  priority_ = priority;
  noteChange();
}

void LayoutConstraint::setActive(bool active) {
  if (!active) {
    // shared_from_this requires the constraint to be owned by a shared_ptr. The temporary pointer
    // also keeps it alive through the call, should the view hold the last reference.
    if (installedOn_) {
      installedOn_->removeConstraint(
          std::static_pointer_cast<LayoutConstraint>(shared_from_this()));
    }
    return;
  }
  // An installed constraint stays on its present view, even if that is not the one the search
  // below would pick.
  if (installedOn_) return;
  auto first = firstItem();
  auto second = secondItem();
  View* firstView = first ? first->layoutItemView() : nullptr;
  View* target = firstView;
  // With two items the constraint must sit on a view whose subtree holds both, since the engine
  // gathers constraints while walking down from the root. With one item its own view will do.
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

// Hands the animation driver a start, an end and a callback that writes each step. The callback
// holds the constraint weakly, so an animation does not prolong its life. Of two animations with
// generations 1 and 2, the steps of the first find 2 and do nothing.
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
    // Written directly instead of through setConstant, which would advance the generation and so
    // cancel this animation after its first step.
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
                      layoutAttributeName(firstAttribute_), layoutRelationSymbol(relation_));
  auto second = secondItem();
  // Tests the raw pointer, not the locked one, so that a second item that has been destroyed reads
  // as (gone) and the constraint is not mistaken for one against a constant.
  if (secondRaw_) {
    text += fmt::format(" {}.{}", second ? second->layoutItemDescription() : "(gone)",
                        layoutAttributeName(secondAttribute_));
    if (multiplier_ != 1) text += " * " + layoutNumberText(multiplier_);
    // The sign is written apart from the number: -10 gives " - 10" and 0 adds nothing. Without a
    // second item the constant is printed even when it is 0.
    if (constant_ > 0) text += " + " + layoutNumberText(constant_);
    if (constant_ < 0) text += " - " + layoutNumberText(-constant_);
  } else {
    text += " " + layoutNumberText(constant_);
  }
  if (priority_ < kLayoutPriorityRequired) text += " @" + layoutNumberText(priority_);
  return text + ">";
}

}  // namespace platform
