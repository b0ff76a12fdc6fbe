// One row of the preferences window: a 500 × 48 bar with an icon, a title and
// either an on/off switch or a push button, optionally followed by an
// options panel that shows only while the row is on. The row's value is a
// boolean defaults key (through the shared defaults controller), or, for a
// row without a key, what its get and set callbacks say. The key is
// observed, so the switch and the options panel follow it whoever changes it.
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "QNKit/controls/QNBlockView.h"
#include "QNKit/controls/QNSwitchView.h"
#include "QNKit/lists/QNStripeStackItem.h"
#include "platform/core/Class.h"
#include "platform/core/KeyValueObserving.h"
#include "platform/core/Object.h"
#include "platform/graphics/Image.h"
#include "platform/ui/Button.h"

class TWPrefsOption : public platform::Object, public platform::KeyValueObserver {
 public:
  using GetPrefsValueHandler = std::function<bool(TWPrefsOption& option)>;
  using SetPrefsValueHandler = std::function<void(TWPrefsOption& option, bool value)>;
  using ClickButtonHandler = std::function<void(TWPrefsOption& option, platform::Button& button)>;

  // Bar geometry, in the bar's coordinates.
  static constexpr double kBarWidth = 500;
  static constexpr double kBarHeight = 48;
  static constexpr platform::Rect kControlFrame{{416, 9}, {64, 30}};
  static constexpr platform::Rect kIconFrame{{20, 8}, {32, 32}};
  static constexpr double kTitleX = 64;
  static constexpr double kButtonRightMargin = 15;

  struct Private {};
  explicit TWPrefsOption(Private) {}
  static std::shared_ptr<TWPrefsOption> initWithImage(std::shared_ptr<platform::Image> image,
                                                      std::string title,
                                                      std::optional<std::string> key,
                                                      std::shared_ptr<QNBlockView> optionsView);
  ~TWPrefsOption() override;
  static const std::shared_ptr<platform::Class>& runtimeClass();

  // The key's boolean value, else the get callback's answer, else no.
  bool prefsValue();
  // Stores the key (true or false) and then calls the set callback; both
  // when both exist.
  void setPrefsValue(bool value);
  // Moves the observation from the old key to the new one (initial value
  // included).
  void setPrefsKey(std::optional<std::string> key);
  // The switch shows the value; the options stripe shows exactly while it is on.
  void updateInterfaceWithPrefsValue();
  // The switch's action.
  void switchValueChanged(const std::shared_ptr<platform::Object>& sender);
  // The button's action.
  void labelButtonClicked(const std::shared_ptr<platform::Object>& sender);
  // Makes the bar, its switch or button and the stripes (once).
  void compose();

  void observeValueForKeyPath(const std::string& keyPath,
                              const std::shared_ptr<platform::Object>& object,
                              const platform::KeyValueChange& change, const void* context) override;

  // Plain accessors (the callbacks are copied).
  const std::optional<std::string>& prefsKey() const { return prefsKey_; }
  const std::shared_ptr<platform::Image>& labelImage() const { return labelImage_; }
  void setLabelImage(std::shared_ptr<platform::Image> image) { labelImage_ = std::move(image); }
  const std::string& labelText() const { return labelText_; }
  void setLabelText(std::string text) { labelText_ = std::move(text); }
  const std::shared_ptr<QNBlockView>& labelBackgroundView() const { return labelBackgroundView_; }
  const std::shared_ptr<QNSwitchView>& labelSwitchView() const { return labelSwitchView_; }
  const std::shared_ptr<QNStripeStackItem>& labelStripeStackItem() const {
    return labelStripeStackItem_;
  }
  const std::optional<std::string>& labelButtonText() const { return labelButtonText_; }
  void setLabelButtonText(std::optional<std::string> text) { labelButtonText_ = std::move(text); }
  const std::shared_ptr<platform::Button>& labelButtonView() const { return labelButtonView_; }
  const std::shared_ptr<QNBlockView>& optionsView() const { return optionsView_; }
  void setOptionsView(std::shared_ptr<QNBlockView> view) { optionsView_ = std::move(view); }
  const std::shared_ptr<QNStripeStackItem>& optionsStripeStackItem() const {
    return optionsStripeStackItem_;
  }
  const GetPrefsValueHandler& getPrefsValueHandler() const { return getPrefsValueHandler_; }
  void setGetPrefsValueHandler(GetPrefsValueHandler h) { getPrefsValueHandler_ = std::move(h); }
  const SetPrefsValueHandler& setPrefsValueHandler() const { return setPrefsValueHandler_; }
  void setSetPrefsValueHandler(SetPrefsValueHandler h) { setPrefsValueHandler_ = std::move(h); }
  const ClickButtonHandler& clickButtonHandler() const { return clickButtonHandler_; }
  void setClickButtonHandler(ClickButtonHandler h) { clickButtonHandler_ = std::move(h); }

  // The title's rect in the bar: from x = 64 to 10 points before the control.
  platform::Rect titleRect() const;

 private:
  void makeControl();
  void makeBar();
  std::string keyPath() const;

  std::optional<std::string> prefsKey_;
  std::shared_ptr<platform::Image> labelImage_;
  std::string labelText_;
  std::shared_ptr<QNBlockView> labelBackgroundView_;
  std::shared_ptr<QNSwitchView> labelSwitchView_;
  std::shared_ptr<QNStripeStackItem> labelStripeStackItem_;
  std::optional<std::string> labelButtonText_;
  std::shared_ptr<platform::Button> labelButtonView_;
  std::shared_ptr<QNBlockView> optionsView_;
  std::shared_ptr<QNStripeStackItem> optionsStripeStackItem_;
  GetPrefsValueHandler getPrefsValueHandler_;
  SetPrefsValueHandler setPrefsValueHandler_;
  ClickButtonHandler clickButtonHandler_;
};
