/*
 * Builds the preferences window in code and registers the builder as the main bundle's "TWPrefs"
 * nib. When it runs, the builder makes the window, its toolbar and an empty container, then three
 * option panels, and hands them with their main controls to the owning TWPrefsWindow through its
 * setters. Sliders and pop-ups are tied to their defaults keys here by bindings, while the two
 * switches reach the owner unbound. A click on a pane button goes to the toolbar delegate, which
 * moves the selection and asks the owner to switch the pane. Bindings and delegate travel in the
 * returned object list, so that the targets of the controls have a holder.
 */
#include "app/shell/TWPrefsInterface.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QNKit/controls/QNBlockView.h"
#include "QNKit/controls/QNLabelSlider.h"
#include "QNKit/controls/QNSwitchView.h"
#include "QNKit/theme/QNTheme.h"
#include "app/engine/TarnwellLocalization.h"
#include "app/engine/TarnwellPreferenceKeys.h"
#include "app/shell/TWPrefsKeyBinding.h"
#include "app/shell/TWPrefsWindow.h"
#include "app/shell/TWSenderAction.h"
#include "platform/core/ClassBuilder.h"
#include "platform/core/Value.h"
#include "platform/storage/Bundle.h"
#include "platform/storage/NibRegistry.h"
#include "platform/ui/AutoresizingMask.h"
#include "platform/ui/Button.h"
#include "platform/ui/ButtonCell.h"
#include "platform/ui/MenuItem.h"
#include "platform/ui/PopUpButton.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Toolbar.h"
#include "platform/ui/ToolbarItem.h"
#include "platform/ui/Window.h"
#include "platform/ui/WindowDelegate.h"

namespace {

using platform::makeRect;
using Objects = std::vector<std::shared_ptr<platform::Object>>;

// The width of the window's content and the starting width of every option panel. The fixed frames
// in the panels count on it: a slider at 20 that is 460 wide leaves 20 on the right.
constexpr double kWidth = 500;

// The identifier names the toolbar item and travels in its button's cell; the label is only shown.
struct PaneItem {
  const char* identifier;
  const char* label;
};
// Not a pane: the toolbar's button that opens the guided tour.
constexpr char kGuidedTourItem[] = "guidedtour";

// The order here is the order of the pane buttons in the toolbar. Identifiers must differ from
// each other and from the tour's, since the lookup of an item takes the first match.
constexpr PaneItem kPanes[] = {
    {TWPrefsWindow::kPaneGeneral, "General"},
    {TWPrefsWindow::kPaneMouseWheel, "Mouse Wheel"},
    {TWPrefsWindow::kPaneNavigator, "Navigator"},
    {TWPrefsWindow::kPanePuck, "Gesture Puck"},
};

// The mouse-button pop-up: the binding's value is the item's tag (the
// buttons numbered 2 to 6 in events, and 6 to learn the next one pressed).
struct MouseButtonItem {
  const char* title;
  // This number is what the defaults key stores, so changing a tag changes the meaning of values
  // already saved.
  int tag;
};
// Tags 0 to 4 stand for the event numbers 2 to 6, so "Button 4" with tag 1 is button 3 in events.
// Tag 5 has no item, which makes the last entry's index (5) differ from its tag (6); the pop-up
// therefore has to be bound by tag and not by index.
constexpr MouseButtonItem kMouseButtons[] = {
    {"Middle Button", 0}, {"Button 4", 1}, {"Button 5", 2},
    {"Button 6", 3},      {"Button 7", 4}, {"Next Button Pressed", 6},
};

// Makes the pane items (a button each, titled with the pane's name) and
// chooses a pane when one is clicked.
class PaneToolbarDelegate : public platform::Object, public platform::ToolbarDelegate {
 public:
  explicit PaneToolbarDelegate(std::weak_ptr<TWPrefsWindow> owner) : owner_(std::move(owner)) {}
  static const std::shared_ptr<platform::Class>& runtimeClass() {
    using D = PaneToolbarDelegate;
    static const std::shared_ptr<platform::Class> cls =
        platform::ClassBuilder<D>("TWPrefsPaneToolbarDelegate", platform::Class::root())
            .method("choosePane:", "v@:@", TWSenderAction(&D::choosePane))
            .commit();
    return cls;
  }

