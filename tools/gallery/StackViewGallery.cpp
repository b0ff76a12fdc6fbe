// The stack view, for a person to look at: sections with floating header
// cells, separator borders and section backgrounds, the cell arrangements
// with images, texts and details, the button, switch and pop-up cells, a
// message cell and a pressed cell; once at the top and once scrolled so a
// header floats. Beside it the item list's popover content, picking (a
// hovered row selected) and in edit mode.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "QNKit/NSCategories/QNTools.h"
#include "QNKit/controls/QNContainerView.h"
#include "QNKit/lists/QNItemListOutlineView.h"
#include "QNKit/lists/QNItemListViewController.h"
#include "QNKit/lists/QNStackView.h"
#include "QNKit/lists/QNStackViewCellControls.h"
#include "QNKit/lists/QNStackViewCellStyle.h"
#include "QNKit/lists/QNStackViewController.h"
#include "platform/graphics/BezierPath.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Image.h"
#include "platform/runtime/Platform.h"
#include "platform/ui/Window.h"
#include "tools/gallery/GalleryRunLoop.h"
#include "tools/gallery/GallerySheet.h"

namespace {

using platform::Color;
using platform::Value;

// The size of each window drawn below. The sheet's cells are derived from it in main, 40 wider and
// 20 higher, so a change here carries through.
constexpr double kWidth = 360, kHeight = 520;

// If the image cannot take the focus, it is returned undrawn, and unlockFocus is skipped because
// it pairs only with a lock that succeeded. The square is 20 wide in a 24-point image, which
// leaves 2 points free on each side.
std::shared_ptr<platform::Image> swatch(const std::shared_ptr<Color>& color) {
  auto image = std::make_shared<platform::Image>(platform::Size{24, 24});
  if (image->lockFocus()) {
    color->setFill();
    platform::BezierPath::roundedRect({{2, 2}, {20, 20}}, 5, 5)->fill();
    image->unlockFocus();
  }
  return image;
}

// The section's title is also the text of its header cell, so the two cannot differ.
std::shared_ptr<QNStackViewSection> section(const std::string& title,
                                            QNStackViewController& controller) {
  auto made = QNStackViewSection::sectionWithStackViewController(controller, title);
  made->setHeaderView(QNStackViewCell::headerCellWithText(title, nullptr));
  return made;
}

// Builds the content for one controller. Each call makes new cells and sections, so the two stack
// pictures do not share views.
std::vector<std::shared_ptr<QNStackViewSection>> sections(QNStackViewController& controller) {
  auto style = QNStackViewCellStyle::cellStyle();
  auto arrangements = section("Arrangements", controller);
  // The pressed cell is made first but put into the rows last, and it bypasses add, so the common
  // style is not applied to it.
  auto pressed = QNStackViewCell::cellWithImage(nullptr, std::string("Pressed row (type 1)"),
                                                std::nullopt, nullptr, 1, true);
  pressed->setClickable(true);
  pressed->setClicked(true);
  std::vector<std::shared_ptr<QNStackViewCell>> rows;
  // The helper refers to the local rows and style, so it must not outlive this function. The cell
  // is styled before it is moved into the list.
  auto add = [&](std::shared_ptr<QNStackViewCell> cell) {
    cell->applyStyle(style);
    rows.push_back(std::move(cell));
  };
  // The number before the last argument picks the cell's arrangement, and the text of each row
  // names the same number. Keep the two in step, as the text is how a viewer tells the
  // arrangements apart.
  add(QNStackViewCell::cellWithImage(nullptr, std::string("Text and detail (type 2)"),
                                     std::string("The detail under it"), nullptr, 2, true));
  add(QNStackViewCell::cellWithImage(nullptr, std::string("Side by side (type 3)"),
                                     std::string("Detail"), nullptr, 3, false));
  add(QNStackViewCell::cellWithImage(swatch(Color::systemBlueColor()),
                                     std::string("Image and text (type 5)"), std::nullopt, nullptr,
                                     5, true));
  add(QNStackViewCell::cellWithImage(swatch(Color::rgb(0.9, 0.4, 0.2)),
                                     std::string("Image, text, detail (type 6)"),
                                     std::string("A second line"), nullptr, 6, true));
  add(QNStackViewCell::cellWithImage(swatch(Color::rgb(0.3, 0.7, 0.3)),
                                     std::string("Image and side by side (type 7)"),
                                     std::string("Detail"), nullptr, 7, false));
  rows.push_back(pressed);
  arrangements->setCells(rows);

  auto controls = section("Controls", controller);
  auto button = QNStackViewCellControls::buttonCellWithIdentifier(
      "button", nullptr, nullptr, std::string("Check for updates"), std::nullopt, "Check", nullptr);
  auto toggle = QNStackViewCellControls::switchCellWithIdentifier(
      "switch", nullptr, swatch(Color::rgb(0.6, 0.3, 0.8)), std::string("Start at login"),
      std::nullopt, true, nullptr);
  // The list alternates a value with its title: low and Low, high and High. The dictionary of
  // details and the selected entry go by the values, so "high" selects the entry titled High.
  auto popup = QNStackViewCellControls::popupCellWithIdentifier(
      "popup", nullptr, nullptr, std::string("Sensitivity"), std::nullopt,
      {Value("low"), Value("Low"), Value("high"), Value("High")},
      Value::dictionary({{Value("low"), Value("Needs a longer swipe")},
                         {Value("high"), Value("Reacts to short swipes")}}),
      Value("high"), nullptr);
  for (const auto& cell : {button, toggle, popup}) cell->applyStyle(style);
  controls->setCells({button, toggle, popup});

  auto messages = section("Messages", controller);
  auto message = QNStackViewCell::messageCellWithIdentifier(
      "message", nullptr, swatch(Color::rgb(0.95, 0.75, 0.1)), std::string("An update is ready"),
      std::string("Version 2.1 brings faster switching and fixes."),
      QNTools::systemButtonWithTitle("Install", nullptr, "", false), nullptr);
  // The message has a style of its own and does not take the one the other cells share.
  message->applyStyle(QNStackViewCellStyle::messageStyle());
  messages->setCells({message});
  return {arrangements, controls, messages};
}

// Each call builds a window, a controller and a stack of its own, so the scrolled picture takes
// over nothing from the unscrolled one.
std::shared_ptr<platform::BitmapImageRep> renderStack(double scrollY, std::uint64_t layout) {
  auto window = platform::Window::make({{0, 0}, {kWidth, kHeight}});
  window->makeKeyAndOrderFront();
  auto controller = std::make_shared<QNStackViewController>();
  auto view = controller->view();
  // With this on, the frame set in the next line decides where the view lies, and no constraints
  // to the window are needed.
  view->setTranslatesAutoresizingMaskIntoConstraints(true);
  view->setFrame(window->contentView()->bounds());
  window->contentView()->addSubview(view);
  auto stack = controller->stackView();
  // The settings and the sections from here on form one batch, closed by
  // endUpdatesWithCompletionHandler. The two calls must stay paired, and the layout has to come
  // after the second.
  stack->beginUpdates();
  stack->setIsInsertingBorders(true);
  stack->setBorderColor(Color::white(0.88, 1));
  stack->setSectionSpacing(12);
  stack->setContentInsets({0, 10, 12, 10});
  stack->setSectionBackgroundViewsEncloseHeader(true);
  stack->setSectionBackgroundViewCreator([](QNStackView&, QNStackViewSection&) {
    auto background = std::make_shared<QNContainerView>();
    // Turned off here, unlike for the controller's view above, so that constraints can place the
    // background around its section.
    background->setTranslatesAutoresizingMaskIntoConstraints(false);
    background->setBorderColor(Color::white(0.8, 1));
    background->setBorderWidth({1, 1, 1, 1});
    // The cast gives the lambda the return type of a plain view pointer and not of the container.
    return std::static_pointer_cast<platform::View>(background);
  });
  stack->setSectionBackgroundViewLayout(layout);
  stack->setSections(sections(*controller));
  stack->endUpdatesWithCompletionHandler(nullptr);
  // The first layout gives the sections their heights. Before it there would be no content of
  // known height to scroll through.
  window->contentView()->layoutSubtreeIfNeeded();
  controller->clipView()->scrollToPoint({0, scrollY});
  // The second layout follows the scroll, so that what depends on the offset, such as a floating
  // header, is placed for scrollY and not for the top.
  window->contentView()->layoutSubtreeIfNeeded();
  galleryRunMainFor(0.5);
  return window->contentView()->renderToBitmap(1);
}

// Spaces to switch to, a separator, and the places they come from.
class SpacesSource : public QNItemListDataSource {
 public:
  using QNItemListDataSource::imageForItem;
  // Only the root, which arrives as none, has children. An empty answer for anything else keeps
  // the list flat.
  std::vector<Item> childrenOfItem(const Item& item, unsigned) override {
    if (!item.isNone()) return {};
    return {Value("Desktop 1"), Value("Desktop 2"), Value("Mail and calendar"),
            Value(kQNItemListSeperatorItem), Value("Full-screen browser")};
  }
  std::string titleForItem(const Item& item) override { return item.stringIfString().value_or(""); }
  // The requested size is ignored and a 24-point swatch returned. Desktop 1 gets blue, and the
  // other items with an image get green.
  std::shared_ptr<platform::Image> imageForItem(const Item& item, platform::Size) override {
    if (item == Value("Full-screen browser")) return nullptr;  // the placeholder shows
    return swatch(item == Value("Desktop 1") ? Color::systemBlueColor()
                                             : Color::rgb(0.3, 0.7, 0.3));
  }
  // Answering false says that no image will follow later, so the item without one keeps its
  // placeholder.
  bool asyncRequestImageForItem(const Item&, platform::Size) override { return false; }
  // Desktop 2 is the one item with state 1. The flag behind the pointer is left as the caller set
  // it.
  std::int64_t stateForItem(const Item& item, bool*) override {
    return item == Value("Desktop 2") ? 1 : 0;
  }
};

std::shared_ptr<platform::BitmapImageRep> renderItemList(bool edit) {
  auto window = platform::Window::make({{0, 0}, {kWidth, kHeight}});
  window->makeKeyAndOrderFront();
  auto controller = std::make_shared<QNItemListViewController>();
  controller->setDataSource(std::make_shared<SpacesSource>());
  // The result is dropped on purpose: asking for the view makes the controller build it, before
  // edit mode is switched or the outline view is used.
  controller->view();
  if (edit) controller->toggleEdit(nullptr);
  controller->setMinPopupWidth(220);
  // Row 1 is Desktop 2, since the list is flat and counts from 0. The selection stands in for a
  // hovered row and is left out in edit mode.
  if (!edit) controller->itemOutlineView()->selectRow(1);
  auto view = controller->view();
  // The origin is at the bottom left, so the top edge is set by subtracting the height. A view 200
  // high gets y = 520 - 20 - 200 = 300, which leaves 20 points above it. The height is read after
  // edit mode and minimum width are set, as both may change it.
  view->setFrameOrigin({20, kHeight - 20 - view->frame().size.height});
  window->contentView()->addSubview(view);
  window->contentView()->layoutSubtreeIfNeeded();
  return window->contentView()->renderToBitmap(1);
}

}  // namespace

// Also built with the sanitizers: fontconfig's caches live until the process
// ends, which the leak checker would report.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT.png\n", argv[0]);
    return 2;
  }
  platform::initialize();
  // The entries hold functions, so each window is built when the sheet asks for that picture and
  // not while the list is made.
  const std::vector<GallerySheetPicture> pictures = {
      {"Stack view at the top", [] { return renderStack(0, 2); }},
      {"Scrolled: the section's header floats", [] { return renderStack(140, 2); }},
      {"Item list: picking, a row hovered", [] { return renderItemList(false); }},
      {"Item list in edit mode", [] { return renderItemList(true); }},
  };
  // The result becomes the exit status: 0 when the sheet was written, 1 when not; a wrong call has
  // already returned 2. The cells are 400 by 540 for pictures of 360 by 520.
  return writeGallerySheet(pictures, {kWidth + 40, kHeight + 20, 18, 2}, argv[1],
                           "stackview_gallery")
             ? 0
             : 1;
}
