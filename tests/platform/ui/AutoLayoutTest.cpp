/*
 * Builds small view trees, runs layout passes over them and compares the resulting frames with
 * sums worked out by hand. A typical test takes a root of fixed size, adds children that have
 * opted out of mask translation, installs constraints from visual format strings or anchors, and
 * calls layoutSubtreeIfNeeded, since the solved positions reach the frames in that pass. Children
 * must join their superview before a format using "|" is parsed, because "|" stands for that
 * superview. Conflicts between required constraints show up as log lines and in a shared list,
 * which a test can drain or keep empty by announcing the conflict first.
 */
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "UITestSupport.h"
#include "platform/graphics/Font.h"
#include "platform/graphics/StringDrawing.h"
#include "platform/runtime/NotificationCenter.h"
#include "platform/testing/LayoutConflictWatch.h"
#include "platform/testing/LogCapture.h"
#include "platform/testing/RunLoopPump.h"
#include "platform/ui/AnimatorDriver.h"
#include "platform/ui/AutoresizingMask.h"
#include "platform/ui/ClipView.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/LayoutEngine.h"
#include "platform/ui/LayoutGuide.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

namespace platform::testing {
namespace {

// A one-line label: its intrinsic size is its text measured in the system font.
class LayoutTestLabel : public View {
 public:
  explicit LayoutTestLabel(std::string text) : text_(std::move(text)) {
    // With translation left on, the label's empty frame would itself become constraints and
    // compete with the size its text asks for.
    setTranslatesAutoresizingMaskIntoConstraints(false);
  }
  // Measured afresh on each call, so tests can compare a laid-out frame with the value for the
  // current text instead of fixing font-dependent numbers.
  Size intrinsicContentSize() const override {
    Value attributes{Dictionary{}};
    attributes.set(kFontAttributeName, Value(Font::systemFontOfSize(13)));
    return StringDrawing::sizeWithAttributes(text_, attributes);
  }
  void setText(std::string text) {
    text_ = std::move(text);
    // The solver works from the size it was last told, so the invalidation is what makes the next
    // pass measure again. Without it a new text would keep the old width.
    invalidateIntrinsicContentSize();
  }

 private:
  std::string text_;
};

// Counts its layout and constraint updates, in the order they happen.
class LayoutTestRecordingView : public View {
 public:
  // The journal is borrowed, not owned, and several views share one so that their calls interleave
  // in a single list. It must outlive the views, which is why the test declares it before them.
  explicit LayoutTestRecordingView(std::vector<std::string>* journal, std::string name)
      : journal_(journal), name_(std::move(name)) {}
  void layout() override {
    // The entry is written before the base class runs, so a parent's line comes ahead of anything
    // its base call might set off in its children.
    journal_->push_back("layout " + name_);
    View::layout();
  }
  void updateConstraints() override {
    journal_->push_back("updateConstraints " + name_);
    View::updateConstraints();
  }

