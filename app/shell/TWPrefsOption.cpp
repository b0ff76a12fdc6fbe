/*
 * Runs one row of a preferences pane: a bar with an icon, a title and either a switch or a button,
 * and optionally a view of further options that is visible while the value is true. The value
 * lives in a defaults key or, without one, behind a pair of handlers. A flip of the switch is
 * stored and then shown, and a change of the key from elsewhere arrives by observation and ends in
 * the same update. The views do not exist until compose makes them, in the order control, bar,
 * stack items.
 */
#include "app/shell/TWPrefsOption.h"

#include <algorithm>
#include <cmath>

#include "QNKit/NSCategories/QNImageTools.h"
#include "QNKit/NSCategories/QNStringDrawingTools.h"
#include "QNKit/theme/QNTheme.h"
#include "app/shell/TWSenderAction.h"
#include "platform/core/ClassBuilder.h"
#include "platform/core/KeyValueCoding.h"
#include "platform/graphics/Color.h"
#include "platform/storage/UserDefaultsController.h"
#include "platform/ui/AutoresizingMask.h"
#include "platform/ui/ButtonCell.h"
#include "platform/ui/Cell.h"

namespace {

constexpr std::string_view kOptionValuesPrefix = "values.";
const char kOptionKeyContext = 0;

std::shared_ptr<platform::UserDefaultsController> optionDefaultsController() {
  return platform::UserDefaultsController::sharedUserDefaultsController();
}

}  // namespace

const std::shared_ptr<platform::Class>& TWPrefsOption::runtimeClass() {
  using O = TWPrefsOption;
  static const std::shared_ptr<platform::Class> cls =
      platform::ClassBuilder<O>("TWPrefsOption", platform::Class::root())
          .method("switchValueChanged:", "v@:@", TWSenderAction(&O::switchValueChanged))
          .method("labelButtonClicked:", "v@:@", TWSenderAction(&O::labelButtonClicked))
          .commit();
  return cls;
}

std::shared_ptr<TWPrefsOption> TWPrefsOption::initWithImage(
    std::shared_ptr<platform::Image> image, std::string title, std::optional<std::string> key,
    std::shared_ptr<QNBlockView> optionsView) {
  runtimeClass();
  auto option = std::make_shared<TWPrefsOption>(Private{});
  option->labelImage_ = std::move(image);
  option->labelText_ = std::move(title);
  option->optionsView_ = std::move(optionsView);
  // Comes last because it registers the option as an observer, which needs the finished shared
  // pointer and can notify at once. No control has been made by then, so that first notification
  // has nothing to update.
  option->setPrefsKey(std::move(key));
  return option;
}

TWPrefsOption::~TWPrefsOption() {
  if (prefsKey_) {
    platform::KeyValueObserving::removeObserver(*optionDefaultsController(), this, keyPath(),
                                                &kOptionKeyContext);
  }
}

std::string TWPrefsOption::keyPath() const {
  // A key "example" gives "values.example".
  return std::string(kOptionValuesPrefix) + prefsKey_.value_or("");
}

// The key wins over the handler; with neither, the value is false.
bool TWPrefsOption::prefsValue() {
  if (prefsKey_) return optionDefaultsController()->valueForPrefsKey(*prefsKey_).boolValue();
  if (getPrefsValueHandler_) return getPrefsValueHandler_(*this);
  return false;
}

// Unlike reading, writing does not choose: with both a key and a handler set, the key is written
// first and the handler is called as well.
void TWPrefsOption::setPrefsValue(bool value) {
  if (prefsKey_)
    platform::setValueForKeyPath(*optionDefaultsController(), keyPath(), platform::Value(value));
  if (setPrefsValueHandler_) setPrefsValueHandler_(*this, value);
}

void TWPrefsOption::setPrefsKey(std::optional<std::string> key) {
  // The old observation must go before the key is replaced, since keyPath() is built from the
  // current key and would otherwise name the wrong path. A null key leaves the option observing
  // nothing.
  if (prefsKey_) {
    platform::KeyValueObserving::removeObserver(*optionDefaultsController(), this, keyPath(),
                                                &kOptionKeyContext);
  }
  prefsKey_ = std::move(key);
  if (!prefsKey_) return;
  platform::KeyValueObserving::addObserver(
      optionDefaultsController(),
      std::shared_ptr<platform::KeyValueObserver>(shared_from_this(),
                                                  static_cast<KeyValueObserver*>(this)),
      keyPath(),
      platform::kKeyValueObservingOptionNew | platform::kKeyValueObservingOptionOld |
          platform::kKeyValueObservingOptionInitial,
      &kOptionKeyContext);
}

void TWPrefsOption::observeValueForKeyPath(const std::string& keyPath,
                                           const std::shared_ptr<platform::Object>&,
                                           const platform::KeyValueChange&, const void*) {
  if (!keyPath.starts_with(kOptionValuesPrefix) || !prefsKey_) return;
  // Compares what follows the 7 characters of "values." with the current key, so a notification
  // for another key is dropped.
  if (std::string_view(keyPath).substr(kOptionValuesPrefix.size()) != *prefsKey_) return;
  updateInterfaceWithPrefsValue();
}

void TWPrefsOption::updateInterfaceWithPrefsValue() {
  const bool value = prefsValue();
  if (labelSwitchView_) labelSwitchView_->setOn(value);
  if (optionsStripeStackItem_) optionsStripeStackItem_->setVisible(value);
}

