/*
 * Runs an alert on one of two paths, chosen by a flag that all alerts share. With the flag off,
 * present() settles the answer at once from the queued answers or the first button; with it on,
 * layOutPanel() fills the panel and the answer comes from a click through performButtonClick().
 * Both paths end in a record in the shared log. Each alert's mutex_ guards its own texts, titles,
 * panel and pending choice, while the host lock guards the queue, log and flag. The two locks are
 * not held together, and callbacks run with neither held.
 */
#include "platform/ui/Alert.h"

#include <algorithm>
#include <deque>
#include <optional>
#include <utility>

#include "platform/core/LockedState.h"
#include "platform/core/NoDestructor.h"
#include "platform/core/Recording.h"
#include "platform/graphics/Font.h"
#include "platform/runtime/Clock.h"
#include "platform/runtime/DispatchQueue.h"
#include "platform/runtime/RunLoop.h"
#include "platform/ui/Button.h"
#include "platform/ui/Panel.h"
#include "platform/ui/TextField.h"

namespace platform {

namespace {

// Shared by all alerts: a queued answer goes to whichever alert is presented next, not to a
// particular one.
struct Host {
  std::deque<std::int64_t> queued;
  RecordLog<ShownAlert> shown;
  bool waitsForAPerson = false;
};

constexpr double kPanelWidth = 420;
constexpr std::int64_t kAlertPanelLevel = 8;  // above normal and floating windows
constexpr double kMargin = 20;
constexpr double kButtonHeight = 28;
constexpr double kButtonMinimumWidth = 90;

// A button that hands its click to the alert.
class AlertButton : public Button {
 public:
  AlertButton(std::string title, std::function<void()> clicked)
      : Button(makeRect(0, 0, kButtonMinimumWidth, kButtonHeight), std::move(title)),
        clicked_(std::move(clicked)) {}
  // The action name and target are ignored; the closure alone decides what a click does, and the
  // click counts as handled even without one.
  bool sendAction(std::string_view, const std::shared_ptr<Object>&) override {
    if (clicked_) clicked_();
    return true;
  }

 private:
  std::function<void()> clicked_;
};

LockedState<Host>& host() {
  static NoDestructor<LockedState<Host>> instance;
  return *instance;
}

}  // namespace

// Returned by value, so the caller's string stays the same when another thread sets a new text.
std::string Alert::messageText() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return messageText_;
}
void Alert::setMessageText(std::string text) {
  std::lock_guard<std::mutex> lock(mutex_);
  messageText_ = std::move(text);
}
std::string Alert::informativeText() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return informativeText_;
}
void Alert::setInformativeText(std::string text) {
  std::lock_guard<std::mutex> lock(mutex_);
  informativeText_ = std::move(text);
}

std::int64_t Alert::addButtonWithTitle(std::string title) {
  std::lock_guard<std::mutex> lock(mutex_);
  buttonTitles_.push_back(std::move(title));
  // The size already counts the new title, hence the minus one: the first button gets 1000 + 1 - 1
  // = 1000, the third 1002. Equal titles still get separate codes.
  return kAlertFirstButtonReturn + static_cast<std::int64_t>(buttonTitles_.size()) - 1;
}

std::vector<std::string> Alert::buttonTitles() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return buttonTitles_;
}

// runModal() and beginSheetModalForWindow() read the flag once at their start, so a change does
// not affect an alert already waiting.
void Alert::setWaitsForAPerson(bool waits) {
  auto [state, lock] = host().lock();
  state.waitsForAPerson = waits;
}

bool Alert::waitsForAPerson() {
  auto [state, lock] = host().lock();
  return state.waitsForAPerson;
}

