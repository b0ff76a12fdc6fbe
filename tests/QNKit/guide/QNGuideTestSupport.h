// A guide on a real navigation view controller in a window, with a delegate
// that hands out three buttons and records the guide's end, and a journal
// that the guide's, tasks' and steps' handlers and hooks write into.
#pragma once

#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QNKit/guide/QNGuide.h"
#include "QNKit/guide/QNGuideInterfaceDelegate.h"
#include "QNKit/guide/QNGuideTask.h"
#include "QNKit/guide/QNGuideTaskStep.h"
#include "QNKit/navigation/QNNavigationViewController.h"
#include "platform/ui/Button.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace guide_testing {

using Journal = std::vector<std::string>;

// The names the journal uses for event types.
inline std::string eventName(QNGuideEventType type) {
  // The position is the numeric event type: value 3 reads "proceed" and 11 reads "dealloc". A new
  // type needs its name at the matching place, or the later names shift. The size check below
  // turns values from 12 up into "?".
  static const char* const kNames[] = {
      "?",        "cancel",  "back",         "proceed",     "taskWill", "taskDid",
      "stepWill", "stepDid", "endCancelled", "endFinished", "action",   "dealloc"};
  return type < std::size(kNames) ? kNames[type] : "?";
}

// A step that notes its hooks.
class JournalStep : public QNGuideTaskStep {
 public:
  // The step keeps only the bare journal pointer, so the journal must outlive it. The name serves
  // both as the step's identifier and as the prefix of its entries.
  JournalStep(std::string name, Journal* journal) : name_(std::move(name)), journal_(journal) {
    setIdentifier(name_);
    // A plain view controller of its own (type 0).
    setViewController(
        std::make_shared<platform::ViewController>(std::make_shared<platform::View>()));
  }
  // The overrides write an entry and do not call the base hooks; a step named "a" adds
  // "a.willBecome" here.
  void stepWillBecomeActive() override { note("willBecome"); }
  void stepDidBecomeActive() override { note("didBecome"); }
  void stepWillResignActive() override { note("willResign"); }
  void stepDidResignActive() override { note("didResign"); }

 private:
  void note(const std::string& hook) { journal_->push_back(name_ + "." + hook); }
  std::string name_;
  Journal* journal_;
};

// A task that notes its hooks.
class JournalTask : public QNGuideTask {
 public:
  // As with the steps, the journal is borrowed. Tasks and steps that share one journal leave their
  // entries in call order, so a single list shows how their hooks interleave. Give them different
  // names, since an entry does not say whether a task or a step wrote it.
  JournalTask(std::string name, Journal* journal) : name_(std::move(name)), journal_(journal) {
    setIdentifier(name_);
  }
  void taskWillBecomeActive() override { note("willBecome"); }
  void taskDidBecomeActive() override { note("didBecome"); }
  void taskWillResignActive() override { note("willResign"); }
  void taskDidResignActive() override { note("didResign"); }

 private:
  void note(const std::string& hook) { journal_->push_back(name_ + "." + hook); }
  std::string name_;
  Journal* journal_;
};

class Delegate : public QNGuideInterfaceDelegate {
 public:
  Delegate() {
    window = platform::Window::make(platform::makeRect(0, 0, 400, 300));
    navigation = QNNavigationViewController::init();
    window->setContentView(navigation->view());
    // The list holds the members' addresses, so the assignment fills the members themselves and
    // not copies.
    for (auto* button : {&cancel, &back, &proceed}) {
      *button = std::make_shared<platform::Button>(platform::makeRect(0, 0, 80, 24), "");
    }
  }
  void guideDidEndWithReason(QNGuide&, QNGuideEndReason reason) override {
    endReasons.push_back(reason);
  }
  std::shared_ptr<QNNavigationViewController> navigationViewControllerForGuide(QNGuide&) override {
    return navigation;
  }
  // Only the button query has its own switch; any other operation gets answersUpdate.
  bool respondsToGuideOperation(Operation operation) const override {
    return operation == Operation::kButton ? answersButton : answersUpdate;
  }
  std::shared_ptr<platform::Button> guideButton(QNGuide&, QNGuideButton kind) override {
    if (kind == kQNGuideButtonCancel) return cancel;
    if (kind == kQNGuideButtonBack) return back;
    if (kind == kQNGuideButtonProceed) return proceed;
    return nullptr;
  }
  void guideUpdateButton(QNGuide&, QNGuideButton kind, QNGuideButtonAvailability availability,
                         QNGuideButtonLabel label, const std::string& title) override {
    // Kind, availability and label go in as numbers: 1, 0 and 2 with the title "Go" give
    // "1/0/2/Go".
    updates.push_back(std::to_string(kind) + "/" + std::to_string(availability) + "/" +
                      std::to_string(label) + "/" + title);
  }

  bool answersButton = true;
  bool answersUpdate = false;
  std::vector<std::string> updates;
  std::vector<QNGuideEndReason> endReasons;
  std::shared_ptr<platform::Window> window;
  std::shared_ptr<QNNavigationViewController> navigation;
  std::shared_ptr<platform::Button> cancel, back, proceed;
};

// "shown", "disabled", "hidden" and the title of a delegate's button.
inline std::string buttonState(const platform::Button& button) {
  // Hidden wins over disabled, so a hidden button reads "hidden" whether or not it is enabled. An
  // empty title still leaves the space after the state, as in "shown ".
  const char* state = button.isHidden() ? "hidden" : (button.isEnabled() ? "shown" : "disabled");
  return std::string(state) + " " + button.title();
}

}  // namespace guide_testing
