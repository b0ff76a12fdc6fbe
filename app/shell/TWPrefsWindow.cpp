/*
 * Runs the preferences window from loading to closing. open() loads the interface when there is no
 * window; load() makes the stripe stack, fills paneContents_ with the rows' stripes and shows the
 * first pane. A change of the stack's frame comes back through observation and queues a fit, which
 * moves the window's bottom edge. Queued and delayed work holds the window object weakly, so it
 * may be destroyed in the meantime. close() takes down what load() made, so the next open() starts
 * afresh. PanesPresenter puts all this behind the interface that the preferences controller uses.
 */
#include "app/shell/TWPrefsWindow.h"

#include <cmath>
#include <utility>
#include <vector>

#include "QNKit/NSCategories/NSBundleTools.h"
#include "QNKit/system/QNLoginItem.h"
#include "QNKit/theme/QNTheme.h"
#include "app/engine/Tarnwell.h"
#include "app/engine/TarnwellLocalization.h"
#include "app/engine/TarnwellPreferenceKeys.h"
#include "app/shell/TWPrefsInterface.h"
#include "app/shell/TWPrefsKeyBinding.h"
#include "app/shell/TWPrefsSliders.h"
#include "app/shell/TWSenderAction.h"
#include "platform/core/ClassBuilder.h"
#include "platform/graphics/Image.h"
#include "platform/runtime/DispatchQueue.h"
#include "platform/storage/Bundle.h"
#include "platform/ui/Application.h"
#include "platform/ui/AutoresizingMask.h"
#include "platform/ui/MenuItem.h"
#include "platform/ui/SystemImages.h"

namespace {

// Only the address counts: it marks the observation of the stack's frame, and removing the
// observation must pass the same address.
const char kStackFrameContext = 0;
// The close button's close waits this long, so the click ends first.
constexpr platform::TimeInterval kCloseDelay = 0.01;
constexpr unsigned kFlexibleSize = platform::kViewWidthSizable | platform::kViewHeightSizable;

// The application's image of that name, else the system's ("NSUser").
std::shared_ptr<platform::Image> namedImage(const char* name) {
  if (auto image = platform::Image::imageNamed(name)) return image;
  return platform::systemImageNamed(name);
}

// Whole points, as the platform's integral rect makes them.
platform::Rect integralRect(const platform::Rect& r) {
  // The edges are rounded outward, not the size: x = 10.4 with width 20.2 ends at 30.6, so the
  // result runs from 10 to 31 and is 21 wide.
  const double x0 = std::floor(r.origin.x), y0 = std::floor(r.origin.y);
  const double x1 = std::ceil(r.origin.x + r.size.width);
  const double y1 = std::ceil(r.origin.y + r.size.height);
  return platform::makeRect(x0, y0, x1 - x0, y1 - y0);
}

// Makes one TWPrefsWindow on the first open and keeps it. Its contents come and go with open() and
// close(), while the object and its updates handler stay.
class PanesPresenter : public TWPrefsWindowPresenter {
 public:
  explicit PanesPresenter(TWPrefsWindow::UpdatesSettingsHandler updatesSettings)
      : updatesSettings_(std::move(updatesSettings)) {}

  void open(TWPrefs& prefs) override {
    if (!window_) {
      window_ = TWPrefsWindow::create();
      window_->setUpdatesSettingsHandler(updatesSettings_);
    }
    std::weak_ptr<TWPrefs> weak = std::static_pointer_cast<TWPrefs>(prefs.shared_from_this());
    // This has to be set before open(), because load() looks for it to decide who keeps the two
    // switches in step. The handler stays in the window after this call, so it holds the
    // controller weakly and does nothing once that is gone.
    window_->setSwitchOutletsHandler([weak](const std::shared_ptr<QNSwitchView>& reverse,
                                            const std::shared_ptr<QNSwitchView>& labels) {
      auto prefs = weak.lock();
      if (!prefs) return;
      prefs->setMouseWheelReverseDirectionSwitch(reverse);
      prefs->setPuckShowLabelsSwitch(labels);
    });
    window_->open();
  }
  void close(TWPrefs&) override {
    if (window_) window_->close();
  }

 private:
  TWPrefsWindow::UpdatesSettingsHandler updatesSettings_;
  std::shared_ptr<TWPrefsWindow> window_;
};

}  // namespace