  // False for the one operation that this class has no method for, so the toolbar is told not to
  // ask for it.
  bool respondsToToolbarOperation(platform::ToolbarDelegateOperation op) const override {
    return op != platform::ToolbarDelegateOperation::AllowedItemIdentifiers;
  }
  std::vector<std::string> toolbarDefaultItemIdentifiers(platform::Toolbar& t) override {
    std::vector<std::string> ids = toolbarSelectableItemIdentifiers(t);
    ids.emplace_back(kGuidedTourItem);
    return ids;
  }
  // The tour is left out, because it opens something else and must not become the selected pane.
  // The default list is built from this one, so a new entry in the pane table appears in both.
  std::vector<std::string> toolbarSelectableItemIdentifiers(platform::Toolbar&) override {
    std::vector<std::string> ids;
    for (const PaneItem& pane : kPanes) ids.emplace_back(pane.identifier);
    return ids;
  }
  // Makes a new item at each call and returns null for an identifier that is neither the tour nor
  // a pane. The item's own target is the owner, but the button inside it targets this delegate,
  // whose choosePane also moves the toolbar's selection.
  std::shared_ptr<platform::ToolbarItem> toolbarItemForItemIdentifier(platform::Toolbar&,
                                                                      const std::string& id,
                                                                      bool) override {
    if (id == kGuidedTourItem) return guidedTourItem();
    for (const PaneItem& pane : kPanes) {
      if (id != pane.identifier) continue;
      auto item = std::make_shared<platform::ToolbarItem>(id);
      item->setLabel(pane.label);
      item->setTarget(owner_.lock());
      item->setAction("switchPaneContents:");
      auto button = std::make_shared<platform::Button>(makeRect(0, 0, 104, 28), pane.label);
      button->setButtonType(platform::ButtonType::PushOnPushOff);
      button->setBezelStyle(platform::BezelStyle::Recessed);
      // choosePane reads the pane's identifier back from here; the button's title is display text
      // and is not used for the lookup.
      button->cell()->setRepresentedObject(platform::Value(id));
      button->setTarget(shared_from_this());
      button->setAction("choosePane:");
      item->setView(button);
      return item;
    }
    return nullptr;
  }

  // Opens the tour through the window's guidedTour: action, as the person's
  // request (the button is the sender).
  std::shared_ptr<platform::ToolbarItem> guidedTourItem() {
    const std::string title = TarnwellLocalizedString("Guided Tour");
    auto item = std::make_shared<platform::ToolbarItem>(kGuidedTourItem);
    item->setLabel(title);
    auto button = std::make_shared<platform::Button>(makeRect(0, 0, 104, 28), title);
    button->setButtonType(platform::ButtonType::MomentaryPushIn);
    button->setBezelStyle(platform::BezelStyle::Recessed);
    // Goes straight to the owner, past choosePane, since no pane is to be selected.
    button->setTarget(owner_.lock());
    button->setAction("guidedTour:");
    item->setView(button);
    return item;
  }

  // Does nothing for a sender that is not a button, after the owner has gone, or while the owner
  // has no toolbar yet. The selection is set first, from the identifier in the button's cell, and
  // then the owner gets the same sender, so a button sent here must carry a pane identifier as its
  // represented object.
  void choosePane(const std::shared_ptr<platform::Object>& sender) {
    auto button = std::dynamic_pointer_cast<platform::Button>(sender);
    auto owner = owner_.lock();
    if (!button || !owner || !owner->windowToolbar()) return;
    owner->windowToolbar()->setSelectedItemIdentifier(
        button->cell()->representedObject().asString());
    owner->switchPaneContents(sender);
  }

