// The layout engine of a view tree: the constraint solver fed with the
// tree's constraints, and the layout pass that gives views the frames the
// solution holds.
//
// Each view and layout guide of the tree has four variables (left, top,
// width, height) in one space for the whole tree: x to the right and y
// downwards from the root's top left, so that "top" and "bottom" mean what
// they show whether a view is flipped or not. Besides the installed
// constraints the engine adds its own: the root at the origin; the root's
// size (a window's content view keeps its size at priority 500, "stay put",
// and the window follows the solved size, keeping its top left; a root
// outside a window that translates its mask keeps its frame as required; one
// that does not keeps it at 500); for views that do not translate their
// mask, the intrinsic size with hugging (≤) and compression resistance (≥)
// at the view's priorities; for views that do, four required constraints
// from the mask and frame (AutoresizingMask.h).
//
// The engine belongs to the tree's root view and is brought up to date
// incrementally: a change anywhere (constraints, subviews, frames set by
// code, intrinsic sizes, priorities) moves the layout generation on, and the
// next pass walks the tree, takes out what left it, and adds or changes what
// is new. Required constraints that cannot all hold are logged with the
// constraints they conflict with, and the newest is left out ("broken")
// until it or the tree changes again; optional ones give way by priority,
// lowest first. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "platform/graphics/Geometry.h"
#include "platform/ui/ConstraintSolver.h"

namespace platform {

class LayoutConstraint;
class LayoutItem;
class View;

// Moves on with every change that can alter a layout.
std::uint64_t layoutGeneration();
void noteLayoutGenerationChange();
// True while the layout pass sets frames: those are results, not changes.
bool isApplyingLayout();

class LayoutEngine {
 public:
  LayoutEngine();
  ~LayoutEngine();

  // The layout pass for the tree of `view`: updates constraints where asked,
  // solves when anything changed, sizes the root (and its window), sets the
  // frame of `view` itself when the solution decides it, then calls
  // `layout()` on every view of its subtree that was not laid out since.
  static void layoutSubtree(View& view);
  // The smallest size that the constraints within the view's subtree allow
  // (its own size pulled towards zero at priority 50).
  static Size fittingSize(View& view);

  // The frame of an item of the tree in `container`'s coordinates; false
  // when the engine does not know both.
  bool frameOf(const LayoutItem& item, const View& container, Rect* frame) const;
  // What View::layout does by default: subviews and guides get their frames.
  void applyFramesToSubviews(View& view);
  // Gives `view` and every view between it and `root` its solved frame,
  // outermost first.
  void placeAncestryOf(View& view, View& root) const;
  // Moves on with every solve.
  std::uint64_t pass() const { return pass_; }

  std::size_t solverConstraintCountForTesting() const { return solver_.constraintCount(); }

 private:
  enum class RootSizing { StayPut, Fixed, Fitting };
  struct ItemEntry;
  struct ConstraintEntry;
  struct Origin;

  void sync(View& root, RootSizing sizing);
  ItemEntry& ensureItem(const LayoutItem& item);
  void updateTranslation(ItemEntry& entry, View& view, const ItemEntry& superEntry,
                         View& superview);
  void updateIntrinsic(ItemEntry& entry, View& view);
  void updateRoot(ItemEntry& entry, View& root, RootSizing sizing);
  void removeImplicit(ConstraintSolver::ConstraintId& id);
  // Adds, or moves to a new constant or priority, one of the engine's own constraints.
  void setImplicit(ConstraintSolver::ConstraintId& id,
                   const ConstraintSolver::Expression& expression,
                   ConstraintSolver::Relation relation, double priority, double* cachedPriority,
                   const Origin& origin);
  void syncUserConstraint(const std::shared_ptr<LayoutConstraint>& constraint);
  bool expressionFor(const LayoutConstraint& constraint, ConstraintSolver::Expression* expression);
  ConstraintSolver::ConstraintId addLogged(const ConstraintSolver::Expression& expression,
                                           ConstraintSolver::Relation relation, double priority,
                                           const Origin& origin);
  bool setConstantLogged(ConstraintSolver::ConstraintId id, double constant, const Origin& origin);
  void logConflict(const Origin& broken, const std::vector<ConstraintSolver::ConstraintId>& with);
  std::string describe(const Origin& origin, ConstraintSolver::ConstraintId id) const;
  double valueOf(ConstraintSolver::Variable variable) const;

  ConstraintSolver solver_;
  std::unordered_map<const LayoutItem*, ItemEntry> items_;
  std::unordered_map<const LayoutConstraint*, ConstraintEntry> constraints_;
  std::unordered_map<ConstraintSolver::ConstraintId, Origin> origins_;
  std::uint64_t syncPass_ = 0;
  std::uint64_t pass_ = 0;
  std::uint64_t syncedGeneration_ = 0;
  bool synced_ = false;
  std::uint64_t rootSerial_ = 0;
  RootSizing sizing_ = RootSizing::StayPut;
  bool anyRemoved_ = false;
};

}  // namespace platform