std::unique_ptr<TWPrefsWindowPresenter> makeTWPrefsWindowPresenter(
    TWPrefsWindow::UpdatesSettingsHandler updatesSettings) {
  return std::make_unique<PanesPresenter>(std::move(updatesSettings));
}

const std::shared_ptr<platform::Class>& TWPrefsWindow::runtimeClass() {
  using W = TWPrefsWindow;
  // A local static, so the class and its two actions are registered once, on the first call.
  static const std::shared_ptr<platform::Class> cls =
      platform::ClassBuilder<W>("TWPrefsWindow", platform::Class::root())
          .method("switchPaneContents:", "v@:@", TWSenderAction(&W::switchPaneContents))
          .method("guidedTour:", "v@:@", TWSenderAction(&W::guidedTour))
          .commit();
  return cls;
}

std::shared_ptr<TWPrefsWindow> TWPrefsWindow::create() {
  runtimeClass();
  return std::make_shared<TWPrefsWindow>(Private{});
}

// Covers a window object dropped without close(). After close() the timer, the stack and the
// window outlet are empty, so nothing is invalidated or removed twice.
TWPrefsWindow::~TWPrefsWindow() {
  if (closeTimer_) closeTimer_->invalidate();
  if (stackView_) {
    platform::KeyValueObserving::removeObserver(*stackView_, this, "frame", &kStackFrameContext);
  }
  if (auto w = window()) w->close();
}

void TWPrefsWindow::open() {
  if (!window() && !load()) return;
  auto w = window();
  if (!w) return;
  // Fitted at once and without animation, so the window already has its size when it comes to the
  // front.
  adjustWindowSize(false);
  platform::Application::sharedApplication()->activateIgnoringOtherApps(true);
  w->orderFront();
  w->makeKeyWindow();
}

// The order matters. Loading the description sets the outlets that the rest reads; makeStack()
// needs the container, buildRows() needs the option panels and fills paneContents_, and
// switchPaneContents() needs both the stack and that map. False means that the interface did not
// load or set no window.
bool TWPrefsWindow::load() {
  TWPrefsRegisterInterface();
  if (!NSBundleTools::loadNibFile(platform::Bundle::mainBundle(), "TWPrefs", shared_from_this(),
                                  std::string("Localizable"), &nibTrackingObject_, false)) {
    return false;
  }
  if (!window()) return false;
  if (auto separator = puckSeperatorView()) {
    separator->setDrawRectBlock([](QNBlockView& view, const platform::Rect&) {
      QNTheme::sharedTheme()->drawGradientSeperatorInRect(view.bounds(), true, 1.0, 1.0);
    });
  }
  if (!stackView_) makeStack();
  buildRows();
  // Without a selected item switchPaneContents() would return early and leave the stack unfilled.
  if (auto toolbar = windowToolbar()) toolbar->setSelectedItemIdentifier(kPaneGeneral);
  switchPaneContents(nullptr);
  stackView_->setAutoresizingMask(kFlexibleSize);
  // The scroll view has to follow the window's height: fittedFrame() treats all the height outside
  // it as fixed.
  stackScrollView_->setAutoresizingMask(kFlexibleSize);
  if (auto container = containerView()) container->addSubview(stackScrollView_);
  // With a handler set, its owner takes over both switches and no bindings are made here, so a
  // switch does not get two.
  if (switchOutletsHandler_) {
    switchOutletsHandler_(mouseWheelReverseDirectionSwitch(), puckShowLabelsSwitch());
  } else {
    // Nobody else keeps these two in step: bind them here.
    auto bindSwitch = [this](const std::shared_ptr<QNSwitchView>& view, const char* key) {
      if (!view) return;
      std::weak_ptr<QNSwitchView> weak = view;
      auto binding = TWPrefsKeyBinding::bind(
          key,
          [weak](const platform::Value& value) {
            if (auto v = weak.lock()) v->setOn(value.boolValue());
          },
          [weak] { return platform::Value(weak.lock() && weak.lock()->on()); });
      view->setTarget(binding);
      view->setAction(TWPrefsKeyBinding::kAction);
      // The list owns the binding while the window is loaded; close() lets go of it.
      ownSwitchBindings_.push_back(binding);
    };
    bindSwitch(mouseWheelReverseDirectionSwitch(),
               kTarnwellPrefsMouseWheelSwitchingReverseDirection);
    bindSwitch(puckShowLabelsSwitch(), kTarnwellPrefsPuckShowLabels);
  }
  return true;
}