// Copies the state under the lock, then builds the views without it, because window() takes the
// same mutex and std::mutex must not be locked twice by one thread.
void Alert::layOutPanel(std::function<void(std::int64_t)> choose) {
  std::vector<std::string> titles;
  std::string message, informative;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Stored in the member, not just the local copy, so the record made later lists the button
    // that was really shown.
    if (buttonTitles_.empty()) buttonTitles_.push_back("OK");
    titles = buttonTitles_;
    message = messageText_;
    informative = informativeText_;
    choose_ = choose;
  }
  auto panel = window();
  auto content = panel->contentView();
  // The panel is kept between showings, so the views of an earlier one have to go first.
  for (const auto& view : content->subviews()) view->removeFromSuperview();
  const double textWidth = kPanelWidth - 2 * kMargin;
  auto messageField = TextField::labelWithString(message);
  messageField->setFont(Font::boldSystemFontOfSize(13));
  auto informativeField = TextField::labelWithString(informative);
  informativeField->setFont(Font::systemFontOfSize(11));
  // Measures the wrapped text in a column 420 - 2 * 20 = 380 wide; the bounds are made very tall
  // so that the width alone limits the text.
  const auto heightOf = [&](const std::shared_ptr<TextField>& field) {
    field->cell()->setWraps(true);
    field->cell()->setLineBreakMode(LineBreakMode::WordWrapping);
    return field->textFieldCell()->cellSizeForBounds(makeRect(0, 0, textWidth, 1e4)).height;
  };
  const double messageHeight = std::max(18.0, heightOf(messageField));
  const double informativeHeight = informative.empty() ? 0.0 : heightOf(informativeField);
  // Summed from the bottom edge up. A message 18 high without informative text gives 20 + 28 + 20
  // + 0 + 8 + 18 + 20 = 114.
  const double height =
      kMargin + kButtonHeight + kMargin + informativeHeight + 8 + messageHeight + kMargin;
  const Rect frame = panel->frame();
  // The height above is for the content alone, so it is converted to a frame size for the panel's
  // style before it is set; the origin stays where it was.
  const Rect wanted =
      Window::frameRectForContentRect(makeRect(0, 0, kPanelWidth, height), panel->styleMask());
  panel->setFrame(makeRect(frame.origin.x, frame.origin.y, wanted.size.width, wanted.size.height));
  messageField->setFrame(
      makeRect(kMargin, height - kMargin - messageHeight, textWidth, messageHeight));
  informativeField->setFrame(
      makeRect(kMargin, kMargin + kButtonHeight + kMargin, textWidth, informativeHeight));
  content->addSubview(messageField);
  content->addSubview(informativeField);
  // The default button at the right, the others to its left.
  double right = kPanelWidth - kMargin;
  for (std::size_t i = 0; i < titles.size(); ++i) {
    const std::int64_t code = kAlertFirstButtonReturn + static_cast<std::int64_t>(i);
    // Weak, because the alert owns the panel and the panel's views hold this closure; a strong
    // pointer would keep the alert alive through itself.
    std::weak_ptr<Object> weak = weak_from_this();
    auto button = std::make_shared<AlertButton>(titles[i], [weak, code] {
      if (auto alert = weak.lock()) static_cast<Alert&>(*alert).performButtonClick(code);
    });
    button->sizeToFit();
    const double width = std::max(kButtonMinimumWidth, button->frame().size.width + 24);
    // Two buttons of the minimum width 90 start at 400 - 90 = 310 and, after the gap of 12, at 298
    // - 90 = 208.
    right -= width;
    button->setFrame(makeRect(right, kMargin, width, kButtonHeight));
    right -= 12;
    if (i == 0) button->setKeyEquivalent("\r");
    content->addSubview(button);
  }
}

void Alert::performButtonClick(std::int64_t returnCode) {
  std::function<void(std::int64_t)> choose;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Taken out under the lock and called after it is released, since a sheet's choice locks
    // mutex_ again in recordPersonsAnswer(). Clearing it makes a second click do nothing and lets
    // go of the alert that a sheet's choice holds.
    choose = std::move(choose_);
    choose_ = nullptr;
  }
  if (choose) choose(returnCode);
}

void Alert::recordPersonsAnswer(bool asSheet, std::int64_t answer) {
  ShownAlert record;
  record.sheet = asSheet;
  record.response = answer;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    record.messageText = messageText_;
    record.informativeText = informativeText_;
    record.buttonTitles = buttonTitles_;
  }
  auto [state, lock] = host().lock();
  state.shown.add(std::move(record));
}