 private:
  std::vector<std::string>* journal_;
  std::string name_;
};

// A view without a frame of its own: position and size have to come from constraints, since its
// frame is not turned into any.
std::shared_ptr<View> autoLayoutView() {
  auto view = std::make_shared<View>();
  view->setTranslatesAutoresizingMaskIntoConstraints(false);
  return view;
}

// Mask translation stays on here, so the frame given becomes the fixed origin and size that the
// children are solved against. Constraints on children therefore cannot stretch the root; they
// have to fit into it.
std::shared_ptr<View> rootView(double width, double height, bool flipped = false) {
  auto root = std::make_shared<View>(makeRect(0, 0, width, height));
  root->setFlipped(flipped);
  return root;
}

// Installs the constraints on the container directly instead of searching for the common ancestor,
// so the container has to be the superview of the named views or a view further up. The views must
// already be in the tree, or "|" has nothing to refer to and parsing fails.
void addFormats(View& container, const std::vector<std::string>& formats,
                const std::map<std::string, std::shared_ptr<View>>& views,
                const std::map<std::string, double>& metrics = {}) {
  for (const auto& format : formats) {
    std::string error;
    auto constraints =
        LayoutConstraint::constraintsWithVisualFormat(format, metrics, views, &error);
    // A fatal assertion leaves only this helper. The calling test is marked as failed but carries
    // on, without the constraints of this format and of those after it.
    ASSERT_TRUE(error.empty()) << error;
    container.addConstraints(constraints);
  }
}

class AutoLayoutTest : public UITest {};

// One row of the table: formats over two views named a and b, the metrics they use, and the frames
// expected in root coordinates. In the first row a starts at 10 and is 100 wide, the standard gap
// between siblings is 8, so b starts at 118 and, ending at 390 of 400, is 272 wide. Its y is 300 −
// 20 − 40 = 240.
struct VisualFormatCase {
  const char* name;
  Size root;
  bool flipped;
  std::vector<std::string> formats;
  std::map<std::string, double> metrics;
  Rect a, b;
};

class VisualFormatLayoutTest : public UITest,
                               public ::testing::WithParamInterface<VisualFormatCase> {};

// Two rows make an optional size lose to required edges. In a root 250 wide, margins of at least
// 30 on both sides leave 190, so the width of 200 at priority 750 shrinks to 190. With m = 5, the
// width of 100 at priority 300 gives way to both pinned edges and becomes 400 − 5 = 395.
TEST_P(VisualFormatLayoutTest, FramesAreThoseWorkedOutByHand) {
  const VisualFormatCase& c = GetParam();
  auto root = rootView(c.root.width, c.root.height, c.flipped);
  auto a = autoLayoutView(), b = autoLayoutView();
  // Both views join the root before the formats are parsed, as a format with "|" needs the
  // superview to exist.
  root->addSubview(a);
  root->addSubview(b);
  addFormats(*root, c.formats, {{"a", a}, {"b", b}}, c.metrics);
  root->layoutSubtreeIfNeeded();
  EXPECT_EQ(a->frame(), c.a);
  EXPECT_EQ(b->frame(), c.b);
}

// Unflipped roots: y = root height − top − height.
const VisualFormatCase kVisualFormatCases[] = {
    {"FixedSpacesAndSizes",
     {400, 300},
     false,
     {"H:|-10-[a(100)]-[b]-10-|", "V:|-(20)-[a(40)]", "V:|-20-[b(==a)]"},
     {},
     makeRect(10, 240, 100, 40),
     makeRect(118, 240, 272, 40)},
    {"StandardSpacing",
     {400, 300},
     false,
     {"H:|-[a(50)]-[b(50)]", "V:|-[a(30)]-[b(30)]"},
     {},
     makeRect(20, 250, 50, 30),
     makeRect(78, 212, 50, 30)},
    {"FlippedRootCountsFromTheTop",
     {400, 300},
     true,
     {"H:|[a(60)][b(40)]", "V:|-10-[a(20)]-(5)-[b(25)]"},
     {},
     makeRect(0, 10, 60, 20),
     makeRect(60, 35, 40, 25)},
    {"OptionalSizeGivesWayToRequiredMargins",
     {250, 100},
     false,
     {"H:|-(>=30)-[a(200@750)]-(>=30)-|", "V:|[a(10)][b(10)]", "H:[b(==a)]|"},
     {},
     makeRect(30, 90, 190, 10),
     makeRect(60, 80, 190, 10)},
    {"MetricsAndMetricPriorities",
     {400, 300},
     false,
     {"H:|-(m)-[a(w@p)]|", "V:|-(m)-[a(>=h,<=h2)]-(>=0)-[b(h)]-(m)-|", "H:|[b]|"},
     {{"m", 5}, {"w", 100}, {"p", 300}, {"h", 20}, {"h2", 20}},
     makeRect(5, 275, 395, 20),
     makeRect(0, 5, 400, 20)},
};

// The row's name becomes the test's name, so names must be unique and made of characters gtest
// accepts in a test name.
INSTANTIATE_TEST_SUITE_P(Formats, VisualFormatLayoutTest, ::testing::ValuesIn(kVisualFormatCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(AutoLayoutTest, VisualFormatErrorsAnswerNothingAndSayWhere) {
  auto root = rootView(100, 100);
  auto a = autoLayoutView();
  root->addSubview(a);
  // Has no superview on purpose, so "|" in the format that names it cannot be resolved.
  auto orphan = autoLayoutView();
  struct Bad {
    const char* format;
    std::map<std::string, std::shared_ptr<View>> views;
    const char* says;
  };
  // Each row breaks one rule: an unknown view, an unknown metric, a connection that leads nowhere,
  // a bracket left open, a priority out of range, "|" without a superview, and an empty format.
  // The expected text is only a part of the message, enough to tell which rule was hit.
  const Bad bad[] = {
      {"H:|-[x]-|", {{"a", a}}, "\"x\" is not a key in the views"},
      {"H:|-(gap)-[a]", {{"a", a}}, "\"gap\" is not a key in the metrics"},
      {"H:|-[a]-", {{"a", a}}, "expected a view"},
      {"H:[a(>=10]", {{"a", a}}, "expected \",\" or \")\""},
      {"H:[a(10@2000)]", {{"a", a}}, "between 1 and 1000"},
      {"H:|[o]|", {{"o", orphan}}, "superview"},
      {"", {{"a", a}}, "expected a view"},
  };
  for (const Bad& b : bad) {
    // A fresh capture for each row, so the log line of one bad format cannot satisfy the check for
    // the next.
    LogCapture log;
    std::string error;
    // A failed parse yields an empty list, not the constraints read up to the error. A caller that
    // ignores the error therefore installs nothing, never half a format.
    EXPECT_TRUE(
        LayoutConstraint::constraintsWithVisualFormat(b.format, {}, b.views, &error).empty())
        << b.format;
    EXPECT_THAT(error, ::testing::HasSubstr(b.says)) << b.format;
    EXPECT_TRUE(log.contains("Unable to parse constraint format")) << b.format;
  }
}

TEST_F(AutoLayoutTest, InvalidPairingsAreRefusedWithALogLine) {
  auto a = autoLayoutView(), b = autoLayoutView();
  using A = LayoutAttribute;
  struct Pairing {
    A first;
    std::shared_ptr<View> second;
    A secondAttribute;
    double multiplier;
  };
  // Refused in turn: a horizontal position against a vertical one, a size against a position, a
  // position with no second item, leading mixed with left, a multiplier of zero, and a second
  // attribute named without a second item.
  const Pairing refused[] = {
      {A::Left, b, A::Top, 1},
      {A::Width, b, A::Left, 1},
      {A::Left, nullptr, A::NotAnAttribute, 1},
      {A::Leading, b, A::Left, 1},
      {A::Left, b, A::Right, 0},
      {A::Width, nullptr, A::Width, 1},
  };
  for (const Pairing& p : refused) {
    LogCapture log;
    // Refusal is a null result with a log line and not an exception, so code that builds
    // constraints this way has to check the pointer before using it.
    EXPECT_EQ(LayoutConstraint::constraintWithItem(a, p.first, LayoutRelation::Equal, p.second,
                                                   p.secondAttribute, p.multiplier, 10),
              nullptr);
    EXPECT_TRUE(log.contains("cannot make"));
  }
  // Width against height (an aspect ratio) and a dimension against a constant are fine.
  EXPECT_NE(a->widthAnchor().constraintEqualToAnchor(b->heightAnchor(), 2, 0), nullptr);
  EXPECT_NE(a->heightAnchor().constraintEqualToConstant(10), nullptr);
}

// The two guides act as invisible springs. They fill what the view leaves of the row and must be
// equally wide, so (300 − 100) / 2 = 100 each and the view starts at 100. Vertically the centre is
// at 50, so a height of 20 puts y at 40. The guides hang from the top of an unflipped root, hence
// y = 100 − 5 = 95.
TEST_F(AutoLayoutTest, AnchorsAndGuidesCentreAViewBetweenEqualSpacers) {
  auto root = rootView(300, 100);
  auto view = autoLayoutView();
  root->addSubview(view);
  auto left = std::make_shared<LayoutGuide>(), right = std::make_shared<LayoutGuide>();
  root->addLayoutGuide(left);
  root->addLayoutGuide(right);
  LayoutConstraint::activateConstraints({
      left->leadingAnchor().constraintEqualToAnchor(root->leadingAnchor()),
      view->leadingAnchor().constraintEqualToAnchor(left->trailingAnchor()),
      right->leadingAnchor().constraintEqualToAnchor(view->trailingAnchor()),
      right->trailingAnchor().constraintEqualToAnchor(root->trailingAnchor()),
      left->widthAnchor().constraintEqualToAnchor(right->widthAnchor()),
      view->widthAnchor().constraintEqualToConstant(100),
      view->heightAnchor().constraintEqualToConstant(20),
      view->centerYAnchor().constraintEqualToAnchor(root->centerYAnchor()),
      left->topAnchor().constraintEqualToAnchor(root->topAnchor()),
      left->heightAnchor().constraintEqualToConstant(5),
      right->topAnchor().constraintEqualToAnchor(left->topAnchor()),
      right->heightAnchor().constraintEqualToAnchor(left->heightAnchor()),
  });
  // Each constraint went to the nearest common ancestor of its items: the
  // view's own size to the view, the rest (guides belong to the root) to the root.
  EXPECT_EQ(root->constraints().size(), 10u);
  // Only the constant width and height name the view alone. Its centerY constraint also names the
  // root, so it is counted among the root's ten.
  EXPECT_EQ(view->constraints().size(), 2u);
  root->layoutSubtreeIfNeeded();
  EXPECT_EQ(view->frame(), makeRect(100, 40, 100, 20));
  EXPECT_EQ(left->frame(), makeRect(0, 95, 100, 5));
  EXPECT_EQ(right->frame(), makeRect(200, 95, 100, 5));
}

// Activation picks the view that holds the constraint: the leaf itself when no other item is
// involved, the root when the leaf is tied to it two levels up, and none for a view outside the
// tree.
TEST_F(AutoLayoutTest, ActivationNeedsACommonAncestor) {
  auto root = rootView(100, 100);
  auto inner = autoLayoutView(), leaf = autoLayoutView(), stranger = autoLayoutView();
  root->addSubview(inner);
  inner->addSubview(leaf);
  auto own = leaf->widthAnchor().constraintEqualToConstant(10);
  own->setActive(true);
  EXPECT_EQ(own->installedView(), leaf.get());
  auto across = leaf->leftAnchor().constraintEqualToAnchor(root->leftAnchor());
  across->setActive(true);
  EXPECT_EQ(across->installedView(), root.get());
  LogCapture log;
  auto apart = leaf->leftAnchor().constraintEqualToAnchor(stranger->leftAnchor());
  apart->setActive(true);
  // Failed activation leaves the constraint inactive, so callers can find out by asking isActive;
  // setActive itself gives no result here.
  EXPECT_FALSE(apart->isActive());
  EXPECT_TRUE(log.contains("no common ancestor"));
  across->setActive(false);
  // Also shows that the refused constraint left nothing behind on the root.
  EXPECT_TRUE(root->constraints().empty());
}

// What counts is where a constraint is installed and whom it names. The one from inner to the root
// sits on the root and reaches into the leaving box, so it is deactivated. The one for other sits
// on the root too, but names nothing in the box, and stays.
TEST_F(AutoLayoutTest, LeavingTheTreeTakesTheConstraintsThatNameTheSubtree) {
  auto root = rootView(100, 100);
  auto box = autoLayoutView(), inner = autoLayoutView(), other = autoLayoutView();
  root->addSubview(box);
  root->addSubview(other);
  box->addSubview(inner);
  auto toInner = inner->leftAnchor().constraintEqualToAnchor(root->leftAnchor(), 5);
  auto toOther = other->leftAnchor().constraintEqualToAnchor(root->leftAnchor(), 7);
  auto withinBox = inner->widthAnchor().constraintEqualToAnchor(box->widthAnchor());
  LayoutConstraint::activateConstraints({toInner, toOther, withinBox});
  box->removeFromSuperview();
  EXPECT_FALSE(toInner->isActive());
  EXPECT_TRUE(toOther->isActive());
  EXPECT_TRUE(withinBox->isActive());  // installed inside the subtree: it travels along
}

// One row pits the label's resistance to being squeezed against a field that wants at least 40
// points at priority 500. The flag says whether the label is expected to win.
struct CompressionCase {
  const char* name;
  double rootWidth;
  LayoutPriority labelCompression;
  bool labelKeepsItsText;
};

class LabelCompressionTest : public UITest,
                             public ::testing::WithParamInterface<CompressionCase> {};

// The row leaves the root's width minus 48 for both views. At 300 that is 252: the label hugs its
// text and the field takes the rest. At 100 it is 52: a label above 500 keeps its text and the
// field drops under its wish if it must, while a label at 400 is cut to 52 − 40 = 12.
TEST_P(LabelCompressionTest, HuggingAndCompressionDecideWhoGivesWay) {
  const CompressionCase& c = GetParam();
  auto root = rootView(c.rootWidth, 40);
  auto label = std::make_shared<LayoutTestLabel>("Name:");
  auto field = autoLayoutView();
  root->addSubview(label);
  root->addSubview(field);
  label->setContentCompressionResistancePriority(c.labelCompression,
                                                 LayoutConstraintOrientation::Horizontal);
  addFormats(*root, {"H:|-[label]-[field(>=40@500)]-|", "V:|[label]", "V:|[field]|"},
             {{"label", label}, {"field", field}});
  root->layoutSubtreeIfNeeded();
  double textWidth = label->intrinsicContentSize().width;
  // The outer margins of the format are 20 each and the gap between the siblings is 8.
  double room = c.rootWidth - 20 - 8 - 20;
  if (c.labelKeepsItsText) {
    EXPECT_DOUBLE_EQ(label->frame().size.width, textWidth);
    EXPECT_DOUBLE_EQ(field->frame().size.width, room - textWidth);
  } else {
    EXPECT_DOUBLE_EQ(field->frame().size.width, 40);
    EXPECT_DOUBLE_EQ(label->frame().size.width, room - 40);
  }
  // The label is as tall as its text; the field fills the height.
  EXPECT_DOUBLE_EQ(label->frame().size.height, label->intrinsicContentSize().height);
  EXPECT_EQ(field->frame().size.height, 40);
}

// Three rows share the narrow root of 100 and differ only in the label's priority, so the outcome
// depends on whether it lies above or below the field's 500.
const CompressionCase kCompressionCases[] = {
    {"RoomyRowHugsTheText", 300, kLayoutPriorityDefaultHigh, true},
    {"RequiredCompressionKeepsTheText", 100, kLayoutPriorityRequired, true},
    {"DefaultCompressionBeatsAFieldAt500", 100, kLayoutPriorityDefaultHigh, true},
    {"LowCompressionGivesWay", 100, 400, false},
};

INSTANTIATE_TEST_SUITE_P(Labels, LabelCompressionTest, ::testing::ValuesIn(kCompressionCases),
                         [](const auto& info) { return std::string(info.param.name); });

// No setNeedsLayout is called between the passes: changing the text has to be enough to make the
// second pass do work.
TEST_F(AutoLayoutTest, ANewTextResizesTheLabelAtTheNextPass) {
  auto root = rootView(300, 40);
  auto label = std::make_shared<LayoutTestLabel>("On");
  root->addSubview(label);
  addFormats(*root, {"H:|[label]", "V:|[label]"}, {{"label", label}});
  root->layoutSubtreeIfNeeded();
  double shortWidth = label->frame().size.width;
  label->setText("Switched off");
  root->layoutSubtreeIfNeeded();
  EXPECT_DOUBLE_EQ(label->frame().size.width, label->intrinsicContentSize().width);
  EXPECT_GT(label->frame().size.width, shortWidth);
}

// The box has no superview and no size, so the label's text pushes it open from inside. The
// margins add 5 + 5 = 10 to the width and 5 + 7 = 12 to the height.
TEST_F(AutoLayoutTest, FittingSizeIsTheSmallestTheSubtreeAllows) {
  auto box = autoLayoutView();
  auto label = std::make_shared<LayoutTestLabel>("Hello, world");
  box->addSubview(label);
  addFormats(*box, {"H:|-5-[label]-5-|", "V:|-(5)-[label]-(7)-|"}, {{"label", label}});
  Size text = label->intrinsicContentSize();
  EXPECT_EQ(box->fittingSize(), (Size{text.width + 10, text.height + 12}));
  EXPECT_EQ(box->frame().size, (Size{}));  // measuring lays nothing out
}

// The window's size is a wish that required constraints of its content can override. The child
// needs 300 and the margins 20, so a window asked to be 200 wide becomes 320.
TEST_F(AutoLayoutTest, WindowKeepsItsSizeUnlessItsContentNeedsAnother) {
  auto window = Window::make(makeRect(100, 100, 200, 150));
  auto content = window->contentView();
  auto child = autoLayoutView();
  content->addSubview(child);
  auto minimum = child->widthAnchor().constraintGreaterThanOrEqualToConstant(300);
  minimum->setActive(true);
  addFormats(*content, {"H:|-10-[child]-10-|", "V:|-10-[child(50)]"}, {{"child", child}});
  window->layoutIfNeeded();
  // Wider for the required minimum; the height stays put; the top left stays.
  EXPECT_EQ(window->frame(), makeRect(100, 100, 320, 150));
  EXPECT_EQ(child->frame(), makeRect(10, 90, 300, 50));
  // A resize moves the content's size, an edit that the solver follows.
  for (double width : {500.0, 700.0, 330.0, 100.0, 420.0}) {
    window->setFrame(makeRect(100, 100, width, 150));
    window->layoutIfNeeded();
    EXPECT_EQ(window->frame().size.width, std::max(width, 320.0));
    EXPECT_EQ(child->frame().size.width, std::max(width, 320.0) - 20);
  }
  // A required height makes the window shorter, keeping its top edge.
  auto tall = child->bottomAnchor().constraintEqualToAnchor(content->bottomAnchor(), -10);
  tall->setActive(true);
  window->layoutIfNeeded();
  EXPECT_EQ(window->frame(), makeRect(100, 180, 420, 70));
}

TEST_F(AutoLayoutTest, ConflictingRequiredConstraintsAreLoggedAndTheNewestIsBroken) {
  auto root = rootView(200, 200);
  auto view = autoLayoutView();
  root->addSubview(view);
  addFormats(*root, {"H:|[view]", "V:|[view(10)]"}, {{"view", view}});
  auto fifty = view->widthAnchor().constraintEqualToConstant(50);
  fifty->setActive(true);
  // This pass settles the width of 50 before its rival exists, so it is clear which of the two is
  // the newer.
  root->layoutSubtreeIfNeeded();
  auto eighty = view->widthAnchor().constraintEqualToConstant(80);
  // The identifier appears in the log line next to the address, which lets the test tell which
  // constraint was broken.
  eighty->setIdentifier("eighty");
  eighty->setActive(true);
  // Has to be alive while the conflicting pass runs; otherwise the conflict is noted as unexpected
  // and the test is failed for it.
  ExpectLayoutConflicts expected;
  LogCapture log;
  root->layoutSubtreeIfNeeded();
  EXPECT_EQ(view->frame().size.width, 50);
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_THAT(log.lines()[0], ::testing::HasSubstr("Unable to simultaneously satisfy constraints"));
  EXPECT_THAT(log.lines()[0],
              ::testing::HasSubstr("breaking constraint <LayoutConstraint: " +
                                   fmt::format("{}", static_cast<const void*>(eighty.get())) +
                                   " 'eighty'"));
  // The line lists the constraints in conflict, so the one that was kept has to be named as well
  // as the broken one.
  EXPECT_THAT(log.lines()[0], ::testing::HasSubstr(fifty->description()));
  // Further passes do not log it again; once the culprit goes, it holds.
  log.clear();
  // Forces a real pass. Without it the tree would count as laid out, and the silent log would
  // prove nothing.
  view->setNeedsLayout(true);
  root->layoutSubtreeIfNeeded();
  EXPECT_TRUE(log.lines().empty());
  fifty->setActive(false);
  root->layoutSubtreeIfNeeded();
  // A broken constraint stays active and is only left out of the solution, so it takes hold
  // without being activated again.
  EXPECT_EQ(view->frame().size.width, 80);
}

// A conflict the test did not expect is noted for the test main, which
// fails the test with it; captured or not, the log line is seen.
TEST_F(AutoLayoutTest, AnUnexpectedConflictIsNotedForTheTestToFail) {
  auto conflict = [] {
    auto root = rootView(200, 200);
    auto view = autoLayoutView();
    root->addSubview(view);
    // The test keeps no pointer to either constraint; once active they live on through the view
    // that holds them.
    view->widthAnchor().constraintEqualToConstant(50)->setActive(true);
    view->widthAnchor().constraintEqualToConstant(80)->setActive(true);
    root->layoutSubtreeIfNeeded();
  };
  conflict();
  {
    LogCapture log;
    conflict();
  }
  // Taking the list also empties it, which keeps the two deliberate conflicts from failing this
  // very test. The first was logged openly and the second under a capture, so two entries show
  // that capturing hides nothing.
  const std::vector<std::string> noted = takeUnexpectedLayoutConflicts();
  ASSERT_EQ(noted.size(), 2u);
  EXPECT_THAT(noted[0], ::testing::HasSubstr("Unable to simultaneously satisfy constraints"));
  {
    // Announced conflicts are left out of the list, so it stays empty after this third round.
    ExpectLayoutConflicts expected;
    conflict();
  }
  EXPECT_TRUE(takeUnexpectedLayoutConflicts().empty());
}

// The fixed view keeps mask translation on, so its frame acts as constraints that the follower can
// be tied to. The follower starts at 10 + 50 + 5 = 65, and after the window has grown at 10 + 150
// + 5 = 165.
TEST_F(AutoLayoutTest, FramesSetByCodeTranslateIntoConstraintsThatOthersFollow) {
  auto window = Window::make(makeRect(0, 0, 200, 100));
  auto content = window->contentView();
  auto fixed = std::make_shared<View>(makeRect(10, 10, 50, 20));
  fixed->setAutoresizingMask(kViewWidthSizable | kViewMinYMargin);
  auto follower = autoLayoutView();
  content->addSubview(fixed);
  content->addSubview(follower);
  LayoutConstraint::activateConstraints({
      follower->leadingAnchor().constraintEqualToAnchor(fixed->trailingAnchor(), 5),
      follower->topAnchor().constraintEqualToAnchor(fixed->topAnchor()),
      follower->widthAnchor().constraintEqualToConstant(30),
      follower->heightAnchor().constraintEqualToAnchor(fixed->heightAnchor()),
  });
  window->layoutIfNeeded();
  EXPECT_EQ(fixed->frame(), makeRect(10, 10, 50, 20));
  EXPECT_EQ(follower->frame(), makeRect(65, 10, 30, 20));
  // The window grows by 100 × 60: the width takes the first, the bottom margin the second.
  window->setFrame(makeRect(0, 0, 300, 160));
  window->layoutIfNeeded();
  EXPECT_EQ(fixed->frame(), makeRect(10, 70, 150, 20));
  EXPECT_EQ(follower->frame(), makeRect(165, 70, 30, 20));
  // A frame set by code holds.
  fixed->setFrame(makeRect(0, 0, 40, 40));
  window->layoutIfNeeded();
  EXPECT_EQ(follower->frame(), makeRect(45, 0, 30, 40));
}

struct SpringsCase {
  const char* name;
  unsigned mask;
  Rect after;  // of a 50 × 20 view at (10, 10) in a 200 × 100 superview grown to 300 × 160
};

class SpringsAndStrutsTest : public UITest, public ::testing::WithParamInterface<SpringsCase> {};

// No layout pass is run here: setFrameSize alone has to move the subview according to its mask.
TEST_P(SpringsAndStrutsTest, ResizingTheSuperviewSharesTheChangeAmongFlexibleParts) {
  auto root = rootView(200, 100);
  auto view = std::make_shared<View>(makeRect(10, 10, 50, 20));
  view->setAutoresizingMask(GetParam().mask);
  root->addSubview(view);
  root->setFrameSize({300, 160});
  EXPECT_EQ(view->frame(), GetParam().after);
}

// The superview grows by 100 across and 60 up. With one flexible part per axis, that part takes
// the whole change, as in 50 + 100 = 150. When all parts flex they share it in proportion to their
// sizes, so x values scale by 300/200 = 1.5 and y values by 160/100 = 1.6, giving (15, 16, 75,
// 32).
const SpringsCase kSpringsCases[] = {
    {"None", kViewNotSizable, makeRect(10, 10, 50, 20)},
    {"WidthAndHeight", kViewWidthSizable | kViewHeightSizable, makeRect(10, 10, 150, 80)},
    {"PinnedRightAndTop", kViewMinXMargin | kViewMinYMargin, makeRect(110, 70, 50, 20)},
    // 10 and 140 share 100 points: the left margin gets 100 × 10/150.
    {"BothMargins", kViewMinXMargin | kViewMaxXMargin, makeRect(10 + 100.0 * 10 / 150, 10, 50, 20)},
    {"Everything", 63u, makeRect(15, 16, 75, 32)},
};

INSTANTIATE_TEST_SUITE_P(Masks, SpringsAndStrutsTest, ::testing::ValuesIn(kSpringsCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Takes every animated change and lets the test step it.
class SteppingAnimatorDriver {
 public:
  // Swaps itself in for the current driver and remembers that one. The lambda holds a pointer to
  // this object, so the destructor has to put the old driver back before the object is gone.
  SteppingAnimatorDriver() {
    previous_ = setAnimatorDriver([this](const AnimatedValueChange& change) {
      changes.push_back(change);
      // Answering true claims the change, so the constant is not set at once and moves only when
      // the test calls apply.
      return true;
    });
  }
  ~SteppingAnimatorDriver() { setAnimatorDriver(std::move(previous_)); }
  std::vector<AnimatedValueChange> changes;

 private:
  AnimatorDriver previous_;
};

TEST_F(AutoLayoutTest, AnimatedConstantsMoveThroughTheDriverAndYieldToDirectChanges) {
  auto root = rootView(300, 100);
  auto view = autoLayoutView();
  root->addSubview(view);
  addFormats(*root, {"H:[view(50)]", "V:|[view(10)]"}, {{"view", view}});
  auto position = view->leftAnchor().constraintEqualToAnchor(root->leftAnchor(), -50);
  position->setActive(true);
  root->layoutSubtreeIfNeeded();
  {
    SteppingAnimatorDriver driver;
    position->animator().setConstant(100);
    ASSERT_EQ(driver.changes.size(), 1u);
    // The reference points into the vector, so it is good only until the next animated change is
    // added. Later code goes through back() instead.
    const AnimatedValueChange& change = driver.changes[0];
    EXPECT_EQ(change.key, "constant");
    EXPECT_EQ(change.fromValue, -50);
    EXPECT_EQ(change.toValue, 100);
    EXPECT_EQ(change.target.lock(), position);
    EXPECT_EQ(position->constant(), -50);  // nothing moves before the first step
    // The root's left edge is at 0, so the view's x equals the constant after each step. The
    // values start from −50, with one step still outside the root.
    for (double step : {-20.0, 40.0, 100.0}) {
      change.apply(step);
      root->layoutSubtreeIfNeeded();
      EXPECT_EQ(view->frame().origin.x, step);
    }
    // A direct change ends the animation: a late step cannot undo it.
    position->animator().setConstant(0);
    position->setConstant(30);
    // The animation towards 0 was overtaken by the direct value 30, so applying its step must have
    // no effect, although the change object still exists.
    driver.changes.back().apply(0);
    root->layoutSubtreeIfNeeded();
    EXPECT_EQ(view->frame().origin.x, 30);
  }
  // Without a driver the constant is set at once.
  position->animator().setConstant(70);
  EXPECT_EQ(position->constant(), 70);
}

TEST_F(AutoLayoutTest, UpdateConstraintsRunsBottomUpBeforeLayoutTopDown) {
  std::vector<std::string> journal;
  auto root = std::make_shared<LayoutTestRecordingView>(&journal, "root");
  root->setFrame(makeRect(0, 0, 100, 100));
  auto child = std::make_shared<LayoutTestRecordingView>(&journal, "child");
  child->setTranslatesAutoresizingMaskIntoConstraints(false);
  root->addSubview(child);
  root->setNeedsUpdateConstraints(true);
  child->setNeedsUpdateConstraints(true);
  root->layoutSubtreeIfNeeded();
  // Constraints go bottom-up so that a parent sees what its children have settled, and only when
  // all are updated do frames go top-down, as a child's frame depends on its parent's.
  EXPECT_THAT(journal, ::testing::ElementsAre("updateConstraints child", "updateConstraints root",
                                              "layout root", "layout child"));
  journal.clear();
  root->layoutSubtreeIfNeeded();  // nothing changed
  EXPECT_TRUE(journal.empty());
  child->setNeedsLayout(true);
  root->layoutSubtreeIfNeeded();
  // Asks only that the child is laid out, leaving open whether its parent is visited again too.
  EXPECT_THAT(journal, ::testing::Contains("layout child"));
}

// Nobody calls for a layout here; draining the main queue runs the pass the window scheduled. The
// width is 200 − 12 − 12 = 176, and 200 − 30 − 12 = 158 once the left margin is 30.
TEST_F(AutoLayoutTest, AWindowLaysItselfOutOnTheMainQueueAfterAChange) {
  auto window = Window::make(makeRect(0, 0, 200, 100));
  auto view = autoLayoutView();
  window->contentView()->addSubview(view);
  addFormats(*window->contentView(), {"H:|-(12)-[view]-(12)-|", "V:|[view]|"}, {{"view", view}});
  drainMainQueue();
  EXPECT_EQ(view->frame(), makeRect(12, 0, 176, 100));
  // Relies on the constraints being kept in the order they were added: the first one is the left
  // margin of the horizontal format.
  window->contentView()->constraints().front()->setConstant(30);
  drainMainQueue();
  EXPECT_EQ(view->frame(), makeRect(30, 0, 158, 100));
}

TEST_F(AutoLayoutTest, TheEngineForgetsWhatLeftTheTree) {
  auto root = rootView(100, 100);
  root->layoutSubtreeIfNeeded();
  // Each round installs four constraints on the root and removes the view again. Any that stayed
  // in the solver would add up over the rounds and show in the final count.
  for (int round = 0; round < 20; ++round) {
    auto view = autoLayoutView();
    root->addSubview(view);
    addFormats(*root, {"H:|[view]|", "V:|[view]|"}, {{"view", view}});
    root->layoutSubtreeIfNeeded();
    EXPECT_EQ(view->frame(), makeRect(0, 0, 100, 100));
    view->removeFromSuperview();
  }
  root->layoutSubtreeIfNeeded();
  // Only the root's own constraints are left (origin and size).
  EXPECT_EQ(root->layoutEngine()->solverConstraintCountForTesting(), 4u);
}

// A view measured again answers for what it is now: a new text, a new
// constant, a subview gone and a constraint added since the last answer.
TEST_F(AutoLayoutTest, FittingSizeAskedAgainFollowsEachChangeSinceTheLastAnswer) {
  auto box = autoLayoutView();
  auto label = std::make_shared<LayoutTestLabel>("Hello");
  auto strut = autoLayoutView();
  box->addSubview(label);
  box->addSubview(strut);
  addFormats(*box, {"H:|-5-[label]-5-|", "H:|[strut(20)]", "V:|-(5)-[label]-(7)-[strut]|"},
             {{"label", label}, {"strut", strut}});
  auto height = strut->heightAnchor().constraintEqualToConstant(30);
  height->setActive(true);
  Size text = label->intrinsicContentSize();
  EXPECT_EQ(box->fittingSize(), (Size{text.width + 10, text.height + 42}));
  // Asked twice with nothing changed, so that an answer kept from the first call has to agree with
  // a fresh one.
  EXPECT_EQ(box->fittingSize(), (Size{text.width + 10, text.height + 42}));

  label->setText("Hello, world");
  text = label->intrinsicContentSize();
  EXPECT_EQ(box->fittingSize(), (Size{text.width + 10, text.height + 42}));
  height->setConstant(50);
  EXPECT_EQ(box->fittingSize(), (Size{text.width + 10, text.height + 62}));
  strut->removeFromSuperview();
  // The strut took the gap and the bottom edge with it when it left. The label needs a new tie to
  // the bottom, or nothing would link the box's height to it.
  addFormats(*box, {"V:[label]-(7)-|"}, {{"label", label}});
  EXPECT_EQ(box->fittingSize(), (Size{text.width + 10, text.height + 12}));
}

// A tree laid out on its own, then shown inside another and changed there,
// is laid out for what it is now once it stands alone again.
TEST_F(AutoLayoutTest, AViewAloneAgainIsLaidOutForWhatChangedInTheOtherTree) {
  auto row = rootView(200, 40, true);
  auto label = std::make_shared<LayoutTestLabel>("On");
  row->addSubview(label);
  auto leading = label->leftAnchor().constraintEqualToAnchor(row->leftAnchor(), 10);
  leading->setActive(true);
  addFormats(*row, {"V:|[label]"}, {{"label", label}});
  row->layoutSubtreeIfNeeded();
  EXPECT_EQ(label->frame().origin.x, 10);

  auto host = rootView(400, 400, true);
  host->addSubview(row);
  host->layoutSubtreeIfNeeded();
  label->setText("Switched off");
  // The old position goes before the new one comes, since left edges at both 10 and 16 would
  // conflict in the next pass.
  leading->setActive(false);
  label->leftAnchor().constraintEqualToAnchor(row->leftAnchor(), 16)->setActive(true);
  auto extra = std::make_shared<LayoutTestLabel>("More");
  row->addSubview(extra);
  auto gap = extra->leftAnchor().constraintEqualToAnchor(label->rightAnchor(), 2);
  gap->setActive(true);
  addFormats(*row, {"V:|[extra]"}, {{"extra", extra}});
  host->layoutSubtreeIfNeeded();
  // Changed after the host's last pass and just before the row leaves, so only the row's own pass
  // can pick it up. A layout remembered from the host would still show a gap of 2.
  gap->setConstant(4);
  row->removeFromSuperview();

  row->layoutSubtreeIfNeeded();
  const Size text = label->intrinsicContentSize();
  EXPECT_EQ(label->frame(), makeRect(16, 0, text.width, text.height));
  EXPECT_EQ(extra->frame().origin.x, 16 + text.width + 4);
  // The row keeps the size of its own frame; being inside the larger host did not leave it with
  // another.
  EXPECT_EQ(row->frame().size, (Size{200, 40}));
}

// Scrolling moves the clip view's bounds origin, not the document's frame. The edges the document
// is pinned to must therefore not follow the scrolled bounds, or a pass at offset 120 would shift
// the document by that much.
TEST(ClipViewLayoutTest, APinnedDocumentStaysPutWhileTheClipViewScrolls) {
  auto clip = std::make_shared<ClipView>(makeRect(0, 0, 100, 50));
  clip->setFlipped(true);
  auto document = std::make_shared<View>();
  document->setTranslatesAutoresizingMaskIntoConstraints(false);
  clip->setDocumentView(document);
  LayoutConstraint::activateConstraints(LayoutConstraint::constraintsWithVisualFormat(
      "H:|[document]|", {}, {{"document", document}}));
  LayoutConstraint::activateConstraints(LayoutConstraint::constraintsWithVisualFormat(
      "V:|[document(200)]", {}, {{"document", document}}));
  clip->layoutSubtreeIfNeeded();
  ASSERT_EQ(document->frame(), makeRect(0, 0, 100, 200));

  int posted = 0;
  auto token = NotificationCenter::defaultCenter().addObserver(
      kViewBoundsDidChangeNotification, clip.get(), [&](const Notification&) { ++posted; });
  clip->scrollToPoint({0, 80});
  EXPECT_EQ(posted, 0);  // off by default
  clip->setPostsBoundsChangedNotifications(true);
  clip->scrollToPoint({0, 120});
  // The same point again changes nothing, so only one notification is expected for the two calls.
  clip->scrollToPoint({0, 120});
  EXPECT_EQ(posted, 1);
  NotificationCenter::defaultCenter().removeObserver(token);

  // A pass after scrolling keeps the document where it was, so it can
  // scroll back.
  clip->setNeedsLayout(true);
  clip->layoutSubtreeIfNeeded();
  EXPECT_EQ(document->frame(), makeRect(0, 0, 100, 200));
  clip->scrollToPoint({0, 0});
  EXPECT_EQ(clip->bounds().origin.y, 0);
}

// A scroll view placed by constraints, first laid out with no room: once its
// superview grows, its clip view, and the document pinned to the clip view's
// sides, grow with it in the next pass (they kept their first, empty widths).
TEST_F(AutoLayoutTest, AScrollViewsClipViewFollowsTheScrollViewsLaidOutSize) {
  // Starts with no room at all, the state in which a view could get stuck at an empty width.
  auto root = rootView(0, 0);
  auto scroll = std::make_shared<ScrollView>();
  scroll->setTranslatesAutoresizingMaskIntoConstraints(false);
  root->addSubview(scroll);
  addFormats(*root, {"H:|[scroll]|", "V:|[scroll]|"}, {{"scroll", scroll}});
  auto document = autoLayoutView();
  scroll->setDocumentView(document);
  LayoutConstraint::activateConstraints(LayoutConstraint::constraintsWithVisualFormat(
      "H:|[document]|", {}, {{"document", document}}));
  LayoutConstraint::activateConstraints(LayoutConstraint::constraintsWithVisualFormat(
      "V:|[document(30)]", {}, {{"document", document}}));
  root->layoutSubtreeIfNeeded();
  ASSERT_EQ(scroll->contentView()->frame().size.width, 0);

  // The sizes grow and shrink on each axis in turn, and the document keeps its own height of 30
  // while its width follows the scroll view's.
  for (const Size size : {Size{120, 80}, Size{200, 60}, Size{90, 40}}) {
    root->setFrameSize(size);
    root->layoutSubtreeIfNeeded();
    EXPECT_EQ(scroll->frame().size, size);
    EXPECT_EQ(scroll->contentView()->frame(), makeRect(0, 0, size.width, size.height));
    EXPECT_EQ(document->frame().size, (Size{size.width, 30}));
  }
}

// A pass started inside a scroll view (a list in it laying itself out) after
// the scroll view's constraints changed: the scroll view takes its new size
// first, so its clip view is placed in it, not against its old height, and a
// later pass does not keep a misplaced clip view either.
TEST_F(AutoLayoutTest, APassStartedInsideAScrollViewPlacesTheScrollViewFirst) {
  auto root = rootView(120, 100);
  auto scroll = std::make_shared<ScrollView>();
  scroll->setTranslatesAutoresizingMaskIntoConstraints(false);
  root->addSubview(scroll);
  addFormats(*root, {"H:|[scroll]|", "V:|[scroll]"}, {{"scroll", scroll}});
  // Kept apart from the format strings so that the test can change its constant later. The format
  // pins only the top, so a new height moves the bottom edge.
  auto height =
      LayoutConstraint::constraintWithItem(scroll, LayoutAttribute::Height, LayoutRelation::Equal,
                                           nullptr, LayoutAttribute::NotAnAttribute, 1, 100);
  root->addConstraint(height);
  auto document = autoLayoutView();
  scroll->setDocumentView(document);
  addFormats(*root, {"H:|[document]|", "V:|[document(30)]"}, {{"document", document}});
  root->layoutSubtreeIfNeeded();
  ASSERT_EQ(scroll->contentView()->frame(), makeRect(0, 0, 120, 100));

  for (const double h : {60.0, 90.0, 40.0}) {
    height->setConstant(h);
    // The pass starts at the clip view, below the view whose constraint changed, so the engine has
    // to look further up first. With a height of 60 the scroll view, hung from the top, gets y =
    // 100 − 60 = 40.
    scroll->contentView()->layoutSubtreeIfNeeded();
    EXPECT_EQ(scroll->frame(), makeRect(0, 100 - h, 120, h));
    EXPECT_EQ(scroll->contentView()->frame(), makeRect(0, 0, 120, h)) << "height " << h;
    // Marks the whole tree for another pass, which has to arrive at the same clip frame and not
    // preserve one left over from the inner pass.
    root->setNeedsLayout(true);
    root->layoutSubtreeIfNeeded();
    EXPECT_EQ(scroll->contentView()->frame(), makeRect(0, 0, 120, h)) << "height " << h;
  }
}

TEST(ViewOrderTest, SortingSubviewsIsStableAndKeepsConstraints) {
  auto parent = std::make_shared<View>(makeRect(0, 0, 100, 100));
  std::vector<std::shared_ptr<View>> views;
  for (int i = 0; i < 4; ++i) {
    views.push_back(std::make_shared<View>(makeRect(0, 0, 10, 10)));
    // Odd indices get "a" and even ones "b", so each key occurs twice and the order within a pair
    // shows whether the sort is stable: 1, 3, then 0, 2.
    views.back()->setIdentifier(i % 2 ? "a" : "b");
    parent->addSubview(views.back());
  }
  auto constraint =
      LayoutConstraint::constraintWithItem(views[0], LayoutAttribute::Width, LayoutRelation::Equal,
                                           views[1], LayoutAttribute::Width, 1, 0);
  constraint->setActive(true);
  parent->sortSubviews(
      [](const View& a, const View& b) { return a.identifier() < b.identifier(); });
  EXPECT_EQ(parent->subviews(),
            (std::vector<std::shared_ptr<View>>{views[1], views[3], views[0], views[2]}));
  // Reordering must not go through removing and adding the views again, as leaving the tree would
  // deactivate a constraint between two siblings.
  EXPECT_TRUE(constraint->isActive());
}

}  // namespace
}  // namespace platform::testing