void TWPrefsWindow::makeStack() {
  auto container = containerView();
  const platform::Rect bounds = container ? container->bounds() : platform::Rect{};
  // The call returns the scroll view and hands back the stack through its first argument. Without
  // a container both start from an empty rect.
  stackScrollView_ = QNStripeStackView::scrollViewAndStripeStackView(&stackView_, bounds);
  stackView_->setFillEmptySpaceWithFillerView(false);
  // The window is fitted to the stack's full height, so there should be nothing to scroll to.
  stackScrollView_->setHasVerticalScroller(false);
  stackScrollView_->setVerticalScrollElasticity(platform::ScrollElasticity::None);
  // The observer pointer shares ownership with this object but points at its KeyValueObserver
  // base, so the window must be owned by a shared_ptr, as create() makes it. Key path and context
  // must match the removals in close() and the destructor.
  platform::KeyValueObserving::addObserver(
      stackView_,
      std::shared_ptr<platform::KeyValueObserver>(shared_from_this(),
                                                  static_cast<KeyValueObserver*>(this)),
      "frame", platform::kKeyValueObservingOptionNew | platform::kKeyValueObservingOptionOld,
      &kStackFrameContext);
}

void TWPrefsWindow::observeValueForKeyPath(const std::string& keyPath,
                                           const std::shared_ptr<platform::Object>&,
                                           const platform::KeyValueChange& change,
                                           const void* context) {
  if (context != &kStackFrameContext || keyPath != "frame") return;
  // A frame set again to what it was changes nothing here.
  if (change.oldValue && change.newValue && *change.oldValue == *change.newValue) return;
  // Also reached when the old or the new value is missing: an unknown change counts as a change.
  adjustWindowSize(true);
}

// Both containers are emptied first, so loading again does not double the rows. Each row ends in
// addOptionToPane(), and the order of these calls is the order of the rows in their pane.
void TWPrefsWindow::buildRows() {
  paneContents_.clear();
  options_.clear();
  // Weak, because a row's handler is held by the row and the row by options_: a strong pointer
  // would make a cycle that keeps the window object alive.
  std::weak_ptr<TWPrefsWindow> weak = std::static_pointer_cast<TWPrefsWindow>(shared_from_this());

  auto login = TWPrefsOption::initWithImage(namedImage("NSUser"),
                                            TarnwellLocalizedString("Launch Tarnwell at Login"),
                                            std::nullopt, nullptr);
  // The row has no key, so the login item itself is the stored state and is asked anew each time
  // the row wants its value.
  login->setGetPrefsValueHandler([](TWPrefsOption&) {
    return QNLoginItem::loginItemWithCurrentApplication()->launchAtLogin();
  });
  login->setSetPrefsValueHandler([](TWPrefsOption&, bool value) {
    QNLoginItem::loginItemWithCurrentApplication()->setLaunchAtLogin(value);
  });
  addOptionToPane(login, kPaneGeneral);

  auto updates = TWPrefsOption::initWithImage(
      namedImage("IconUpdater"), TarnwellLocalizedString("Updates, news and anonymous statistics"),
      std::nullopt, nullptr);
  // Set before addOptionToPane(), whose compose() makes the row's switch or button.
  updates->setLabelButtonText(TarnwellLocalizedString("Settings.."));
  updates->setClickButtonHandler([weak](TWPrefsOption&, platform::Button& button) {
    auto self = weak.lock();
    // The handler is looked up at the click, so one set after loading works too, and without one
    // the click does nothing.
    if (self && self->updatesSettingsHandler_) self->updatesSettingsHandler_(button);
  });
  addOptionToPane(updates, kPaneGeneral);

  addOptionToPane(TWPrefsOption::initWithImage(
                      namedImage("IconScrollWheel"),
                      TarnwellLocalizedString("Space Switching via Mousewheel (left/right)"),
                      kTarnwellPrefsMouseWheelSwitchingEnabled, mouseWheelOptionView()),
                  kPaneMouseWheel);

  if (auto slider = navigatorBorderSensitivitySlider()) {
    slider->setSegments(TWPrefsSliders::sensitivitySegments());
  }
  if (auto slider = navigatorBorderAppearDelaySlider()) {
    slider->setSegments(TWPrefsSliders::delaySegments());
  }
  addOptionToPane(TWPrefsOption::initWithImage(
                      namedImage("IconNavigator"), TarnwellLocalizedString("Navigator"),
                      kTarnwellPrefsNavigatorEnabled, navigatorOptionView()),
                  kPaneNavigator);

  bindPuckActionPopUps();
  addOptionToPane(
      TWPrefsOption::initWithImage(namedImage("IconPuck"), TarnwellLocalizedString("Gesture Puck"),
                                   kTarnwellPrefsPuckEnabled, puckOptionView()),
      kPanePuck);
}