std::int64_t Alert::runModal() {
  if (!waitsForAPerson()) return present(false);
  // Shared with the closure, so the slot outlives this call if the closure does.
  auto answer = std::make_shared<std::optional<std::int64_t>>();
  layOutPanel([answer](std::int64_t code) { *answer = code; });
  auto panel = window();
  panel->center();
  panel->setLevel(kAlertPanelLevel);
  panel->makeKeyAndOrderFront();
  // The person's click arrives through the main run loop, which turns here.
  while (!*answer) {
    // Each turn has a time limit, so the loop looks at the answer again even when no event
    // arrives.
    RunLoop::main().runModeBeforeDate(kModalPanelRunLoopMode, Clock::now() + 0.1);
  }
  panel->orderOut();
  recordPersonsAnswer(false, **answer);
  return **answer;
}

// Callers must not hold mutex_. The starting height of 140 is replaced once layOutPanel() has
// measured the texts.
std::shared_ptr<Window> Alert::window() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!window_) {
    window_ = Panel::makeWithContentRect(makeRect(0, 0, 420, 140), kWindowStyleMaskTitled);
  }
  return window_;
}

void Alert::beginSheetModalForWindow(const std::shared_ptr<Window>& parent,
                                     std::function<void(std::int64_t)> completionHandler) {
  // Without a parent nothing is shown or recorded, no queued answer is used up and the handler is
  // not called.
  if (!parent) return;
  if (waitsForAPerson()) {
    auto sheet = window();
    auto self = std::static_pointer_cast<Alert>(shared_from_this());
    // The choice does not keep the parent alive: if it is gone by the time of the click, the
    // answer is still recorded but there is no sheet to end.
    std::weak_ptr<Window> weakParent = parent;
    // The alert stays (held by its own choice) until a button ends the sheet.
    layOutPanel([self, weakParent, sheet](std::int64_t code) {
      self->recordPersonsAnswer(true, code);
      if (auto window = weakParent.lock()) window->endSheet(sheet, code);
    });
    parent->beginSheet(sheet, std::move(completionHandler));
    return;
  }
  const std::int64_t answer = present(true);
  auto sheet = window();
  parent->beginSheet(sheet, std::move(completionHandler));
  auto self = shared_from_this();  // the alert stays until its sheet ends
  // Ending the sheet is posted to the main queue, so it comes after beginSheet(). The block holds
  // the alert, parent and sheet until then.
  DispatchQueue::main()->async([self, parent, sheet, answer] { parent->endSheet(sheet, answer); });
}

std::int64_t Alert::present(bool asSheet) {
  ShownAlert record;
  record.sheet = asSheet;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (buttonTitles_.empty()) buttonTitles_.push_back("OK");
    record.messageText = messageText_;
    record.informativeText = informativeText_;
    record.buttonTitles = buttonTitles_;
  }
  const auto buttons = static_cast<std::int64_t>(record.buttonTitles.size());
  // Held from taking the answer to adding the record, so the log keeps the order in which alerts
  // used up the queue.
  auto [state, lock] = host().lock();
  std::optional<std::int64_t> answer;
  if (!state.queued.empty()) {
    answer = state.queued.front();
    state.queued.pop_front();
  }
  // With two buttons only 1000 and 1001 are valid; a queued 1002 becomes 1000. The bad answer has
  // already left the queue, so it does not reach the next alert.
  if (!answer || *answer < kAlertFirstButtonReturn ||
      *answer >= kAlertFirstButtonReturn + buttons) {
    answer = kAlertFirstButtonReturn;
  }
  record.response = *answer;
  state.shown.add(std::move(record));
  return *answer;
}

// Accepts any code, as the range check happens in present(). Alerts that wait for a person leave
// the queue alone.
void Alert::queueResponseForTesting(std::int64_t response) {
  auto [state, lock] = host().lock();
  state.queued.push_back(response);
}

std::vector<ShownAlert> Alert::shownAlertsForTesting() {
  auto [state, lock] = host().lock();
  return state.shown.entries();
}

// Also switches back to alerts that answer themselves.
void Alert::resetForTesting() {
  auto [state, lock] = host().lock();
  state.queued.clear();
  state.shown.clear();
  state.waitsForAPerson = false;
}

}  // namespace platform