void TWPrefsOption::switchValueChanged(const std::shared_ptr<platform::Object>& sender) {
  // The null test matters for an option with a button: its switch is null too, so a null sender
  // would pass the comparison and the next line would use a missing switch.
  if (!sender || sender.get() != labelSwitchView_.get()) return;
  setPrefsValue(labelSwitchView_->on());
  // Needed for an option without a key, where no observation follows the write and the options
  // view would keep its old visibility.
  updateInterfaceWithPrefsValue();
}

void TWPrefsOption::labelButtonClicked(const std::shared_ptr<platform::Object>&) {
  if (clickButtonHandler_ && labelButtonView_) clickButtonHandler_(*this, *labelButtonView_);
}

// The title ends 10 points before the control: a title starting at 40 with a control at 400 gets
// 400 - 10 - 40 = 350. A very wide button could make this negative, so it stops at 0.
platform::Rect TWPrefsOption::titleRect() const {
  double controlX = kControlFrame.origin.x;
  if (labelButtonView_) controlX = labelButtonView_->frame().origin.x;
  if (labelSwitchView_) controlX = labelSwitchView_->frame().origin.x;
  return platform::makeRect(kTitleX, 0, std::max(0.0, controlX - 10 - kTitleX), kBarHeight);
}

// A button text decides for the button, otherwise a switch is made. A control that already exists
// is kept, so repeated calls do not replace it.
void TWPrefsOption::makeControl() {
  auto self = shared_from_this();
  if (!labelButtonText_) {
    if (labelSwitchView_) return;
    labelSwitchView_ = std::make_shared<QNSwitchView>(kControlFrame);
    labelSwitchView_->setAutoresizingMask(platform::kViewMinXMargin);
    labelSwitchView_->setTarget(self);
    labelSwitchView_->setAction("switchValueChanged:");
    labelSwitchView_->setOn(prefsValue());
    return;
  }
  if (labelButtonView_) return;
  labelButtonView_ = std::make_shared<platform::Button>(kControlFrame, *labelButtonText_);
  labelButtonView_->setButtonType(platform::ButtonType::MomentaryPushIn);
  labelButtonView_->setBezelStyle(platform::BezelStyle::Rounded);
  labelButtonView_->cell()->setFocusRingType(platform::FocusRingType::None);
  // The size must be fitted before it is read for the origin. With a bar 40 high and a button 25
  // high, y is floor(7.5) - 2 = 5.
  labelButtonView_->sizeToFit();
  const platform::Size size = labelButtonView_->frame().size;
  // Kept 15 points from the bar's right edge, however long the title.
  labelButtonView_->setFrameOrigin(
      {kBarWidth - size.width - kButtonRightMargin,
       std::floor(static_cast<float>((kBarHeight - size.height) * 0.5)) - 2});
  labelButtonView_->setAutoresizingMask(platform::kViewMinXMargin);
  labelButtonView_->setTarget(self);
  labelButtonView_->setAction("labelButtonClicked:");
}

void TWPrefsOption::makeBar() {
  if (labelBackgroundView_) return;
  labelBackgroundView_ =
      std::make_shared<QNBlockView>(platform::makeRect(0, 0, kBarWidth, kBarHeight));
  // The option owns the bar and the bar owns this block, so a strong reference here would keep all
  // of them alive forever.
  std::weak_ptr<TWPrefsOption> weak = std::static_pointer_cast<TWPrefsOption>(shared_from_this());
  labelBackgroundView_->setDrawRectBlock([weak](QNBlockView& view, const platform::Rect&) {
    auto option = weak.lock();
    if (!option) return;
    auto theme = QNTheme::sharedTheme();
    if (auto gradient = theme->sectionBodyBackgroundGradientForUIState(QNThemeUIStateNormal)) {
      gradient->drawInRect(view.bounds(), 90);
    }
    if (option->labelImage_) {
      QNImageTools::drawFitIntoRect(*option->labelImage_, kIconFrame, true, true, true,
                                    platform::CompositingOperation::SourceOver, 1.0f,
                                    view.isFlipped());
    }
    const platform::Value attributes = theme->textAttributesWithControlFontSize(
        14, false, platform::Color::blackColor(), theme->recessedShadow(),
        platform::LineBreakMode::TruncatingTail, platform::TextAlignment::Left, nullptr);
    QNStringDrawingTools::drawInRect(option->labelText_, option->titleRect(), attributes, true,
                                     false);
  });
  // The control is attached only while the bar is being made, so makeControl has to run before
  // makeBar.
  if (labelSwitchView_) labelBackgroundView_->addSubview(labelSwitchView_);
  if (labelButtonView_) labelBackgroundView_->addSubview(labelButtonView_);
}

void TWPrefsOption::compose() {
  makeControl();
  makeBar();
  if (!labelStripeStackItem_) {
    labelStripeStackItem_ = QNStripeStackItem::initWithTitle(std::nullopt, std::nullopt,
                                                             labelBackgroundView_, true, nullptr);
  }
  // The item starts with the current value, the same one that later updates pass to setVisible.
  // Existing items are kept when compose runs again.
  if (optionsView_ && !optionsStripeStackItem_) {
    optionsStripeStackItem_ = QNStripeStackItem::initWithTitle(std::nullopt, std::nullopt,
                                                               optionsView_, prefsValue(), nullptr);
  }
}
