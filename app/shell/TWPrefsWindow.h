// The preferences window: four panes ("general", "mousewheel", "navigator",
// "puck") chosen from the window's toolbar, each a stripe stack of option
// rows (TWPrefsOption). The window grows and shrinks with the stack's
// composed height, keeping its top edge where it is. Its interface comes
// from the "TWPrefs" interface description of the main bundle
// (TWPrefsInterface.cpp), which binds the sliders, pop-ups and switches of
// the option panels to their defaults keys.
//
// The window and everything in it exist between open() and close(); the
// close button closes it a moment later through close(), and the next
// open() builds it all again. Main thread only.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QNKit/controls/QNBlockView.h"
#include "QNKit/controls/QNLabelSlider.h"
#include "QNKit/controls/QNSwitchView.h"
#include "QNKit/lists/QNStripeStackView.h"
#include "app/engine/TarnwellActionCode.h"
#include "app/shell/TWPrefs.h"
#include "app/shell/TWPrefsOption.h"
#include "platform/core/Class.h"
#include "platform/core/KeyValueObserving.h"
#include "platform/core/Object.h"
#include "platform/runtime/Timer.h"
#include "platform/ui/Button.h"
#include "platform/ui/Menu.h"
#include "platform/ui/PopUpButton.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/Toolbar.h"
#include "platform/ui/Window.h"
#include "platform/ui/WindowDelegate.h"

// The presenter the preferences controller opens and closes the window
// through: the window's two switches become the controller's outlets, so its
// connections keep them in step with their keys. `updatesSettings` is the
// updates row's button action (TWPrefsWindow::UpdatesSettingsHandler).
std::unique_ptr<TWPrefsWindowPresenter> makeTWPrefsWindowPresenter(
    std::function<void(platform::Button& button)> updatesSettings = nullptr);