void TWPrefsWindow::bindPuckActionPopUps() {
  auto engine = Tarnwell::sharedTarnwell();
  // Without an engine there are no current actions to show, and the pop-ups stay as the interface
  // made them.
  if (!engine) return;
  const std::pair<std::shared_ptr<platform::PopUpButton>, TarnwellActionCode> popUps[] = {
      {puckTopActionPopupView(), engine->puckActionTop()},
      {puckBottomActionPopupView(), engine->puckActionBottom()},
      {puckLeftActionPopupView(), engine->puckActionLeft()},
      {puckRightActionPopupView(), engine->puckActionRight()},
  };
  for (const auto& [popUp, code] : popUps) {
    if (!popUp) continue;
    popUp->setMenu(puckActionsMenuPreselect(code));
    // The code serves as the index, which holds because the menu keeps a separator at index 1:
    // code 3 is the item at index 3. The menu must be in place first, as the index refers to its
    // items.
    popUp->selectItemAtIndex(code);
  }
}

void TWPrefsWindow::addOptionToPane(const std::shared_ptr<TWPrefsOption>& option,
                                    const std::string& pane) {
  // A panel that already has a drawing block keeps it; the others get the linen background.
  if (const auto& options = option->optionsView(); options && !options->drawRectBlock()) {
    auto linen = QNTheme::sharedTheme()->recessedLinenBackgroundDrawBlock();
    options->setDrawRectBlock(
        [linen](QNBlockView& view, const platform::Rect& dirty) { linen(&view, dirty); });
  }
  // compose() makes the stripes, so it must run before they are read below.
  option->compose();
  auto& stripes = paneContents_[pane];
  stripes.push_back(option->labelStripeStackItem());
  // The options stripe comes directly after its row's bar; a row without one adds a single stripe.
  if (option->optionsStripeStackItem()) stripes.push_back(option->optionsStripeStackItem());
  options_.push_back(option);
}

void TWPrefsWindow::switchPaneContents(const std::shared_ptr<platform::Object>&) {
  auto toolbar = windowToolbar();
  if (!toolbar || toolbar->selectedItemIdentifier().empty() || !stackView_) return;
  // The pane buttons show which one is chosen.
  for (const auto& item : toolbar->items()) {
    if (auto button = std::dynamic_pointer_cast<platform::Button>(item->view())) {
      button->setState(item->itemIdentifier() == toolbar->selectedItemIdentifier() ? 1 : 0);
    }
  }
  auto pane = paneContents_.find(toolbar->selectedItemIdentifier());
  // An identifier without a pane empties the stack. No fit is asked for here: if the new stripes
  // change the stack's frame, the observer queues one.
  stackView_->setItems(pane != paneContents_.end() ? pane->second : QNStripeStackView::Items{});
}

void TWPrefsWindow::adjustWindowSize(bool animated) {
  if (!animated) {
    fitWindow(false);
    return;
  }
  // One fit waits at a time, sized when it runs: after the stack has
  // finished composing.
  if (fitQueued_) return;
  fitQueued_ = true;
  std::weak_ptr<TWPrefsWindow> weak = std::static_pointer_cast<TWPrefsWindow>(shared_from_this());
  platform::DispatchQueue::main()->async([weak] {
    auto self = weak.lock();
    if (!self) return;
    // Cleared before the fit and not after it, so that a change of the stack during the fit can
    // queue another.
    self->fitQueued_ = false;
    self->fitWindow(true);
  });
}

std::optional<platform::Rect> TWPrefsWindow::fittedFrame() const {
  auto w = window();
  if (!w || !stackView_ || !stackScrollView_ || !stackScrollView_->window()) return std::nullopt;
  const platform::Rect frame = w->frame();
  platform::Rect target = frame;
  // Swaps the scroll view's height for the stack's and keeps the rest. A window at y = 300 and 400
  // high, with a scroll view of 300 and a stack of 200, becomes 400 - 300 + 200 = 300 high; y
  // becomes 300 + (400 - 300) = 400, and the top edge stays at 700.
  target.size.height =
      frame.size.height - stackScrollView_->frame().size.height + stackView_->bounds().size.height;
  // The top edge stays where it is.
  target.origin.y = frame.origin.y + (frame.size.height - target.size.height);
  return target;
}

