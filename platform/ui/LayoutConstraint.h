// Layout constraints: firstItem.firstAttribute <relation> secondItem.secondAttribute
// × multiplier + constant, at a priority (1000 required), with an identifier.
//
// A constraint is active while it is installed on a view: `setActive(true)`
// (or `activateConstraints`) installs it on the nearest common ancestor of
// its items' views, `View::addConstraint` on the given view. Items are held
// weakly (their views own the constraints installed on them). Attribute,
// relation and priority numbers are the platform's. Leading and trailing
// are left and right: the interface runs left to right.
//
// Where the platform raises (an invalid pairing of attributes, a location
// set equal to a constant, a format that does not parse), the answer is
// nothing and one line in the log.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Object.h"
#include "platform/ui/LayoutItem.h"

namespace platform {

class View;

enum class LayoutAttribute {
  NotAnAttribute = 0,
  Left = 1,
  Right = 2,
  Top = 3,
  Bottom = 4,
  Leading = 5,
  Trailing = 6,
  Width = 7,
  Height = 8,
  CenterX = 9,
  CenterY = 10,
  LastBaseline = 11,
  FirstBaseline = 12,
};

enum class LayoutRelation { LessThanOrEqual = -1, Equal = 0, GreaterThanOrEqual = 1 };

enum class LayoutConstraintOrientation { Horizontal = 0, Vertical = 1 };

// "left", "width" …; "==", "<=", ">=": the words of descriptions and the log.
const char* layoutAttributeName(LayoutAttribute attribute);
const char* layoutRelationSymbol(LayoutRelation relation);

using LayoutPriority = double;
inline constexpr LayoutPriority kLayoutPriorityRequired = 1000;
inline constexpr LayoutPriority kLayoutPriorityDefaultHigh = 750;
inline constexpr LayoutPriority kLayoutPriorityDragThatCanResizeWindow = 510;
inline constexpr LayoutPriority kLayoutPriorityWindowSizeStayPut = 500;
inline constexpr LayoutPriority kLayoutPriorityDragThatCannotResizeWindow = 490;
inline constexpr LayoutPriority kLayoutPriorityDefaultLow = 250;
inline constexpr LayoutPriority kLayoutPriorityFittingSizeCompression = 50;

class LayoutConstraint;
using LayoutConstraints = std::vector<std::shared_ptr<LayoutConstraint>>;

class LayoutConstraint : public Object {
 public:
  // Null (and a log line) for an invalid pairing: attributes of different
  // axes or kinds, left/right with leading/trailing, a location without a
  // second item or with multiplier 0, a missing first item, a value that is
  // not finite.
  static std::shared_ptr<LayoutConstraint> constraintWithItem(
      const std::shared_ptr<LayoutItem>& firstItem, LayoutAttribute firstAttribute,
      LayoutRelation relation, const std::shared_ptr<LayoutItem>& secondItem,
      LayoutAttribute secondAttribute, double multiplier, double constant);

  // The visual format language (orientation, "|", "[view(predicates)]",
  // connections "-", "-N-", "-(predicates)-" and flush ones; predicates with
  // relations, metrics, view names and "@priority"). Standard spacing is 8
  // between views and 20 to the superview. Empty (and a log line, and
  // `error` when given) when the format does not parse or names an unknown
  // view or metric, or "|" is used with a view that has no superview.
  static LayoutConstraints constraintsWithVisualFormat(
      std::string_view format, const std::map<std::string, double>& metrics,
      const std::map<std::string, std::shared_ptr<View>>& views, std::string* error = nullptr);

  static void activateConstraints(const LayoutConstraints& constraints);
  static void deactivateConstraints(const LayoutConstraints& constraints);

  LayoutConstraint(const std::shared_ptr<LayoutItem>& firstItem, LayoutAttribute firstAttribute,
                   LayoutRelation relation, const std::shared_ptr<LayoutItem>& secondItem,
                   LayoutAttribute secondAttribute, double multiplier, double constant);
  ~LayoutConstraint() override;

  std::shared_ptr<LayoutItem> firstItem() const { return firstItem_.lock(); }
  LayoutAttribute firstAttribute() const { return firstAttribute_; }
  LayoutRelation relation() const { return relation_; }
  std::shared_ptr<LayoutItem> secondItem() const { return secondItem_.lock(); }
  LayoutAttribute secondAttribute() const { return secondAttribute_; }
  double multiplier() const { return multiplier_; }

  double constant() const { return constant_; }
  // Also ends an animation of the constant, so that it cannot later
  // overwrite the value set here.
  void setConstant(double constant);
  LayoutPriority priority() const { return priority_; }
  // Clamped to 1...1000.
  void setPriority(LayoutPriority priority);
  const std::string& identifier() const { return identifier_; }
  void setIdentifier(std::string identifier) { identifier_ = std::move(identifier); }

  bool isActive() const { return installedOn_ != nullptr; }
  // Activation installs on the nearest common ancestor of the items' views;
  // without one the constraint stays inactive and a line is logged.
  void setActive(bool active);
  // The view the constraint is installed on, if any.
  View* installedView() const { return installedOn_; }

  // The animator proxy: with an animation group running (AnimatorDriver.h)
  // the constant moves there over the group's duration; without one it is
  // set at once.
  class Animator {
   public:
    explicit Animator(LayoutConstraint& constraint) : constraint_(constraint) {}
    void setConstant(double constant);

   private:
    LayoutConstraint& constraint_;
  };
  Animator animator() { return Animator(*this); }

  // "<LayoutConstraint: 0x… 'identifier' View:0x….width == View:0x….height × 2 + 10 @750>".
  std::string description() const override;

  std::uint64_t serial() const { return serial_; }
  // Items as the engine sees them (also once they are gone).
  const LayoutItem* firstItemPointer() const { return firstRaw_; }
  const LayoutItem* secondItemPointer() const { return secondRaw_; }

  // Internal: View::addConstraint and removeConstraint record the installation.
  void setInstalledView(View* view) { installedOn_ = view; }

 private:
  void noteChange();

  std::weak_ptr<LayoutItem> firstItem_;
  std::weak_ptr<LayoutItem> secondItem_;
  const LayoutItem* firstRaw_;
  const LayoutItem* secondRaw_;
  LayoutAttribute firstAttribute_;
  LayoutAttribute secondAttribute_;
  LayoutRelation relation_;
  double multiplier_;
  double constant_;
  LayoutPriority priority_ = kLayoutPriorityRequired;
  std::string identifier_;
  View* installedOn_ = nullptr;  // the view owns its installed constraints
  std::uint64_t serial_;
  // Moves on with every direct change of the constant; an animation step
  // taken under an older value is dropped.
  std::uint64_t constantGeneration_ = 0;
};

}  // namespace platform
