// The controls of the kit and of the platform in their states for the
// gallery sheet: each is a view in one key window, drawn where its cell's
// area puts it.
#include <memory>
#include <string>

#include "GalleryCell.h"
#include "GalleryRunLoop.h"
#include "QNKit/NSCategories/QNImageTools.h"
#include "QNKit/NSCategories/QNPopUpButton.h"
#include "QNKit/NSCategories/QNTextFieldTools.h"
#include "QNKit/NSCategories/QNViewLayoutTools.h"
#include "QNKit/NSCategories/QNVisualEffectViewTools.h"
#include "QNKit/controls/QNActionBarView.h"
#include "QNKit/controls/QNBlockButtonView.h"
#include "QNKit/controls/QNBlockView.h"
#include "QNKit/controls/QNContainerView.h"
#include "QNKit/controls/QNLabelSlider.h"
#include "QNKit/controls/QNLinkButton.h"
#include "QNKit/controls/QNPopUpButtonView.h"
#include "QNKit/controls/QNSelectorView.h"
#include "QNKit/controls/QNSwitchButton.h"
#include "QNKit/controls/QNSwitchView.h"
#include "QNKit/controls/QNTagBarView.h"
#include "QNKit/controls/QNTextFieldCell.h"
#include "QNKit/controls/QNWindowButtonsView.h"
#include "QNKit/lists/QNStripeStackView.h"
#include "QNKit/theme/QNTheme.h"
#include "platform/graphics/Color.h"
#include "platform/ui/Button.h"
#include "platform/ui/LayoutAnchor.h"
#include "platform/ui/ProgressIndicator.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/Slider.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Window.h"

