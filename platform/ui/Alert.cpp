#include "platform/ui/Alert.h"

#include <deque>
#include <optional>
#include <utility>

#include "platform/core/LockedState.h"
#include "platform/core/NoDestructor.h"
#include "platform/core/Recording.h"
#include "platform/runtime/DispatchQueue.h"
#include "platform/ui/Panel.h"

namespace platform {

namespace {

struct Host {
  std::deque<std::int64_t> queued;
  RecordLog<ShownAlert> shown;
};

LockedState<Host>& host() {
  static NoDestructor<LockedState<Host>> instance;
  return *instance;
}

}  // namespace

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
  return kAlertFirstButtonReturn + static_cast<std::int64_t>(buttonTitles_.size()) - 1;
}

std::vector<std::string> Alert::buttonTitles() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return buttonTitles_;
}

std::int64_t Alert::runModal() { return present(false); }

std::shared_ptr<Window> Alert::window() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!window_) {
    window_ = Panel::makeWithContentRect(makeRect(0, 0, 420, 140), kWindowStyleMaskTitled);
  }
  return window_;
}

void Alert::beginSheetModalForWindow(const std::shared_ptr<Window>& parent,
                                     std::function<void(std::int64_t)> completionHandler) {
  if (!parent) return;
  const std::int64_t answer = present(true);
  auto sheet = window();
  parent->beginSheet(sheet, std::move(completionHandler));
  auto self = shared_from_this();  // the alert stays until its sheet ends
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
  auto [state, lock] = host().lock();
  std::optional<std::int64_t> answer;
  if (!state.queued.empty()) {
    answer = state.queued.front();
    state.queued.pop_front();
  }
  if (!answer || *answer < kAlertFirstButtonReturn ||
      *answer >= kAlertFirstButtonReturn + buttons) {
    answer = kAlertFirstButtonReturn;
  }
  record.response = *answer;
  state.shown.add(std::move(record));
  return *answer;
}

void Alert::queueResponseForTesting(std::int64_t response) {
  auto [state, lock] = host().lock();
  state.queued.push_back(response);
}

std::vector<ShownAlert> Alert::shownAlertsForTesting() {
  auto [state, lock] = host().lock();
  return state.shown.entries();
}

void Alert::resetForTesting() {
  auto [state, lock] = host().lock();
  state.queued.clear();
  state.shown.clear();
}

}  // namespace platform
