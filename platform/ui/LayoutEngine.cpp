/*
 * Keeps a constraint solver in step with a view tree and turns its solution into frames. Each item
 * has variables for x, y, width and height, measured from the root's top left; autoresizing masks,
 * content sizes, the root's size and installed constraints become relations between them.
 * layoutSubtree and fittingSize first let views update their constraints, then sync if something
 * changed, and only then read values, because reading relies on the entries sync makes. Entries
 * are keyed by address and checked by serial, and a pass number shows which ones are still in the
 * tree.
 */
#include "platform/ui/LayoutEngine.h"

#include <fmt/format.h>

#include <cmath>
#include <string>

#include "platform/core/Log.h"
#include "platform/runtime/SequenceChecker.h"
#include "platform/ui/AutoresizingMask.h"
#include "platform/ui/ClipView.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/LayoutGuide.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

namespace platform {

namespace {

// Where a container's subviews are measured from: its bounds origin, except
// in a clip view, whose bounds origin is the scroll position and must not
// carry the document along with it.
Point subviewSpaceOrigin(const View& container) {
  if (dynamic_cast<const ClipView*>(&container)) return {};
  return container.bounds().origin;
}

}  // namespace

namespace {

using SolverExpression = ConstraintSolver::Expression;
using SolverRelation = ConstraintSolver::Relation;
using SolverConstraintId = ConstraintSolver::ConstraintId;

// One counter serves all trees. Each engine remembers the value it last synced at, so a change
// noted for one tree makes the other engines sync again when next asked.
std::uint64_t layoutGenerationCounter = 1;
// A depth and not a flag, because setting a frame can start another layout inside this one; the
// outer scope must still count when the inner one ends.
int applyingLayoutDepth = 0;

// Marks the frames set inside it as results of the layout pass.
class ApplyingLayoutScope {
 public:
  ApplyingLayoutScope() { ++applyingLayoutDepth; }
  ~ApplyingLayoutScope() { --applyingLayoutDepth; }
  // A copy would lower the depth twice for one increase.
  ApplyingLayoutScope(const ApplyingLayoutScope&) = delete;
  ApplyingLayoutScope& operator=(const ApplyingLayoutScope&) = delete;
};

// Solutions carry rounding noise; whole and half points should read as such.
double cleanLayoutValue(double v) {
  // 99.99999999 is within 1e-7 of 100 and becomes 100; 33.3333 is nearest to 33.5, too far off,
  // and stays. Without this, noise would make an unchanged frame compare as different and be set
  // again.
  double r = std::round(v * 2) / 2;
  return std::fabs(v - r) < 1e-7 ? r : v;
}

SolverRelation solverRelation(LayoutRelation relation) {
  switch (relation) {
    case LayoutRelation::LessThanOrEqual:
      return SolverRelation::LessThanOrEqual;
    case LayoutRelation::GreaterThanOrEqual:
      return SolverRelation::GreaterThanOrEqual;
    case LayoutRelation::Equal:
      break;
  }
  return SolverRelation::Equal;
}

// Slots of the engine's own constraints on an item.
enum LayoutImplicitSlot {
  // The order matters. Loops clear whole ranges (kTranslateX to kTranslateHeight, kHugWidth to
  // kCompressHeight, kRootX to kRootMinimumWidth), and the two text tables below are indexed by
  // slot, so a new slot needs its place in a range and an entry in both tables.
  kTranslateX,
  kTranslateWidth,
  kTranslateY,
  kTranslateHeight,
  kHugWidth,
  kCompressWidth,
  kHugHeight,
  kCompressHeight,
  kRootX,
  kRootY,
  kRootWidth,
  kRootHeight,
  kRootMinimumWidth,
  kImplicitSlotCount
};

const char* implicitSlotText(int slot) {
  static const char* const kTexts[] = {"AutoresizingMaskLayoutConstraint",
                                       "AutoresizingMaskLayoutConstraint",
                                       "AutoresizingMaskLayoutConstraint",
                                       "AutoresizingMaskLayoutConstraint",
                                       "ContentSizeLayoutConstraint",
                                       "ContentSizeLayoutConstraint",
                                       "ContentSizeLayoutConstraint",
                                       "ContentSizeLayoutConstraint",
                                       "RootLayoutConstraint",
                                       "RootLayoutConstraint",
                                       "RootLayoutConstraint",
                                       "RootLayoutConstraint",
                                       "RootLayoutConstraint"};
  return kTexts[slot];
}

const char* implicitAttributeText(int slot) {
  // Follows the slot order, in which each position is followed by its extent for the translated
  // slots: left, width, top, height. The root slots go left, top, width, height instead.
  static const char* const kTexts[] = {"left",  "width",  "top",    "height", "width",
                                       "width", "height", "height", "left",   "top",
                                       "width", "height", "width"};
  return kTexts[slot];
}

}  // namespace

std::uint64_t layoutGeneration() { return layoutGenerationCounter; }

void noteLayoutGenerationChange() { ++layoutGenerationCounter; }

bool isApplyingLayout() { return applyingLayoutDepth > 0; }

// What the solver holds for one item: its four variables, the engine's own constraints by slot and
// the priority each was added with. The translated fields remember the inputs of
// updateTranslation, so that it can leave matching constraints alone.
struct LayoutEngine::ItemEntry {
  std::uint64_t serial = 0;
  std::uint64_t seenPass = 0;
  ConstraintSolver::Variable x = 0, y = 0, width = 0, height = 0;
  SolverConstraintId ids[kImplicitSlotCount] = {};
  double priorities[kImplicitSlotCount] = {};
  // What the translated constraints were made from.
  bool translated = false;
  Rect translatedFrame;
  Size translatedSuperSize;
  unsigned translatedMask = 0;
  std::uint64_t translatedSuperSerial = 0;
  bool translatedFlipped = false;
};

// The constant and priority last taken from a constraint, compared on the next sync to find
// changes. `broken` means the solver refused it or gave it up in a conflict.
struct LayoutEngine::ConstraintEntry {
  std::uint64_t serial = 0;
  std::uint64_t seenPass = 0;
  SolverConstraintId id = ConstraintSolver::kNoConstraint;
  double constant = 0;
  double priority = 0;
  bool broken = false;
};

// Where a solver constraint comes from, for the log.
struct LayoutEngine::Origin {
  // Either `constraint` is set, for an installed constraint, or `item` and `slot` are, for one of
  // the engine's own. The pointers are not owning, so an origin must be erased together with its
  // solver constraint.
  const LayoutConstraint* constraint = nullptr;
  const LayoutItem* item = nullptr;
  int slot = 0;
  SolverRelation relation = SolverRelation::Equal;  // numbered as LayoutRelation
};

LayoutEngine::LayoutEngine() = default;
LayoutEngine::~LayoutEngine() = default;

double LayoutEngine::valueOf(ConstraintSolver::Variable variable) const {
  return cleanLayoutValue(solver_.value(variable));
}

LayoutEngine::ItemEntry& LayoutEngine::ensureItem(const LayoutItem& item) {
  auto it = items_.find(&item);
  // The map is keyed by address, which a new item may have taken over from a destroyed one.
  // Reusing the entry would tie the new item to the old one's constraints.
  if (it != items_.end() && it->second.serial != item.layoutItemSerial()) {
    // A new item where a gone one lived.
    for (auto& id : it->second.ids) removeImplicit(id);
    items_.erase(it);
    it = items_.end();
  }
  if (it == items_.end()) {
    ItemEntry entry;
    entry.serial = item.layoutItemSerial();
    entry.x = solver_.addVariable();
    entry.y = solver_.addVariable();
    entry.width = solver_.addVariable();
    entry.height = solver_.addVariable();
    it = items_.emplace(&item, entry).first;
  }
  // The stamp says the item is in the tree in this pass; sync drops entries without it, and
  // expressionFor accepts only items that have it.
  it->second.seenPass = syncPass_;
  return it->second;
}

// Clears the caller's id as well, so one id is not removed twice, and does nothing for an empty
// slot, which lets callers loop over ranges. Installed constraints are removed through here too.
// Setting anyRemoved_ gives broken constraints another try in the same sync.
void LayoutEngine::removeImplicit(SolverConstraintId& id) {
  if (id == ConstraintSolver::kNoConstraint) return;
  solver_.removeConstraint(id);
  origins_.erase(id);
  id = ConstraintSolver::kNoConstraint;
  anyRemoved_ = true;
}

std::string LayoutEngine::describe(const Origin& origin, SolverConstraintId id) const {
  if (origin.constraint) return origin.constraint->description();
  std::string item = origin.item ? origin.item->layoutItemDescription() : "?";
  double priority = 0;
  for (const auto& [pointer, entry] : items_) {
    if (pointer == origin.item) priority = entry.priorities[origin.slot];
  }
  // Expressions are stored as variable minus value, so the constant is negated for display: a
  // content width of 120 is held as -120 and printed as 120.
  std::string text = fmt::format("<{} {}.{} {} {}", implicitSlotText(origin.slot), item,
                                 implicitAttributeText(origin.slot),
                                 layoutRelationSymbol(static_cast<LayoutRelation>(origin.relation)),
                                 cleanLayoutValue(-solver_.constant(id)));
  if (priority > 0 && priority < kLayoutPriorityRequired) text += fmt::format(" @{}", priority);
  return text + ">";
}

// `with` lists the solver's conflicting constraints; ids without a recorded origin are left out of
// the text.
void LayoutEngine::logConflict(const Origin& broken, const std::vector<SolverConstraintId>& with) {
  std::string list;
  for (SolverConstraintId id : with) {
    auto it = origins_.find(id);
    if (it == origins_.end()) continue;
    if (!list.empty()) list += ", ";
    list += describe(it->second, id);
  }
  std::string brokenText;
  if (broken.constraint) {
    brokenText = broken.constraint->description();
  } else {
    // The broken constraint has no live solver id from which describe could read a constant, so
    // its text names only the item and the attribute.
    brokenText = fmt::format("<{} {}.{}>", implicitSlotText(broken.slot),
                             broken.item ? broken.item->layoutItemDescription() : "?",
                             implicitAttributeText(broken.slot));
  }
  log(fmt::format(
      "Unable to simultaneously satisfy constraints: ({}). Will attempt to recover by breaking "
      "constraint {}",
      list, brokenText));
}

// An origin is recorded only for a constraint the solver accepted; a refused one is logged and
// answered as kNoConstraint.
SolverConstraintId LayoutEngine::addLogged(const SolverExpression& expression,
                                           SolverRelation relation, double priority,
                                           const Origin& origin) {
  std::vector<SolverConstraintId> conflicts;
  SolverConstraintId id = solver_.addConstraint(expression, relation, priority, &conflicts);
  if (id == ConstraintSolver::kNoConstraint) {
    logConflict(origin, conflicts);
  } else {
    origins_[id] = origin;
  }
  return id;
}

// After false the caller must treat the id as gone and clear it without removing it again; the
// origin has already been dropped here.
bool LayoutEngine::setConstantLogged(SolverConstraintId id, double constant, const Origin& origin) {
  std::vector<SolverConstraintId> conflicts;
  if (solver_.setConstant(id, constant, &conflicts)) return true;
  origins_.erase(id);
  logConflict(origin, conflicts);
  return false;
}

// Brings one slot up to date with as little solver work as it can: a new priority means removing
// and adding again, a new constant is changed in place, and equal values cost nothing. Only
// priority and constant are compared, so a slot must be given the same variables and relation on
// every call.
void LayoutEngine::setImplicit(SolverConstraintId& id, const SolverExpression& expression,
                               SolverRelation relation, double priority, double* cachedPriority,
                               const Origin& origin) {
  Origin withRelation = origin;
  withRelation.relation = relation;
  if (id != ConstraintSolver::kNoConstraint && *cachedPriority != priority) removeImplicit(id);
  if (id == ConstraintSolver::kNoConstraint) {
    id = addLogged(expression, relation, priority, withRelation);
    *cachedPriority = priority;
    return;
  }
  if (solver_.constant(id) != expression.constant &&
      !setConstantLogged(id, expression.constant, withRelation)) {
    // With the id cleared, the next sync adds the constraint afresh.
    id = ConstraintSolver::kNoConstraint;
  }
}

// Turns a view's present frame and mask into four required equations against its superview, so
// that views placed by mask can take part beside constrained ones. The superview's entry must
// already exist, since its variables are used.
void LayoutEngine::updateTranslation(ItemEntry& entry, View& view, const ItemEntry& superEntry,
                                     View& superview) {
  if (!view.translatesAutoresizingMaskIntoConstraints()) {
    // The view is now placed by constraints; the old required equations would pin it to its former
    // frame and conflict with them.
    for (int slot = kTranslateX; slot <= kTranslateHeight; ++slot) removeImplicit(entry.ids[slot]);
    entry.translated = false;
    return;
  }
  Rect frame = view.frame();
  Rect bounds = superview.bounds();
  unsigned mask = view.autoresizingMask();
  bool flipped = superview.isFlipped();
  // The superview's serial is compared as well as its size: another superview of equal size has
  // other variables, and the old equations would still refer to the former one.
  if (entry.translated && entry.translatedFrame == frame &&
      entry.translatedSuperSize == bounds.size && entry.translatedMask == mask &&
      entry.translatedSuperSerial == superEntry.serial && entry.translatedFlipped == flipped) {
    return;
  }
  for (int slot = kTranslateX; slot <= kTranslateHeight; ++slot) removeImplicit(entry.ids[slot]);
  entry.translated = true;
  entry.translatedFrame = frame;
  entry.translatedSuperSize = bounds.size;
  entry.translatedMask = mask;
  entry.translatedSuperSerial = superEntry.serial;
  entry.translatedFlipped = flipped;

  const Point spaceOrigin = subviewSpaceOrigin(superview);
  double lowX = frame.origin.x - spaceOrigin.x;
  // In a superview 300 wide, a view at 20 with width 100 has a high margin of 180.
  double highX = bounds.size.width - lowX - frame.size.width;
  AutoresizingShares x = autoresizingShares(lowX, frame.size.width, highX, mask & kViewMinXMargin,
                                            mask & kViewWidthSizable, mask & kViewMaxXMargin);
  double lowY = frame.origin.y - spaceOrigin.y;
  double highY = bounds.size.height - lowY - frame.size.height;
  AutoresizingShares y = autoresizingShares(lowY, frame.size.height, highY, mask & kViewMinYMargin,
                                            mask & kViewHeightSizable, mask & kViewMaxYMargin);
  // The engine measures from the top: in an unflipped superview that is the
  // high margin, which takes what the low margin and the size leave.
  double top = flipped ? lowY : highY;
  // If the size takes the whole change (lowShare 0, sizeShare 1), the top share is 0 and the top
  // margin stays. With both at 0 it is 1, so the view keeps its distance from the bottom while the
  // top margin grows.
  double topShare = flipped ? y.lowShare : 1 - y.lowShare - y.sizeShare;
  double superWidth = bounds.size.width;
  double superHeight = bounds.size.height;

  Origin origin{nullptr, &view, 0};
  // Writes one edge or extent as a linear function of the superview's extent that gives today's
  // value at today's size. For a width of 100 in 300 with share 1 the constant is 200, so width ==
  // superWidth - 200; at 400 the view is 200 wide.
  auto place = [&](int slot, ConstraintSolver::Variable own, ConstraintSolver::Variable superOwn,
                   ConstraintSolver::Variable superExtent, double share, double value,
                   double extent) {
    // own - superOwn - share × superExtent - (value - share × extent) == 0
    SolverExpression e;
    e.terms.push_back({own, 1});
    // Positions are relative to the superview's own position, extents are not. Passing the same
    // variable twice marks an extent and leaves this term out.
    if (superOwn != own) e.terms.push_back({superOwn, -1});
    e.terms.push_back({superExtent, -share});
    e.constant = -(value - share * extent);
    origin.slot = slot;
    entry.ids[slot] = addLogged(e, SolverRelation::Equal, kLayoutPriorityRequired, origin);
    entry.priorities[slot] = kLayoutPriorityRequired;
  };
  place(kTranslateX, entry.x, superEntry.x, superEntry.width, x.lowShare, lowX, superWidth);
  place(kTranslateWidth, entry.width, entry.width, superEntry.width, x.sizeShare, frame.size.width,
        superWidth);
  place(kTranslateY, entry.y, superEntry.y, superEntry.height, topShare, top, superHeight);
  place(kTranslateHeight, entry.height, entry.height, superEntry.height, y.sizeShare,
        frame.size.height, superHeight);
}

// Holds a view near its content size with two inequalities on one expression: at most that size at
// the hugging priority, at least that size at the compression resistance priority. For a content
// width of 80 these are width <= 80 and width >= 80, and each gives way separately to stronger
// constraints.
void LayoutEngine::updateIntrinsic(ItemEntry& entry, View& view) {
  Size size = view.intrinsicContentSize();
  struct Dimension {
    double value;
    ConstraintSolver::Variable variable;
    LayoutConstraintOrientation orientation;
    int hugSlot, compressSlot;
  };
  const Dimension dimensions[] = {
      {size.width, entry.width, LayoutConstraintOrientation::Horizontal, kHugWidth, kCompressWidth},
      {size.height, entry.height, LayoutConstraintOrientation::Vertical, kHugHeight,
       kCompressHeight}};
  for (const Dimension& d : dimensions) {
    // Written as a negation so that NaN counts as no content size, like a negative value. Zero is
    // a real size and gets its constraints.
    if (!(d.value >= 0)) {
      removeImplicit(entry.ids[d.hugSlot]);
      removeImplicit(entry.ids[d.compressSlot]);
      continue;
    }
    SolverExpression e{{{d.variable, 1}}, -d.value};
    setImplicit(entry.ids[d.hugSlot], e, SolverRelation::LessThanOrEqual,
                view.contentHuggingPriorityForOrientation(d.orientation),
                &entry.priorities[d.hugSlot], Origin{nullptr, &view, d.hugSlot});
    setImplicit(entry.ids[d.compressSlot], e, SolverRelation::GreaterThanOrEqual,
                view.contentCompressionResistancePriorityForOrientation(d.orientation),
                &entry.priorities[d.compressSlot], Origin{nullptr, &view, d.compressSlot});
  }
}

// Fixes the root at 0, 0 and decides how firmly it holds its size. The choice of sizing is what
// makes the same tree answer either its layout at a given size or its smallest fitting size.
void LayoutEngine::updateRoot(ItemEntry& entry, View& root, RootSizing sizing) {
  // The root has no superview in this engine, so there is nothing to translate its mask against.
  for (int slot = kTranslateX; slot <= kTranslateHeight; ++slot) removeImplicit(entry.ids[slot]);
  entry.translated = false;
  Origin origin{nullptr, &root, kRootX};
  setImplicit(entry.ids[kRootX], SolverExpression{{{entry.x, 1}}, 0}, SolverRelation::Equal,
              kLayoutPriorityRequired, &entry.priorities[kRootX], origin);
  origin.slot = kRootY;
  setImplicit(entry.ids[kRootY], SolverExpression{{{entry.y, 1}}, 0}, SolverRelation::Equal,
              kLayoutPriorityRequired, &entry.priorities[kRootY], origin);
  Size size = root.bounds().size;
  double priority = kLayoutPriorityRequired;
  // Below required, stronger content can win: a root 400 wide whose required constraints need 450
  // is solved at 450. When fitting, a size of 0 is wanted at priority 50, which draws the root
  // down to the smallest size that stronger constraints allow.
  if (sizing == RootSizing::StayPut) priority = kLayoutPriorityWindowSizeStayPut;
  if (sizing == RootSizing::Fitting) {
    priority = kLayoutPriorityFittingSizeCompression;
    size = Size{};
  }
  origin.slot = kRootWidth;
  setImplicit(entry.ids[kRootWidth], SolverExpression{{{entry.width, 1}}, -size.width},
              SolverRelation::Equal, priority, &entry.priorities[kRootWidth], origin);
  origin.slot = kRootHeight;
  setImplicit(entry.ids[kRootHeight], SolverExpression{{{entry.height, 1}}, -size.height},
              SolverRelation::Equal, priority, &entry.priorities[kRootHeight], origin);
  // A window's content is never narrower than its toolbar's row needs.
  const auto window = sizing == RootSizing::StayPut ? root.window() : nullptr;
  // Applies only when this root is the window's content view; any other root gets 0, and a minimum
  // left from before is removed below.
  const double minimumWidth =
      window && window->contentView().get() == &root ? window->minimumContentWidth() : 0;
  if (minimumWidth > 0) {
    origin.slot = kRootMinimumWidth;
    setImplicit(entry.ids[kRootMinimumWidth], SolverExpression{{{entry.width, 1}}, -minimumWidth},
                SolverRelation::GreaterThanOrEqual, kLayoutPriorityRequired,
                &entry.priorities[kRootMinimumWidth], origin);
  } else {
    removeImplicit(entry.ids[kRootMinimumWidth]);
  }
  // A fixed root already has a required size, so its content size has no say and its constraints
  // are cleared.
  if (sizing != RootSizing::Fixed) {
    updateIntrinsic(entry, root);
  } else {
    for (int slot = kHugWidth; slot <= kCompressHeight; ++slot) removeImplicit(entry.ids[slot]);
  }
}

// Moves everything to one side: a.right == b.left - 8 becomes a.x + a.width - b.x + 8 == 0. Terms
// are only appended, so the expression must come in empty. False means an item is not in this tree
// or has no usable attribute, and the expression may then be partly filled.
bool LayoutEngine::expressionFor(const LayoutConstraint& constraint, SolverExpression* expression) {
  auto append = [&](const LayoutItem* item, LayoutAttribute attribute, double c) {
    // `c` is 1 for the first item and the negated multiplier for the second. With multiplier 2,
    // centerX of the second item adds -2 times x and -1 times width.
    auto it = items_.find(item);
    // The pointer may outlive its item, so it is first used purely as a key; one without an entry
    // stamped in this pass is turned down before anything is read through it.
    if (it == items_.end() || it->second.seenPass != syncPass_) return false;
    const ItemEntry& e = it->second;
    auto add = [&](ConstraintSolver::Variable v, double k) {
      expression->terms.push_back({v, c * k});
    };
    switch (attribute) {
      case LayoutAttribute::Left:
      case LayoutAttribute::Leading:
        add(e.x, 1);
        break;
      case LayoutAttribute::Right:
      case LayoutAttribute::Trailing:
        add(e.x, 1);
        add(e.width, 1);
        break;
      case LayoutAttribute::Top:
        add(e.y, 1);
        break;
      case LayoutAttribute::Bottom:
        add(e.y, 1);
        add(e.height, 1);
        break;
      case LayoutAttribute::CenterX:
        add(e.x, 1);
        add(e.width, 0.5);
        break;
      case LayoutAttribute::CenterY:
        add(e.y, 1);
        add(e.height, 0.5);
        break;
      case LayoutAttribute::Width:
        add(e.width, 1);
        break;
      case LayoutAttribute::Height:
        add(e.height, 1);
        break;
      case LayoutAttribute::LastBaseline: {
        add(e.y, 1);
        add(e.height, 1);
        View* view = const_cast<LayoutItem*>(item)->layoutItemView();
        // The baseline lies above the bottom: with height 20 and offset 4 it is y + 16. For an
        // item that is not itself the view, such as a layout guide, no offset is applied and the
        // bottom edge stands in.
        if (view == item) expression->constant -= c * view->baselineOffsetFromBottom();
        break;
      }
      case LayoutAttribute::FirstBaseline: {
        add(e.y, 1);
        View* view = const_cast<LayoutItem*>(item)->layoutItemView();
        // Measured down from the top, so this offset is added where the one for the last baseline
        // is subtracted.
        if (view == item) expression->constant += c * view->firstBaselineOffsetFromTop();
        break;
      }
      case LayoutAttribute::NotAnAttribute:
        return false;
    }
    return true;
  };
  // first − multiplier × second − constant, related to zero.
  if (!append(constraint.firstItemPointer(), constraint.firstAttribute(), 1)) return false;
  if (constraint.secondItemPointer() &&
      !append(constraint.secondItemPointer(), constraint.secondAttribute(),
              -constraint.multiplier())) {
    return false;
  }
  expression->constant -= constraint.constant();
  return true;
}

// Compares one installed constraint with what the solver has and does the least needed: nothing, a
// new constant in place, or removing and adding again. Items must have been stamped by sync first.
void LayoutEngine::syncUserConstraint(const std::shared_ptr<LayoutConstraint>& constraint) {
  ConstraintEntry& entry = constraints_[constraint.get()];
  // A fresh entry has serial 0 and always lands here; so does an entry left by another constraint
  // at the same address.
  if (entry.serial != constraint->serial()) {
    if (entry.id != ConstraintSolver::kNoConstraint) removeImplicit(entry.id);
    entry = ConstraintEntry{};
    entry.serial = constraint->serial();
  }
  entry.seenPass = syncPass_;
  Origin origin{constraint.get(), nullptr, 0};
  // A fresh entry has priority 0, which a constraint cannot have since priorities start at 1, so a
  // new constraint always counts as changed.
  bool changed =
      entry.constant != constraint->constant() || entry.priority != constraint->priority();
  if (entry.id != ConstraintSolver::kNoConstraint) {
    if (!changed) return;
    // The solver is given a priority only when a constraint is added, so a change of priority
    // removes it here and goes on to the adding code below.
    if (entry.priority != constraint->priority()) {
      removeImplicit(entry.id);
    } else {
      // Built again instead of negating the constraint's constant, because baseline offsets are
      // part of the expression's constant too.
      SolverExpression expression;
      if (!expressionFor(*constraint, &expression)) {
        removeImplicit(entry.id);
        return;
      }
      entry.constant = constraint->constant();
      if (!setConstantLogged(entry.id, expression.constant, origin)) {
        entry.id = ConstraintSolver::kNoConstraint;
        entry.broken = true;
      }
      return;
    }
  }
  // Broken constraints wait for a change of their own or a removal elsewhere.
  if (entry.broken && !changed && !anyRemoved_) return;
  SolverExpression expression;
  if (!expressionFor(*constraint, &expression)) {
    // An item outside this tree: the constraint cannot take part (yet).
    entry.constant = constraint->constant();
    entry.priority = constraint->priority();
    return;
  }
  entry.constant = constraint->constant();
  entry.priority = constraint->priority();
  std::vector<SolverConstraintId> conflicts;
  entry.id = solver_.addConstraint(expression, solverRelation(constraint->relation()),
                                   constraint->priority(), &conflicts);
  if (entry.id == ConstraintSolver::kNoConstraint) {
    // Logged once per breaking, not on every retry.
    if (!entry.broken) logConflict(origin, conflicts);
    entry.broken = true;
  } else {
    entry.broken = false;
    origins_[entry.id] = origin;
  }
}

// Brings the solver up to date in a fixed order: stamp what is in the tree, remove what is not,
// set the root, then mask and content size constraints, and installed constraints last. The solver
// refuses the constraint being added, so when a new installed constraint clashes with the engine's
// own required ones, it is the installed one that breaks.
void LayoutEngine::sync(View& root, RootSizing sizing) {
  ++syncPass_;
  anyRemoved_ = false;
  struct Visit {
    View* view;
    View* superview;
  };
  std::vector<Visit> visits;
  LayoutConstraints installed;
  std::vector<View*> stack{&root};
  // Runs in step with `stack`: each view is pushed and popped together with its parent. The null
  // parent marks the root.
  std::vector<View*> parents{nullptr};
  while (!stack.empty()) {
    View* view = stack.back();
    View* parent = parents.back();
    stack.pop_back();
    parents.pop_back();
    visits.push_back({view, parent});
    ensureItem(*view);
    for (const auto& guide : view->layoutGuides()) ensureItem(*guide);
    installed.insert(installed.end(), view->constraints().begin(), view->constraints().end());
    const auto& subviews = view->subviews();
    // Pushed in reverse so that the first subview is popped first; visits then hold each superview
    // before its subviews, in subview order.
    for (auto it = subviews.rbegin(); it != subviews.rend(); ++it) {
      stack.push_back(it->get());
      parents.push_back(view);
    }
  }

  // What left the tree goes first, so that what replaces it does not conflict.
  for (const auto& constraint : installed) {
    // Looks entries up without creating them. A constraint whose serial differs stays unstamped,
    // so the entry of its predecessor at that address is removed below.
    auto it = constraints_.find(constraint.get());
    if (it != constraints_.end() && it->second.serial == constraint->serial()) {
      it->second.seenPass = syncPass_;
    }
  }
  for (auto it = constraints_.begin(); it != constraints_.end();) {
    if (it->second.seenPass == syncPass_) {
      ++it;
      continue;
    }
    // Constraints go before items, so that those using a departing item's variables are out before
    // its entry is erased.
    removeImplicit(it->second.id);
    it = constraints_.erase(it);
  }
  for (auto it = items_.begin(); it != items_.end();) {
    if (it->second.seenPass == syncPass_) {
      ++it;
      continue;
    }
    for (auto& id : it->second.ids) removeImplicit(id);
    it = items_.erase(it);
  }

  // A different root or sizing starts the root's slots anew; updateRoot then adds them all with
  // the priorities of the new sizing.
  if (rootSerial_ != root.layoutItemSerial() || sizing_ != sizing) {
    ItemEntry& rootEntry = items_.at(&root);
    for (int slot = kRootX; slot <= kRootMinimumWidth; ++slot) removeImplicit(rootEntry.ids[slot]);
    rootSerial_ = root.layoutItemSerial();
    sizing_ = sizing;
  }
  updateRoot(items_.at(&root), root, sizing);
  for (const Visit& visit : visits) {
    if (!visit.superview) continue;
    ItemEntry& entry = items_.at(visit.view);
    updateTranslation(entry, *visit.view, items_.at(visit.superview), *visit.superview);
    // The mask already fixes this view's size with required equations, so its content size must
    // not pull against them.
    if (visit.view->translatesAutoresizingMaskIntoConstraints()) {
      for (int slot = kHugWidth; slot <= kCompressHeight; ++slot) removeImplicit(entry.ids[slot]);
    } else {
      updateIntrinsic(entry, *visit.view);
    }
  }
  for (const auto& constraint : installed) syncUserConstraint(constraint);
}

// Converts solved values, which count down from the root's top left, into a frame in the
// container's own coordinates. Answers false and leaves `frame` untouched if either has no entry.
bool LayoutEngine::frameOf(const LayoutItem& item, const View& container, Rect* frame) const {
  auto it = items_.find(&item);
  auto superIt = items_.find(&container);
  if (it == items_.end() || superIt == items_.end()) return false;
  const ItemEntry& e = it->second;
  const ItemEntry& s = superIt->second;
  double left = valueOf(e.x) - valueOf(s.x);
  double top = valueOf(e.y) - valueOf(s.y);
  // Nothing in the engine's own relations forbids a negative extent, so one is cut to 0 here.
  double width = std::max(0.0, valueOf(e.width));
  double height = std::max(0.0, valueOf(e.height));
  const Rect bounds = container.bounds();
  const Point origin = subviewSpaceOrigin(container);
  // In an unflipped container y counts up from the bottom: with height 200, top 30 and a subview
  // 50 high, y is 120. This uses the container's present bounds, so its own solved frame must have
  // been set before.
  double y = container.isFlipped() ? origin.y + top : origin.y + bounds.size.height - top - height;
  *frame = Rect{{origin.x + left, y}, {width, height}};
  return true;
}

void LayoutEngine::applyFramesToSubviews(View& view) {
  ApplyingLayoutScope applying;
  // Iterates over a copy, since setFrame may change the list of subviews and the copy also keeps
  // each view alive. Only direct subviews are placed.
  for (const auto& subview : std::vector<std::shared_ptr<View>>(view.subviews())) {
    Rect frame;
    if (frameOf(*subview, view, &frame) && frame != subview->frame()) subview->setFrame(frame);
  }
  for (const auto& guide : view.layoutGuides()) {
    Rect frame;
    if (frameOf(*guide, view, &frame)) guide->setFrame(frame);
  }
}

// Frames are solved relative to the superview's solved size, so a view is
// placed only once every view above it (up to the root) has its solved frame:
// a superview still at its old size would put it out of place (a scroll view
// that tiles its clip view on resizing would keep the misplaced clip frame).
void LayoutEngine::placeAncestryOf(View& view, View& root) const {
  // Held: a view's setFrame may take views out of the tree.
  std::vector<std::shared_ptr<View>> path;
  for (View* v = &view; v && v != &root; v = v->superview()) {
    path.push_back(std::static_pointer_cast<View>(v->shared_from_this()));
  }
  // Collected from the view upwards, so read backwards to place the topmost first. The superview
  // is looked up again at each step because an earlier setFrame may have detached the view.
  for (auto it = path.rbegin(); it != path.rend(); ++it) {
    View& placed = **it;
    View* superview = placed.superview();
    Rect frame;
    if (superview && frameOf(placed, *superview, &frame) && frame != placed.frame()) {
      placed.setFrame(frame);
    }
  }
}

namespace {

// Lays out a view when it asks for it or has not been laid out in this pass, and then its
// subviews, which thus see their superview's result.
void layoutWalkSubtree(View& view, std::uint64_t pass) {
  if (view.needsLayout() || view.layoutPass() != pass) {
    // Marked before layout() runs, so that a request made inside layout() comes after the mark.
    view.markLaidOut(pass);
    view.layout();
  }
  for (const auto& subview : std::vector<std::shared_ptr<View>>(view.subviews())) {
    layoutWalkSubtree(*subview, pass);
  }
}

}  // namespace

// Solves the whole tree from the layout root even when only a subtree is asked for, since
// constraints reach across it, but lays out only the given view and what is below it.
void LayoutEngine::layoutSubtree(View& view) {
  PLATFORM_DCHECK_ON_MAIN_THREAD();
  // Keeps the tree alive while callbacks (layout, updateConstraints) run.
  View* root = view.layoutRoot();
  std::shared_ptr<Window> window = root->window();
  auto keepAlive = root->shared_from_this();
  // Must come before the sync, as views may add or change constraints here that the solver has to
  // see.
  root->updateConstraintsForSubtreeIfNeeded();
  // A root that is not the window's content view must not resize the window, so the window is
  // dropped from here on.
  if (window && window->contentView().get() != root) window = nullptr;
  // A content view, or a root that is itself placed by constraints, may be pushed to another size
  // by its content; any other root keeps the size it was given.
  RootSizing sizing = window || !root->translatesAutoresizingMaskIntoConstraints()
                          ? RootSizing::StayPut
                          : RootSizing::Fixed;
  LayoutEngine& engine = root->ensureLayoutEngine();
  if (!engine.synced_ || engine.syncedGeneration_ != layoutGeneration() ||
      engine.sizing_ != sizing || engine.rootSerial_ != root->layoutItemSerial()) {
    engine.sync(*root, sizing);
    engine.synced_ = true;
    // Frames set below are results and do not count as changes; what a
    // layout() override changes in constraints does.
    engine.syncedGeneration_ = layoutGeneration();
    // Advanced only after a sync. If nothing changed since, the walk below runs layout() just for
    // views that ask for it or missed this pass.
    ++engine.pass_;
  }
  {
    ApplyingLayoutScope applying;
    const ItemEntry& rootEntry = engine.items_.at(root);
    Size solved{std::max(0.0, engine.valueOf(rootEntry.width)),
                std::max(0.0, engine.valueOf(rootEntry.height))};
    if (solved != root->frame().size) {
      if (window) {
        // The window keeps its top left and takes its content's size; what
        // lies around the content (title bar, toolbar) keeps its size.
        const Rect frame = window->frame();
        const Rect content = window->contentRectForFrameRect(frame);
        const Size around{frame.size.width - content.size.width,
                          frame.size.height - content.size.height};
        const Size size{solved.width + around.width, solved.height + around.height};
        // For a window at y 100 and 300 high with 28 around the content, a solved height of 372
        // gives 400 in all; the top edge stays at 400, so y becomes 0.
        window->setFrame(Rect{{frame.origin.x, maxY(frame) - size.height}, size});
      } else {
        root->setFrameSize(solved);
      }
    }
    // Comes after the root has its size, since frames are computed from the bounds of the views
    // above.
    if (&view != root) engine.placeAncestryOf(view, *root);
    layoutWalkSubtree(view, engine.pass_);
  }
}

// Finds the smallest size a view's own subtree allows, without setting frames. The view is the
// root here even inside a larger tree, so constraints installed on its superviews take no part.
Size LayoutEngine::fittingSize(View& view) {
  PLATFORM_DCHECK_ON_MAIN_THREAD();
  auto keepAlive = view.shared_from_this();
  view.updateConstraintsForSubtreeIfNeeded();
  // A row asks again after each change of its content: its engine solves
  // what changed since, and nothing when nothing did.
  LayoutEngine& engine = view.ensureFittingEngine();
  if (!engine.synced_ || engine.syncedGeneration_ != layoutGeneration() ||
      engine.rootSerial_ != view.layoutItemSerial()) {
    engine.sync(view, RootSizing::Fitting);
    engine.synced_ = true;
    engine.syncedGeneration_ = layoutGeneration();
  }
  const ItemEntry& entry = engine.items_.at(&view);
  return Size{std::max(0.0, engine.valueOf(entry.width)),
              std::max(0.0, engine.valueOf(entry.height))};
}

}  // namespace platform
