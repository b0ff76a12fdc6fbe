// The search field: typing sends the action of a continuous field at every
// change, the cancel button shows only with text and sends its own action
// (or empties the field without one), and the text keeps clear of the
// magnifier and the cancel button.
#include "platform/ui/SearchField.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/core/ClassBuilder.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/testing/DrawingTestSupport.h"
#include "platform/testing/EventDriver.h"
#include "platform/ui/Window.h"

namespace platform::testing {
namespace {

// Notes the field's text at each of its actions.
class SearchTarget : public Object {
 public:
  SearchTarget() {
    // A static local, so the class is built and committed once, by the first target made. The
    // method names given here are the strings that the tests pass to setAction.
    static const auto cls =
        ClassBuilder<SearchTarget>("SearchTarget", Class::root())
            .method("changed", "v@:@",
                    [](SearchTarget& self, const std::vector<Value>& arguments) {
                      // The first argument is the sender, which lets the target note the text as
                      // it stood when the action was sent.
                      auto field = arguments.at(0).asObject<SearchField>();
                      self.calls.push_back("changed:" + field->stringValue());
                      return Value();
                    })
            .method("cancelled", "v@:@",
                    [](SearchTarget& self, const std::vector<Value>&) {
                      self.calls.push_back("cancelled");
                      return Value();
                    })
            .commit();
    (void)cls;
  }
  // The same name the class was registered under in the constructor.
  std::string className() const override { return "SearchTarget"; }
  std::vector<std::string> calls;
};

struct SearchFixture {
  // Puts a field with a target and an action into a key window. The cancel button gets no action
  // here, so by default a test sees the field empty itself.
  SearchFixture() {
    window = Window::make(makeRect(100, 100, 300, 60));
    field = std::make_shared<SearchField>(makeRect(20, 20, 200, 22));
    window->contentView()->addSubview(field);
    window->makeKeyAndOrderFront();
    field->setTarget(target);
    field->setAction("changed");
    driver = std::make_unique<EventDriver>(window);
  }
  // The middle of the cancel button, in the field's coordinates.
  Point cancelPoint() const {
    // Asks the cell for the button's place, so the click still hits it if the layout changes.
    const Rect r = field->searchFieldCell()->cancelButtonRectForBounds(field->bounds());
    return {r.origin.x + r.size.width / 2, r.origin.y + r.size.height / 2};
  }
  std::shared_ptr<Window> window;
  std::shared_ptr<SearchField> field;
  // Kept here as well as being set on the field, so that tests can read the recorded calls.
  std::shared_ptr<SearchTarget> target = std::make_shared<SearchTarget>();
  std::unique_ptr<EventDriver> driver;
};

TEST(SearchFieldTest, TypingSendsTheActionOnlyWhenContinuous) {
  for (const bool continuous : {false, true}) {
    SearchFixture f;
    f.field->setContinuous(continuous);
    // The click puts the insertion point in the field, without which the typing would have nowhere
    // to go. The point is at half the height of 22, well inside the 200 point width.
    f.driver->click(f.field.get(), {60, 11});
    f.driver->type("ab");
    f.driver->dispatch();
    EXPECT_EQ(f.field->stringValue(), "ab");
    // A continuous field sends once per character with the text so far, "a" and then "ab". The
    // other has sent nothing yet, because typing alone does not finish the edit.
    EXPECT_EQ(f.target->calls, continuous ? (std::vector<std::string>{"changed:a", "changed:ab"})
                                          : std::vector<std::string>{})
        << continuous;
  }
}

TEST(SearchFieldTest, TheCancelButtonSendsItsActionOrEmptiesTheField) {
  struct Case {
    const char* name;
    std::string text;
    bool cancelAction;
    std::vector<std::string> calls;
    std::string left;
  };
  // With an action of its own the button sends just that and leaves "zip" alone. Without one the
  // field is emptied first and then sends its own action, so the target notes "changed:" with
  // nothing after it. With no text a click in the same spot does nothing, even though an action is
  // set.
  const std::vector<Case> cases = {
      {"its own action", "zip", true, {"cancelled"}, "zip"},
      {"without one the field empties itself", "zip", false, {"changed:"}, ""},
      {"no button without text", "", true, {}, ""},
  };
  for (const Case& c : cases) {
    // A new field and target for each case, so neither calls nor a cancel action carry over to the
    // next.
    SearchFixture f;
    // Setting the text from code sends no action, so none of the expected lists has a
    // "changed:zip".
    f.field->setStringValue(c.text);
    if (c.cancelAction) {
      f.field->searchFieldCell()->cancelButtonCell()->setTarget(f.target);
      f.field->searchFieldCell()->cancelButtonCell()->setAction("cancelled");
    }
    f.driver->click(f.field.get(), f.cancelPoint());
    EXPECT_EQ(f.target->calls, c.calls) << c.name;
    EXPECT_EQ(f.field->stringValue(), c.left) << c.name;
  }
}

TEST(SearchFieldTest, TheTextSitsBetweenTheMagnifierAndTheCancelButton) {
  SearchFixture f;
  const Rect bounds = f.field->bounds();
  auto* cell = f.field->searchFieldCell();
  const Rect text = cell->drawingRectForBounds(bounds);
  const Rect search = cell->searchButtonRectForBounds(bounds);
  const Rect cancel = cell->cancelButtonRectForBounds(bounds);
  // The three rects meet without gaps: the text starts where the magnifier ends and stops where
  // the cancel button begins, and the button reaches the right edge. This is measured before the
  // test sets any text, so the button's room is kept free even while it is not drawn.
  EXPECT_DOUBLE_EQ(text.origin.x, search.origin.x + search.size.width);
  EXPECT_DOUBLE_EQ(text.origin.x + text.size.width, cancel.origin.x);
  EXPECT_DOUBLE_EQ(cancel.origin.x + cancel.size.width, bounds.size.width);

  // The cancel disc is drawn only while there is text.
  for (const std::string value : {"", "zip"}) {
    f.field->setStringValue(value);
    // The canvas records the drawing operations, so the disc can be counted instead of being
    // looked for in pixels.
    DrawingCanvas canvas(bounds.size, 1, true);
    cell->drawWithFrame(bounds, *f.field);
    std::size_t discs = 0;
    for (const auto& op : canvas.opsOfKind(DrawingOpKind::Fill)) {
      // Counts only fills that start at the cancel button or to its right, with a point of slack.
      // Fills that begin further left, such as one spanning the field, are left out.
      if (op.rect.origin.x > cancel.origin.x - 1) ++discs;
    }
    EXPECT_EQ(discs, value.empty() ? 0u : 1u) << value;
    if (!value.empty()) canvas.savePNG("search-field");
  }
}

}  // namespace
}  // namespace platform::testing