class TWPrefsWindow : public platform::Object,
                      public platform::KeyValueObserver,
                      public platform::WindowDelegate {
 public:
  // Shows the update settings next to the updates row's button.
  using UpdatesSettingsHandler = std::function<void(platform::Button& button)>;
  // Told after each load which switches show the two keys that the
  // preferences controller keeps in step itself.
  using SwitchOutletsHandler = std::function<void(const std::shared_ptr<QNSwitchView>& reverse,
                                                  const std::shared_ptr<QNSwitchView>& labels)>;

  static constexpr const char* kPaneGeneral = "general";
  static constexpr const char* kPaneMouseWheel = "mousewheel";
  static constexpr const char* kPaneNavigator = "navigator";
  static constexpr const char* kPanePuck = "puck";

  struct Private {};
  explicit TWPrefsWindow(Private) {}
  static std::shared_ptr<TWPrefsWindow> create();
  ~TWPrefsWindow() override;
  static const std::shared_ptr<platform::Class>& runtimeClass();

  // Loads the window when it is not loaded, then fits it, activates the
  // application and brings the window to the front as the key window.
  void open();
  // The toolbar items' action: shows the selected pane.
  void switchPaneContents(const std::shared_ptr<platform::Object>& sender);
  // Sizes the window to the stack's height, keeping the top edge.
  void adjustWindowSize(bool animated);
  // Items 0-9 with index 1 a separator, titled with the engine's action
  // names (up to the first code without one); the current code is checked.
  static std::shared_ptr<platform::Menu> puckActionsMenuPreselect(TarnwellActionCode current);
  // Forwards the guided-tour action to the application delegate.
  void guidedTour(const std::shared_ptr<platform::Object>& sender);
  // Closes the window 0.01 s later through close() and answers no.
  bool respondsToWindowOperation(platform::WindowDelegateOperation operation) const override;
  bool windowShouldClose(platform::Window& window) override;
  // Closes the window and lets go of it, the stack, the rows and the interface.
  void close();

  void setUpdatesSettingsHandler(UpdatesSettingsHandler handler) {
    updatesSettingsHandler_ = std::move(handler);
  }
  void setSwitchOutletsHandler(SwitchOutletsHandler handler) {
    switchOutletsHandler_ = std::move(handler);
  }

  void observeValueForKeyPath(const std::string& keyPath,
                              const std::shared_ptr<platform::Object>& object,
                              const platform::KeyValueChange& change, const void* context) override;

  // The stripes of each pane, in order (refilled on every load).
  const std::map<std::string, std::vector<std::shared_ptr<QNStripeStackItem>>>& paneContents()
      const {
    return paneContents_;
  }
  const std::vector<std::shared_ptr<TWPrefsOption>>& options() const { return options_; }
  const std::shared_ptr<QNStripeStackView>& stackView() const { return stackView_; }
  const std::shared_ptr<platform::ScrollView>& stackScrollView() const { return stackScrollView_; }

  // Outlets, set by the interface description (not retained: the
  // interface's top-level objects hold them).
#define TW_PREFS_OUTLET(Type, name, Name)                       \
  std::shared_ptr<Type> name() const { return name##_.lock(); } \
  void set##Name(const std::shared_ptr<Type>& view) { name##_ = view; }
  TW_PREFS_OUTLET(platform::Window, window, Window)
  TW_PREFS_OUTLET(platform::Toolbar, windowToolbar, WindowToolbar)
  TW_PREFS_OUTLET(platform::View, containerView, ContainerView)
  TW_PREFS_OUTLET(QNBlockView, mouseWheelOptionView, MouseWheelOptionView)
  TW_PREFS_OUTLET(QNSwitchView, mouseWheelReverseDirectionSwitch, MouseWheelReverseDirectionSwitch)
  TW_PREFS_OUTLET(QNBlockView, navigatorOptionView, NavigatorOptionView)
  TW_PREFS_OUTLET(QNLabelSliderView, navigatorBorderSensitivitySlider,
                  NavigatorBorderSensitivitySlider)
  TW_PREFS_OUTLET(QNLabelSliderView, navigatorBorderAppearDelaySlider,
                  NavigatorBorderAppearDelaySlider)
  TW_PREFS_OUTLET(QNBlockView, puckOptionView, PuckOptionView)
  TW_PREFS_OUTLET(QNSwitchView, puckShowLabelsSwitch, PuckShowLabelsSwitch)
  TW_PREFS_OUTLET(QNBlockView, puckSeperatorView, PuckSeperatorView)
  TW_PREFS_OUTLET(platform::PopUpButton, puckMouseButtonPopupView, PuckMouseButtonPopupView)
  TW_PREFS_OUTLET(platform::PopUpButton, puckLeftActionPopupView, PuckLeftActionPopupView)
  TW_PREFS_OUTLET(platform::PopUpButton, puckRightActionPopupView, PuckRightActionPopupView)
  TW_PREFS_OUTLET(platform::PopUpButton, puckTopActionPopupView, PuckTopActionPopupView)
  TW_PREFS_OUTLET(platform::PopUpButton, puckBottomActionPopupView, PuckBottomActionPopupView)
#undef TW_PREFS_OUTLET

  // Test-only.

  // Whether a close is waiting for its 0.01 s.
  bool isClosePendingForTesting() const { return closeTimer_ != nullptr; }

 private:
  bool load();
  void makeStack();
  void buildRows();
  void addOptionToPane(const std::shared_ptr<TWPrefsOption>& option, const std::string& pane);
  void bindPuckActionPopUps();
  // The window's frame for the stack's height; none without a window around the stack.
  std::optional<platform::Rect> fittedFrame() const;
  void fitWindow(bool animate);

  std::shared_ptr<platform::Object> nibTrackingObject_;
  std::shared_ptr<platform::ScrollView> stackScrollView_;
  std::shared_ptr<QNStripeStackView> stackView_;
  std::map<std::string, std::vector<std::shared_ptr<QNStripeStackItem>>> paneContents_;
  // The rows live as long as their stripes are shown.
  std::vector<std::shared_ptr<TWPrefsOption>> options_;
  std::shared_ptr<platform::Timer> closeTimer_;
  bool fitQueued_ = false;
  bool animatingFit_ = false;
  UpdatesSettingsHandler updatesSettingsHandler_;
  SwitchOutletsHandler switchOutletsHandler_;
  std::vector<std::shared_ptr<platform::Object>> ownSwitchBindings_;

  std::weak_ptr<platform::Window> window_;
  std::weak_ptr<platform::Toolbar> windowToolbar_;
  std::weak_ptr<platform::View> containerView_;
  std::weak_ptr<QNBlockView> mouseWheelOptionView_;
  std::weak_ptr<QNSwitchView> mouseWheelReverseDirectionSwitch_;
  std::weak_ptr<QNBlockView> navigatorOptionView_;
  std::weak_ptr<QNLabelSliderView> navigatorBorderSensitivitySlider_;
  std::weak_ptr<QNLabelSliderView> navigatorBorderAppearDelaySlider_;
  std::weak_ptr<QNBlockView> puckOptionView_;
  std::weak_ptr<QNSwitchView> puckShowLabelsSwitch_;
  std::weak_ptr<QNBlockView> puckSeperatorView_;
  std::weak_ptr<platform::PopUpButton> puckMouseButtonPopupView_;
  std::weak_ptr<platform::PopUpButton> puckLeftActionPopupView_;
  std::weak_ptr<platform::PopUpButton> puckRightActionPopupView_;
  std::weak_ptr<platform::PopUpButton> puckTopActionPopupView_;
  std::weak_ptr<platform::PopUpButton> puckBottomActionPopupView_;
};