namespace {

using platform::Color;
using platform::Rect;
using platform::View;

// The one key window the pictured views live in, so they draw active.
const std::shared_ptr<platform::Window>& galleryWindow() {
  // Made on first use, so the platform can be initialized before it, and kept until the process
  // ends. Every view added to it stays in place while the cells are drawn later.
  static const std::shared_ptr<platform::Window> window = [] {
    auto w = platform::Window::make(Rect{{0, 0}, {400, 300}});
    w->makeKeyAndOrderFront();
    return w;
  }();
  return window;
}

// Puts the view in the key window first, then wraps it in a cell that holds on to it. The views
// overlap there, which does no harm since each cell draws just its own view. The frame is read
// when the cell is drawn, so a view may still be laid out or moved after this call. A null view
// gives a cell with a caption and an empty draw function, which the caller has to fill in.
GalleryCell viewCell(std::string caption, std::shared_ptr<View> view) {
  if (!view) return {std::move(caption), nullptr};
  galleryWindow()->contentView()->addSubview(view);
  return galleryCellDrawingView(std::move(caption), std::move(view));
}

std::shared_ptr<platform::Button> pushButton(const char* title, bool highlighted, bool enabled,
                                             bool isDefault) {
  auto button = std::make_shared<platform::Button>(Rect{{0, 0}, {110, 24}}, title);
  button->highlight(highlighted);
  button->setEnabled(enabled);
  // A button whose key equivalent is Return is drawn as the window's default button.
  if (isDefault) button->setKeyEquivalent("\r");
  return button;
}

// A stripe stack with a titled stripe, a plain one and the filler below.
std::shared_ptr<platform::ScrollView> stripeStack() {
  // The factory returns the scroll view and hands the stack back through the pointer; the stack is
  // needed here only to receive its items.
  std::shared_ptr<QNStripeStackView> stack;
  auto scrollView =
      QNStripeStackView::scrollViewAndStripeStackView(&stack, Rect{{0, 0}, {220, 92}});
  auto swatch = [](double height, std::shared_ptr<Color> color) {
    auto view = std::make_shared<QNBlockView>(Rect{{0, 0}, {100, height}});
    // The colour is captured by value because the block runs at drawing time, long after this
    // function has returned.
    view->setDrawRectBlock([color](QNBlockView& v, const Rect&) {
      color->setFill();
      // Takes the bounds at drawing time, so the swatch follows whatever width the stack gives the
      // view. A height of 14 leaves a bar 14 - 2 * 3 = 8 high.
      platform::BezierPath::roundedRect(platform::insetRect(v.bounds(), 12, 3), 3, 3)->fill();
    });
    return view;
  };
  stack->setItems(
      {QNStripeStackItem::initWithTitle("Titled stripe", std::nullopt,
                                        swatch(14, Color::rgb(0.3, 0.5, 0.9)), true, nullptr),
       QNStripeStackItem::initWithTitle(std::nullopt, std::nullopt,
                                        swatch(14, Color::rgb(0.9, 0.6, 0.2)), true, nullptr)});
  return scrollView;
}

std::shared_ptr<QNBlockButtonView> blockButton(bool hovered, bool pressed) {
  auto button = std::make_shared<QNBlockButtonView>(Rect{{0, 0}, {120, 30}});
  // The button passes its current state to the block, so one block serves all three pictures. The
  // hover bit raises the second argument from 0.6 to 1.0; the rest of the state acts through the
  // theme's choice of colour.
  button->setDrawRectBlock([](QNBlockButtonView& v, const Rect&, QNThemeUIState state) {
    auto theme = QNTheme::sharedTheme();
    theme->systemActiveColorForUIState(state, (state & QNThemeUIStateHovered) ? 1.0 : 0.6)
        ->setFill();
    platform::BezierPath::roundedRect(v.bounds(), 6, 6)->fill();
  });
  button->setIsHovered(hovered);
  button->highlight(pressed);
  return button;
}

// Builds a bezeled, editable field around a cell that draws a label on the given gradient. The
// cell is set up further after the field has taken it, which works because both sides share the
// one object.
std::shared_ptr<platform::TextField> labelledField(const char* label, const char* text,
                                                   std::shared_ptr<platform::Gradient> plate) {
  auto cell = std::make_shared<QNTextFieldCell>(text);
  cell->setBezeled(true);
  cell->setEditable(true);
  auto field = std::make_shared<platform::TextField>(Rect{{0, 0}, {200, 22}}, cell);
  cell->setLabel(label);
  // The indent is measured from the label itself, so a longer label moves the text along instead
  // of running into it.
  cell->setLabelIndent(cell->minimumWidthForLabel(label));
  cell->setLabelGradient(std::move(plate));
  return field;
}

// The three ranges meet at -1 and 1 and together cover -100 to 100, the limits that
// controlGalleryCells gives the slider. Of the values pictured, -60 falls in "Later", 0 in
// "Default" and 70 in "Sooner". Change the limits and the outer ranges together.
QNLabelSliderSegments sliderSegments() {
  using Segment = QNLabelSliderSegment;
  return {
      Segment::segmentWithRangeFromValue(-100, -1, "Later", true, Segment::kAlignLeft, nullptr),
      Segment::segmentWithRangeFromValue(-1, 1, "Default", false, Segment::kAlignCentre, nullptr),
      Segment::segmentWithRangeFromValue(1, 100, "Sooner", true, Segment::kAlignRight, nullptr)};
}

// A small black glyph for the selector items: a dot, a square or a triangle.
std::shared_ptr<platform::Image> selectorGlyph(int shape, double side) {
  // Shape and side are captured by value, so the block does not depend on this call still being
  // active when it draws.
  return QNImageTools::imageWithSize({side, side}, 2, [shape, side](const Rect& r) {
    Color::blackColor()->setFill();
    // An eighth is left free on every side: a side of 24 gives an inner square of 18, a side of 64
    // one of 48.
    const Rect inner = platform::insetRect(r, side / 8, side / 8);
    if (shape == 0) {
      platform::BezierPath::oval(inner)->fill();
    } else if (shape == 1) {
      platform::BezierPath::roundedRect(inner, 3, 3)->fill();
    } else {
      // Any shape other than 0 or 1 ends up here: the two corners at the lower y, then the middle
      // at the higher y.
      auto path = platform::BezierPath::make();
      path->moveTo({inner.origin.x, inner.origin.y});
      path->lineTo({platform::maxX(inner), inner.origin.y});
      path->lineTo({platform::midX(inner), platform::maxY(inner)});
      path->closePath();
      path->fill();
    }
  });
}

// A selector view in one style with three items, the second selected.
std::shared_ptr<QNSelectorView> selectorView(int style, Rect frame, double spacing = 8) {
  // Style and spacing are set first, then the items, then the selection, which is an index into
  // those items. The frame is what the caller asks for, except in style 3, where the view is
  // resized to its content at the end.
  auto view = QNSelectorView::initWithFrame(frame);
  view->setStyle(style);
  // The spacing argument counts only for these two styles; for the others it is ignored. A spacing
  // of -1 makes neighbours overlap by one point, which gives the joined look.
  if (style == 4 || style == 5) {
    view->setMargin({6, 6});
    view->setElementSpacing(spacing);
  }
  QNSelectorView::Items items;
  const char* const labels[] = {"Updates", "News", "More"};
  for (int k = 0; k < 3; ++k) {
    // The spotlight row sizes its items by their pictures: larger ones.
    auto item = QNSelectorItem::itemWithIdentifier(
        labels[k], selectorGlyph(k, style == 1 ? 64 : 24), labels[k]);
    // The sub-label goes on before the items are handed to the view, so the first layout already
    // takes it into account.
    if (style == 6 && k == 1) item->setSubLabel("Sub");
    items.push_back(item);
  }
  view->setItems(items);
  view->setSelectedIndex(1);
  if (style == 3) {
    // The local list still points to the items after they were given to the view, so the third can
    // be changed through it. Sizing comes last, once the emphasis is set.
    items[2]->setEmphasized(true);
    view->sizeToFit();
  }
  if (style == 0) {
    view->setBorderColor(Color::calibratedWhite(0.6));
    view->setBorderSides(15);
  }
  return view;
}

// A tag bar of three tags laid out by its constraints: the second current,
// the third hovered (or pressed) when asked.
std::shared_ptr<QNTagBarView> tagBar(bool hoverLast, bool pressLast) {
  // The bar gets no frame here. It has neither a place nor a size until placeTagBar and a layout
  // pass have run.
  auto bar = QNViewLayoutTools::newForAutoLayout<QNTagBarView>();
  for (const char* label : {"All", "Mouse", "Keyboard"}) {
    bar->addItem(QNTagBarItem::itemWithIdentifier(label, label));
  }
  // Relies on the three items added just above: index 1 is "Mouse" and index 2, changed below, is
  // "Keyboard".
  bar->setCurrentItem(bar->items()[1]);
  bar->items()[2]->button()->setIsHovered(hoverLast);
  bar->items()[2]->button()->highlight(pressLast);
  return bar;
}

// Pins the bar to the left edge, y points above the bottom, and fixes its height; the width is
// left to the bar's own content. The bar must already be in the window's content view, since a
// constraint can only be activated between views that share an ancestor.
void placeTagBar(QNTagBarView& bar, double y) {
  const auto& content = galleryWindow()->contentView();
  bar.leftAnchor().constraintEqualToAnchor(content->leftAnchor())->setActive(true);
  // Constants on vertical anchors grow downwards, so the minus sign lifts the bar: y = 40 puts its
  // lower edge 40 points above the window's.
  bar.bottomAnchor().constraintEqualToAnchor(content->bottomAnchor(), -y)->setActive(true);
  bar.heightAnchor().constraintEqualToConstant(20)->setActive(true);
}

// An action bar with three buttons: two joined, one apart (a separator
// after the first pair), the middle one pressed.
std::shared_ptr<QNActionBarView> actionBar(unsigned style, double x) {
  auto bar = std::make_shared<QNActionBarView>(Rect{{x, 0}, {180, 24}});
  const char* const titles[] = {"+", "\xE2\x88\x92", "Edit"};
  // The second frame starts at 30, where the first one ends, so these two touch. The third starts
  // at 64 and leaves a gap of 4 after the second.
  const Rect frames[] = {{{0, 0}, {30, 24}}, {{30, 0}, {30, 24}}, {{64, 0}, {50, 24}}};
  for (int k = 0; k < 3; ++k) {
    auto button = std::make_shared<QNActionBarButtonView>(frames[k], titles[k]);
    if (k == 1) button->highlight(true);
    bar->addSubview(button);
  }
  bar->setStyle(style);
  return bar;
}

}  // namespace