 private:
  // Weak, so that the delegate does not keep the preferences window's owner alive.
  std::weak_ptr<TWPrefsWindow> owner_;
};

std::shared_ptr<platform::TextField> label(const char* text, platform::Rect frame) {
  auto field = platform::TextField::labelWithString(text);
  field->setFrame(frame);
  field->setTextColor(platform::Color::whiteColor());
  return field;
}

// A label beside a control: its text's line centred on the control's middle,
// since a label draws its text at the top of its frame.
std::shared_ptr<platform::TextField> labelBeside(const char* text, double x, double width,
                                                 const platform::Rect& control) {
  auto field = label(text, makeRect(x, 0, width, 0));
  // Only the fitted height is kept; the width goes back to the one asked for. A label 18 points
  // high beside a control at y 10 with height 30 lands at 10 + (30 - 18) / 2 = 16.
  field->sizeToFit();
  const double height = field->frame().size.height;
  field->setFrame(
      makeRect(x, control.origin.y + (control.size.height - height) / 2, width, height));
  return field;
}

// A labelled switch at the panel's right edge, its label at `labelX`.
std::shared_ptr<QNSwitchView> addSwitch(QNBlockView& panel, const char* text, double labelX,
                                        double y) {
  // The label has to end before the switch: with the largest labelX used, 64, it ends at 64 + 330
  // = 394, and the switch begins at 416. The switch ends at 480, and its mask keeps the remaining
  // 20 points to the right edge when the panel widens.
  panel.addSubview(labelBeside(text, labelX, 330, makeRect(416, y, 64, 30)));
  auto view = std::make_shared<QNSwitchView>(makeRect(416, y, 64, 30));
  view->setAutoresizingMask(platform::kViewMinXMargin);
  panel.addSubview(view);
  return view;
}

std::shared_ptr<QNBlockView> optionView(double height) {
  auto view = std::make_shared<QNBlockView>(makeRect(0, 0, kWidth, height));
  view->setAutoresizingMask(platform::kViewWidthSizable);
  return view;
}

// The binding keeps the control showing the key; the control's action writes it.
template <class Control>
std::shared_ptr<TWPrefsKeyBinding> bindControl(const std::shared_ptr<Control>& control,
                                               std::string key, TWPrefsKeyBinding::Show show,
                                               TWPrefsKeyBinding::Read read) {
  // bind shows the key's current value before it returns. The target and action are set only
  // afterwards, so this first show cannot send the action back into the new binding.
  auto binding = TWPrefsKeyBinding::bind(std::move(key), std::move(show), std::move(read));
  control->setTarget(binding);
  control->setAction(TWPrefsKeyBinding::kAction);
  return binding;
}

std::shared_ptr<TWPrefsKeyBinding> bindSlider(const std::shared_ptr<QNLabelSliderView>& slider,
                                              std::string key) {
  // Both closures hold the slider weakly, so the binding does not extend its life. Once the slider
  // is gone, showing does nothing and reading gives 0.0.
  std::weak_ptr<QNLabelSliderView> weak = slider;
  return bindControl(
      slider, std::move(key),
      [weak](const platform::Value& value) {
        if (auto s = weak.lock()) s->setDoubleValue(value.doubleValue());
      },
      [weak] { return platform::Value(weak.lock() ? weak.lock()->doubleValue() : 0.0); });
}

// By index (the action pop-ups) or by tag (the mouse-button pop-up).
std::shared_ptr<TWPrefsKeyBinding> bindPopUp(const std::shared_ptr<platform::PopUpButton>& popUp,
                                             std::string key, bool byTag) {
  std::weak_ptr<platform::PopUpButton> weak = popUp;
  return bindControl(
      popUp, std::move(key),
      [weak, byTag](const platform::Value& value) {
        auto p = weak.lock();
        if (!p) return;
        if (byTag) {
          // Matches the value against tags, not positions: in the mouse-button pop-up 6 selects
          // the item at index 5. Taken as an index, the same 6 would lie past the last item.
          p->selectItemWithTag(value.integerValue());
        } else {
          p->selectItemAtIndex(value.integerValue());
        }
      },
      [weak, byTag] {
        auto p = weak.lock();
        // No selection is read as an empty value, so it cannot be mistaken for index 0 or tag 0.
        if (!p || !p->selectedItem()) return platform::Value();
        return platform::Value(
            static_cast<std::int64_t>(byTag ? p->selectedItem()->tag() : p->indexOfSelectedItem()));
      });
}

std::shared_ptr<platform::PopUpButton> popUp(platform::Rect frame) {
  return std::make_shared<platform::PopUpButton>(frame, false);
}

// The switch is 30 points high at y 10, which leaves 10 points on either side in the panel's 50.
// No binding is made for it here; the owner receives it through its setter.
void buildMouseWheelPanel(TWPrefsWindow& owner, Objects& objects) {
  auto panel = optionView(50);
  auto reverse = addSwitch(*panel, "Reverse the direction", 64, 10);
  owner.setMouseWheelOptionView(panel);
  owner.setMouseWheelReverseDirectionSwitch(reverse);
  objects.push_back(panel);
}

void buildNavigatorPanel(TWPrefsWindow& owner, Objects& objects) {
  auto panel = optionView(112);
  panel->addSubview(label("Screen edge sensitivity", makeRect(20, 84, 300, 18)));
  auto sensitivity = std::make_shared<QNLabelSliderView>(makeRect(20, 60, 460, 21));
  sensitivity->setMinValue(-100);
  sensitivity->setMaxValue(100);
  panel->addSubview(label("Show the Navigator", makeRect(20, 34, 300, 18)));
  auto delay = std::make_shared<QNLabelSliderView>(makeRect(20, 10, 460, 21));
  delay->setMinValue(0);
  delay->setMaxValue(1.25);
  for (const auto& slider : {sensitivity, delay}) {
    slider->setAutoresizingMask(platform::kViewWidthSizable);
    panel->addSubview(slider);
  }
  // The ranges are set before this point because the binding pushes the stored value into the
  // slider at once. The binding is added to the list because it is the slider's target and needs a
  // holder of its own.
  objects.push_back(bindSlider(sensitivity, kTarnwellPrefsNavigatorScreenBorderSensitivity));
  objects.push_back(bindSlider(delay, kTarnwellPrefsNavigatorNearBorderDelay));
  owner.setNavigatorOptionView(panel);
  owner.setNavigatorBorderSensitivitySlider(sensitivity);
  owner.setNavigatorBorderAppearDelaySlider(delay);
  objects.push_back(panel);
}

void buildPuckPanel(TWPrefsWindow& owner, Objects& objects) {
  auto panel = optionView(196);
  auto showLabels = addSwitch(*panel, "Show the labels", 20, 156);

  auto mouseButton = popUp(makeRect(250, 118, 230, 26));
  panel->addSubview(labelBeside("Open with", 20, 200, mouseButton->frame()));
  // The items and their tags must be in place before bindPopUp, whose first show looks up the
  // stored tag immediately and would find nothing to select in an empty pop-up.
  for (const MouseButtonItem& entry : kMouseButtons) {
    mouseButton->addItemWithTitle(entry.title);
    mouseButton->lastItem()->setTag(entry.tag);
  }
  panel->addSubview(mouseButton);
  objects.push_back(bindPopUp(mouseButton, kTarnwellPrefsPuckBindToMouseButton, true));

  auto separator = std::make_shared<QNBlockView>(makeRect(20, 104, 460, 2));
  separator->setAutoresizingMask(platform::kViewWidthSizable);
  panel->addSubview(separator);

  // The four segments of the puck, in a cross.
  auto top = popUp(makeRect(170, 70, 160, 26));
  panel->addSubview(labelBeside("Actions", 20, 120, top->frame()));
  // Left (20 to 180) and right (320 to 480) each overlap the span of top and bottom (170 to 330)
  // by 10 points in x. They stay apart because the rows lie at y 10, 40 and 70, 30 apart, and a
  // pop-up is only 26 high.
  auto left = popUp(makeRect(20, 40, 160, 26));
  auto right = popUp(makeRect(320, 40, 160, 26));
  auto bottom = popUp(makeRect(170, 10, 160, 26));
  for (const auto& p : {top, left, right, bottom}) panel->addSubview(p);
  // These four keys store the position of the chosen item, so reordering the items of an action
  // pop-up would change what a saved value selects.
  objects.push_back(bindPopUp(left, kTarnwellPrefsPuckActionCodeLeft, false));
  objects.push_back(bindPopUp(right, kTarnwellPrefsPuckActionCodeRight, false));
  objects.push_back(bindPopUp(top, kTarnwellPrefsPuckActionCodeTop, false));
  objects.push_back(bindPopUp(bottom, kTarnwellPrefsPuckActionCodeBottom, false));

  owner.setPuckOptionView(panel);
  owner.setPuckShowLabelsSwitch(showLabels);
  owner.setPuckSeperatorView(separator);
  owner.setPuckMouseButtonPopupView(mouseButton);
  owner.setPuckLeftActionPopupView(left);
  owner.setPuckRightActionPopupView(right);
  owner.setPuckTopActionPopupView(top);
  owner.setPuckBottomActionPopupView(bottom);
  objects.push_back(panel);
}

// Returns nullopt before anything is made when the owner is not a TWPrefsWindow. Otherwise the
// list holds the window, the toolbar delegate, the bindings and the panels.
std::optional<Objects> buildInterface(const platform::NibRegistry::LoadContext& context) {
  auto owner = std::dynamic_pointer_cast<TWPrefsWindow>(context.owner);
  if (!owner) return std::nullopt;
  Objects objects;
  auto window = platform::Window::makeWithContentRect(
      makeRect(470, 300, kWidth, 300),
      platform::kWindowStyleMaskTitled | platform::kWindowStyleMaskClosable);
  window->setTitle(TarnwellLocalizedString("Tarnwell Preferences"));
  window->setDelegate(owner);
  // Builds the runtime class with its choosePane: method before the delegate can become the target
  // of a button.
  PaneToolbarDelegate::runtimeClass();
  auto toolbarDelegate = std::make_shared<PaneToolbarDelegate>(owner);
  auto toolbar = std::make_shared<platform::Toolbar>("TWPrefsToolbar");
  toolbar->setDelegate(toolbarDelegate);
  toolbar->setDisplayMode(platform::ToolbarDisplayMode::IconAndLabel);
  window->setToolbar(toolbar);
  auto container = std::make_shared<platform::View>(window->contentView()->bounds());
  container->setAutoresizingMask(platform::kViewWidthSizable | platform::kViewHeightSizable);
  window->contentView()->addSubview(container);
  // The owner gets its window, toolbar and container first, so the panel setters called by the
  // three builders below run on an owner that already has them.
  owner->setWindow(window);
  owner->setWindowToolbar(toolbar);
  owner->setContainerView(container);
  objects.push_back(window);
  objects.push_back(toolbarDelegate);
  buildMouseWheelPanel(*owner, objects);
  buildNavigatorPanel(*owner, objects);
  buildPuckPanel(*owner, objects);
  return objects;
}

}  // namespace

// A repeated call finds the nib and returns without registering it again. With no main bundle
// nothing is registered, and a later call can still do it. Only the builder's address is handed
// over here, so no window is made by this call.
void TWPrefsRegisterInterface() {
  auto bundle = platform::Bundle::mainBundle();
  if (!bundle || platform::NibRegistry::hasNib(*bundle, "TWPrefs")) return;
  platform::NibRegistry::registerNib(*bundle, "TWPrefs", &buildInterface);
}