void TWPrefsWindow::fitWindow(bool animate) {
  // The running animation's window steps recompose the stack and ask again:
  // they are answered by the check after it.
  if (animatingFit_) return;
  auto w = window();
  auto target = fittedFrame();
  if (!w || !target) return;
  if (*target != w->frame()) {
    // Raised only for an animated fit; requests that arrive while it is up return at the top of
    // this method.
    animatingFit_ = animate;
    w->setFrame(*target, true, animate);
    animatingFit_ = false;
    // The stack may have taken another height while the window moved, and requests made then were
    // dropped. So it is measured again, and a difference is corrected in one step without
    // animation.
    if (auto settled = fittedFrame(); settled && *settled != w->frame()) {
      w->setFrame(*settled, true, false);
    }
  }
  // Runs even when the window already had the right frame. Rounding a whole frame gives the same
  // frame, so a pop-up that is already on whole points is not set again.
  for (const auto& popUp : {puckTopActionPopupView(), puckBottomActionPopupView()}) {
    if (popUp && integralRect(popUp->frame()) != popUp->frame()) {
      popUp->setFrame(integralRect(popUp->frame()));
    }
  }
}

std::shared_ptr<platform::Menu> TWPrefsWindow::puckActionsMenuPreselect(
    TarnwellActionCode current) {
  auto menu = std::make_shared<platform::Menu>("");
  for (TarnwellActionCode code = 0; code <= 9; ++code) {
    if (code == 1) {
      // The separator takes the place of code 1, so the later items keep an index equal to their
      // code.
      menu->addItem(platform::MenuItem::separatorItem());
      continue;
    }
    const std::string name = Tarnwell::nameForActionCode(code);
    // Stops instead of skipping: a skipped code would move the items after it to an index below
    // their code.
    if (name.empty()) break;
    auto item = std::make_shared<platform::MenuItem>(name, "", "");
    if (code == current) item->setState(platform::MenuItemState::On);
    menu->addItem(item);
  }
  return menu;
}

void TWPrefsWindow::guidedTour(const std::shared_ptr<platform::Object>& sender) {
  platform::Application::sharedApplication()->sendAction("guidedTour", nullptr, sender);
}

bool TWPrefsWindow::respondsToWindowOperation(platform::WindowDelegateOperation operation) const {
  // The class implements just this one delegate operation; another override needs its operation
  // accepted here as well.
  return operation == platform::WindowDelegateOperation::ShouldClose;
}

bool TWPrefsWindow::windowShouldClose(platform::Window&) {
  // A second click within the delay starts the wait again instead of leaving two timers running.
  if (closeTimer_) closeTimer_->invalidate();
  std::weak_ptr<TWPrefsWindow> weak = std::static_pointer_cast<TWPrefsWindow>(shared_from_this());
  closeTimer_ = platform::Timer::scheduled(kCloseDelay, false,
                                           [weak](const std::shared_ptr<platform::Timer>&) {
                                             if (auto self = weak.lock()) self->close();
                                           });
  // Refuses the platform's own close, because close() must also take down the stack, the rows and
  // the interface.
  return false;
}

void TWPrefsWindow::close() {
  // A direct call also cancels a close that is still waiting, which could otherwise shut a window
  // opened again within the delay.
  if (closeTimer_) closeTimer_->invalidate();
  closeTimer_.reset();
  if (auto w = window()) w->close();
  // The outlet is weak but is cleared by hand: if something still held the old window, open()
  // would find it and skip load().
  window_.reset();
  if (stackView_) {
    // The observation has to end while the stack is still at hand, so this comes before the stack
    // is let go.
    platform::KeyValueObserving::removeObserver(*stackView_, this, "frame", &kStackFrameContext);
  }
  stackScrollView_.reset();
  stackView_.reset();
  paneContents_.clear();
  options_.clear();
  ownSwitchBindings_.clear();
  // The interface's objects go last, after the rows and bindings that work with its views.
  NSBundleTools::releaseNibFile(&nibTrackingObject_);
}