// Makes the cells in the order they appear on the sheet. Drawing happens later, but anything that
// needs a layout pass or running time, such as cross-fades and constraints, is brought to rest
// here before the list is returned. The draw functions keep the views alive.
std::vector<GalleryCell> controlGalleryCells() {
  std::vector<GalleryCell> cells;
  cells.push_back(viewCell("push button", pushButton("Cancel", false, true, false)));
  cells.push_back(viewCell("push button pressed", pushButton("Cancel", true, true, false)));
  cells.push_back(viewCell("push button disabled", pushButton("Cancel", false, false, false)));
  cells.push_back(viewCell("default button", pushButton("OK", false, true, true)));
  for (int state : {0, 1}) {
    auto check = std::make_shared<platform::Button>(Rect{{0, 0}, {140, 20}}, "Check box");
    check->setButtonType(platform::ButtonType::Switch);
    check->setState(state);
    cells.push_back(viewCell(state ? "check box on" : "check box off", check));
  }
  {
    auto field = std::make_shared<platform::TextField>(Rect{{0, 0}, {180, 22}});
    field->setPlaceholderString("Placeholder");
    cells.push_back(viewCell("text field, placeholder", field));
    auto filled = std::make_shared<platform::TextField>(Rect{{0, 0}, {180, 22}});
    filled->setStringValue("Some text");
    cells.push_back(viewCell("text field", filled));
    auto label =
        QNTextFieldTools::labelWithText(std::string("A label"), platform::ControlSize::Regular,
                                        Color::controlTextColor(), true, false);
    cells.push_back(viewCell("label", label));
  }
  cells.push_back(viewCell(
      "labelled field regular",
      labelledField("Name", "Ada", QNTextFieldCellLayout::labelBackgroundGradientRegular())));
  cells.push_back(viewCell(
      "labelled field error",
      labelledField("Mail", "ada@", QNTextFieldCellLayout::labelBackgroundGradientError())));
  // Built in place because labelledField always makes a plain cell, while this picture needs the
  // secure one. The steps are the same, with the label's indent again measured from its text.
  cells.push_back(viewCell("labelled secure confirmed", [] {
    auto cell = std::make_shared<QNSecureTextFieldCell>("secret");
    cell->setBezeled(true);
    auto field = std::make_shared<platform::TextField>(Rect{{0, 0}, {200, 22}}, cell);
    cell->setLabel("Password");
    cell->setLabelIndent(cell->minimumWidthForLabel("Password"));
    cell->setLabelGradient(QNTextFieldCellLayout::labelBackgroundGradientConfirmation());
    return field;
  }()));
  {
    auto slider = std::make_shared<platform::Slider>(Rect{{0, 0}, {180, 21}});
    slider->setDoubleValue(0.3);
    cells.push_back(viewCell("slider", slider));
  }
  // No limits are set, so the values count in the indicator's default range. Indeterminate mode
  // has to be switched off for a value to show.
  for (double value : {0.0, 40.0, 100.0}) {
    auto bar = std::make_shared<platform::ProgressIndicator>(Rect{{0, 0}, {180, 20}});
    bar->setIndeterminate(false);
    bar->setDoubleValue(value);
    cells.push_back(viewCell("progress " + std::to_string(static_cast<int>(value)) + "%", bar));
  }
  // Left just as constructed: an indicator is indeterminate until told otherwise.
  cells.push_back(viewCell("progress indeterminate",
                           std::make_shared<platform::ProgressIndicator>(Rect{{0, 0}, {180, 20}})));
  for (double value : {-60.0, 0.0, 70.0}) {
    auto slider = std::make_shared<QNLabelSliderView>(Rect{{0, 0}, {210, 21}});
    // The limits come before the value, because -60 and 70 only make sense within -100 to 100.
    slider->setMinValue(-100);
    slider->setMaxValue(100);
    slider->setSegments(sliderSegments());
    slider->setDoubleValue(value);
    cells.push_back(viewCell("label slider " + std::to_string(static_cast<int>(value)), slider));
  }
  {
    // The list alternates object and title: 1 goes with "First choice" and 2 with "Second". An
    // entry added here needs both halves.
    auto popUp = QNPopUpButton::popupButtonWithObjectsAndTitles(
        {platform::Value(1), platform::Value("First choice"), platform::Value(2),
         platform::Value("Second")},
        platform::ControlSize::Regular, false);
    popUp->setFrame(Rect{{0, 0}, {160, 24}});
    cells.push_back(viewCell("pop-up button", popUp));
  }
  for (bool hovered : {false, true}) {
    // The width of 10 is only a start. Once the title is set, sizeToFit replaces it, so the title
    // must come first.
    auto popUpView = std::make_shared<QNPopUpButtonView>(Rect{{0, 0}, {10, 22}});
    popUpView->setTitle("Sort by name");
    popUpView->sizeToFit();
    popUpView->setIsHovered(hovered);
    cells.push_back(viewCell(hovered ? "pop-up view hovered" : "pop-up view", popUpView));
  }
  cells.push_back(viewCell("block button", blockButton(false, false)));
  cells.push_back(viewCell("block button hovered", blockButton(true, false)));
  // The pressed picture is hovered as well, as a button is while the pointer presses it.
  cells.push_back(viewCell("block button pressed", blockButton(true, true)));
  {
    auto container = std::make_shared<QNContainerView>(Rect{{0, 0}, {180, 60}});
    container->setBackgroundColor(Color::rgb(0.85, 0.9, 1));
    container->setBorderColor(Color::rgb(0.2, 0.4, 0.8));
    container->setBorderWidth({2, 2, 2, 2});
    container->setCornerRadius({10, 10, 0, 0});
    cells.push_back(viewCell("container rounded top", container));
    auto bands = std::make_shared<QNContainerView>(Rect{{0, 0}, {180, 60}});
    bands->setBackgroundColor(Color::white(1));
    bands->setBorderColor(Color::rgb(0.6, 0.1, 0.1));
    // Two of the four widths are zero, so two separate bands of 1 and 3 points are drawn instead
    // of a closed frame.
    bands->setBorderWidth({1, 0, 3, 0});
    bands->setBorderInsets({0, 12, 0, 12});
    cells.push_back(viewCell("container bands", bands));
  }
  for (bool on : {false, true}) {
    auto switchView = std::make_shared<QNSwitchView>(Rect{{0, 0}, {80, 28}});
    switchView->setOn(on);
    cells.push_back(viewCell(on ? "switch view on" : "switch view off", switchView));
  }
  for (bool on : {false, true}) {
    auto radio = std::make_shared<platform::Button>(Rect{{0, 0}, {140, 20}}, "Radio button");
    radio->setButtonType(platform::ButtonType::Radio);
    radio->setState(on ? 1 : 0);
    cells.push_back(viewCell(on ? "radio on" : "radio off", radio));
  }
  for (bool on : {false, true}) {
    auto button = std::make_shared<QNSwitchButton>(Rect{{0, 0}, {60, 26}});
    button->setState(on ? 1 : 0);
    // Only the switch that is on gets its own colour; the one that is off keeps the defaults.
    if (on) button->setOnColor(Color::rgb(0.2, 0.7, 0.3), nullptr);
    cells.push_back(viewCell(on ? "switch button on, green" : "switch button off", button));
  }
  for (bool enabled : {true, false}) {
    auto link =
        QNLinkButton::linkButtonWithTitle(std::string("Open the guide"), nullptr, nullptr, "");
    link->setFrame(Rect{{0, 0}, {140, 20}});
    link->setEnabled(enabled);
    cells.push_back(viewCell(enabled ? "link button" : "link button disabled", link));
  }
  {
    auto effect = QNVisualEffectViewTools::visualEffectViewWithPermanentWithinWindowMaterial(
        platform::kVisualEffectMaterialDark);
    // Placed by its frame here: without constraints a layout pass would shrink it.
    effect->setTranslatesAutoresizingMaskIntoConstraints(true);
    // The frame has to be given here, as no constraint describes the size.
    effect->setFrame(Rect{{0, 0}, {160, 60}});
    QNVisualEffectViewTools::applyCornerRadiusMask(*effect, 8);
    cells.push_back(viewCell("visual effect, dark, r=8", effect));
  }
  for (bool hovered : {false, true}) {
    // The buttons come from a titled window's style.
    static std::vector<std::shared_ptr<platform::Window>> titled;
    // The list is static so that these windows outlive the loop: the buttons sit in them and are
    // drawn only when the sheet is.
    titled.push_back(platform::Window::makeWithContentRect(
        Rect{{0, 0}, {300, 200}},
        platform::kWindowStyleMaskTitled | platform::kWindowStyleMaskClosable |
            platform::kWindowStyleMaskMiniaturizable | platform::kWindowStyleMaskResizable));
    auto buttons = std::make_shared<QNWindowButtonsView>(Rect{{0, 0}, {60, 20}});
    titled.back()->contentView()->addSubview(buttons);
    // Laid out by hand, since the passes later in this function run on the gallery window and do
    // not reach this one.
    buttons->layout();
    buttons->setIsHovered(hovered);
    // Passes no view on purpose. Adding the buttons to the gallery window would take them out of
    // the titled window whose style they depend on, so the cell starts empty and gets its own draw
    // function below.
    GalleryCell cell = viewCell(hovered ? "window buttons hovered" : "window buttons", nullptr);
    cell.draw = [buttons](platform::GraphicsContext& c, const Rect& area) {
      c.saveGraphicsState();
      // Centres the view by its fixed size of 60 by 20: an area of 200 by 100 moves it by 70 and
      // 40. The view's origin is zero, so there is none to subtract. Change the numbers along with
      // the frame above.
      c.translateCTM(area.origin.x + (area.size.width - 60) / 2,
                     area.origin.y + (area.size.height - 20) / 2);
      buttons->displayInContext(c);
      c.restoreGraphicsState();
    };
    cells.push_back(std::move(cell));
  }
  {
    struct SelectorCase {
      const char* caption;
      int style;
      Rect frame;
      double spacing;
    };
    // One row for each picture, passed straight to selectorView. The spacing matters only in the
    // rows of style 4 and 5, and there the joined variant differs from its neighbour in nothing
    // else.
    const SelectorCase selectorCases[] = {
        {"selector tabs (0), bordered", 0, Rect{{0, 0}, {220, 70}}, 8},
        {"selector spotlight (1)", 1, Rect{{0, 0}, {220, 96}}, 8},
        {"selector tiles (2)", 2, Rect{{0, 0}, {220, 90}}, 8},
        {"selector segments (3), emphasized", 3, Rect{{0, 0}, {200, 24}}, 8},
        {"selector buttons (4)", 4, Rect{{0, 0}, {220, 96}}, 8},
        {"selector buttons (4), joined", 4, Rect{{0, 0}, {220, 96}}, -1},
        {"selector buttons (5)", 5, Rect{{0, 0}, {220, 96}}, 8},
        {"selector tiles (6)", 6, Rect{{0, 0}, {220, 96}}, 8},
    };
    // The selectors are collected so that all of them can be laid out after the loop and share a
    // single wait, instead of one second for each.
    std::vector<std::shared_ptr<QNSelectorView>> selectors;
    for (const auto& c : selectorCases) {
      selectors.push_back(selectorView(c.style, c.frame, c.spacing));
      cells.push_back(viewCell(c.caption, selectors.back()));
    }
    // Layout comes before the wait, so that whatever it starts has the whole second to finish.
    for (const auto& selector : selectors) selector->layer()->layoutIfNeeded();
    galleryRunMainFor(1);  // the items' pictures cross-fade in
  }
  {
    struct TagBarCase {
      const char* caption;
      bool hovered, pressed;
    };
    std::vector<std::shared_ptr<QNTagBarView>> bars;
    // The bars stand at 10, 40 and 70: each is 20 high, and the step of 30 leaves 10 between them.
    double y = 10;
    for (const TagBarCase& c : {TagBarCase{"tag bar, second tag current", false, false},
                                TagBarCase{"tag bar, third hovered", true, false},
                                TagBarCase{"tag bar, third pressed", true, true}}) {
      bars.push_back(tagBar(c.hovered, c.pressed));
      // This has to come before placeTagBar, because it puts the bar into the window that the
      // constraints refer to.
      cells.push_back(viewCell(c.caption, bars.back()));
      placeTagBar(*bars.back(), y);
      y += 30;
    }
    // Turns the constraints into frames. The cells above were made before that, but they read the
    // frame only when they draw, so they pick up the final one.
    galleryWindow()->layoutIfNeeded();
  }
  // Placed off the window's corner (x = 1): the border goes all round and
  // no effect view comes behind it; x = 0 draws only the top line.
  cells.push_back(viewCell("action bar, style 0, middle pressed", actionBar(0, 1)));
  cells.push_back(viewCell("action bar, style 1", actionBar(1, 1)));
  {
    auto bar = actionBar(0, 0);
    // Moves the bar up only; x must stay at 0 for the look that the caption names.
    bar->setFrameOrigin({0, 150});
    cells.push_back(viewCell("action bar at x = 0: top line only", bar));
  }
  {
    galleryRunMainFor(0);  // the virtual clock first: the fades run on it
    // The stack is made between the two runs: after the first, so its fades start from the current
    // clock, and before the second, so they have finished by the time the cell is drawn.
    GalleryCell cell = viewCell("stripe stack with filler", stripeStack());
    galleryRunMainFor(1);  // the stripes fade in
    cells.push_back(std::move(cell));
  }
  return cells;
}
