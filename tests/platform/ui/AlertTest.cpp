/*
 * Tests alerts in the two ways they can be answered: from a queue of codes filled beforehand, or,
 * after setWaitsForAPerson(true), by a click on a button in the alert's panel. Either way the
 * answer is a code given by the button's position, starting at 1000. The answer queue and the
 * record of shown alerts are static and outlive a single alert, so the tests that wait for a
 * person end with resetForTesting.
 */
#include "platform/ui/Alert.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "UITestSupport.h"
#include "platform/runtime/DispatchQueue.h"
#include "platform/testing/RunLoopPump.h"
#include "platform/ui/Button.h"
#include "platform/ui/Window.h"

namespace platform::testing {
namespace {

using AlertTest = UITest;

// The code follows the order of adding, not the title: "Cancel" gets the second code because it is
// added second.
TEST_F(AlertTest, ButtonsAnswerCodesInOrder) {
  Alert alert;
  EXPECT_EQ(alert.addButtonWithTitle("Open"), kAlertFirstButtonReturn);
  EXPECT_EQ(alert.addButtonWithTitle("Cancel"), kAlertSecondButtonReturn);
  EXPECT_EQ(alert.addButtonWithTitle("Later"), kAlertThirdButtonReturn);
  EXPECT_EQ(alert.buttonTitles(), (std::vector<std::string>{"Open", "Cancel", "Later"}));
}

TEST_F(AlertTest, AnswersComeFromTheQueueThenTheDefault) {
  Alert alert;
  alert.setMessageText("Shortcut off");
  alert.setInformativeText("Turn it on in Keyboard.");
  alert.addButtonWithTitle("Open Keyboard");
  alert.addButtonWithTitle("Cancel");
  struct Case {
    std::int64_t queued;
    std::int64_t answer;
  };
  // Answers that name no button fall back to the default button.
  const std::vector<Case> cases = {{1001, 1001}, {1000, 1000}, {1002, 1000}, {0, 1000}, {-1, 1000}};
  // The codes are all queued before the first run, and each run takes the oldest one. With two
  // buttons just 1000 and 1001 name a button, so 1002, 0 and -1 answer 1000.
  for (const Case& c : cases) Alert::queueResponseForTesting(c.queued);
  for (const Case& c : cases) EXPECT_EQ(alert.runModal(), c.answer) << c.queued;
  EXPECT_EQ(alert.runModal(), kAlertFirstButtonReturn);  // queue empty: the host's default

  auto shown = Alert::shownAlertsForTesting();
  // Each run leaves one record, so five queued answers and the run on an empty queue make six. The
  // check also guards the indexing below.
  ASSERT_EQ(shown.size(), cases.size() + 1);
  EXPECT_EQ(shown[0].messageText, "Shortcut off");
  EXPECT_EQ(shown[0].informativeText, "Turn it on in Keyboard.");
  EXPECT_EQ(shown[0].buttonTitles, (std::vector<std::string>{"Open Keyboard", "Cancel"}));
  EXPECT_EQ(shown[0].response, 1001);
  EXPECT_EQ(shown.back().response, 1000);
}

TEST_F(AlertTest, AlertWithoutButtonsGetsOk) {
  Alert alert;
  EXPECT_EQ(alert.runModal(), kAlertFirstButtonReturn);
  // The fallback becomes a real button of the alert, visible in its titles after the run.
  EXPECT_EQ(alert.buttonTitles(), (std::vector<std::string>{"OK"}));
}

TEST_F(AlertTest, ResetForgetsQueueAndRecord) {
  Alert::queueResponseForTesting(1001);
  Alert alert;
  // Two buttons are needed: with one, a leftover 1001 would name no button and fall back to 1000,
  // and the last check would pass even if the queue survived the reset.
  alert.addButtonWithTitle("A");
  alert.addButtonWithTitle("B");
  alert.runModal();
  Alert::queueResponseForTesting(1001);
  Alert::resetForTesting();
  EXPECT_TRUE(Alert::shownAlertsForTesting().empty());
  EXPECT_EQ(alert.runModal(), kAlertFirstButtonReturn);
}

// The buttons a person would click in the alert's panel, by title.
std::shared_ptr<Button> panelButton(Alert& alert, const std::string& title) {
  for (const auto& view : alert.window()->contentView()->subviews()) {
    // The cast gives null for subviews that are not buttons, which skips them. Nested views are
    // not searched, and the first matching title wins.
    auto button = std::dynamic_pointer_cast<Button>(view);
    if (button && button->title() == title) return button;
  }
  return nullptr;
}

// With a person at the window, a sheet waits for a click on one of its
// buttons, which ends it with that button's answer; nothing answers it by
// itself, however long the main queue runs.
TEST_F(AlertTest, ASheetWaitsForThePersonsClick) {
  Alert::setWaitsForAPerson(true);
  auto parent = Window::makeWithContentRect(makeRect(100, 100, 600, 400), kWindowStyleMaskTitled);
  parent->orderFront();
  auto alert = std::make_shared<Alert>();
  alert->setMessageText("Relaunch required");
  alert->setInformativeText("This application needs to be quit and relauched.");
  alert->addButtonWithTitle("Install and relaunch");
  alert->addButtonWithTitle("Cancel");
  // Stays empty until the completion handler runs, which tells "not answered yet" apart from any
  // code.
  std::optional<std::int64_t> answer;
  alert->beginSheetModalForWindow(parent, [&](std::int64_t code) { answer = code; });
  // Gives an answer posted to the main queue the chance to arrive, so the check that none came
  // means something.
  drainMainQueue();
  EXPECT_FALSE(answer);
  EXPECT_EQ(parent->attachedSheet(), alert->window());
  EXPECT_TRUE(alert->window()->isVisible());
  ASSERT_TRUE(panelButton(*alert, "Install and relaunch"));
  const auto cancel = panelButton(*alert, "Cancel");
  ASSERT_TRUE(cancel);
  // The click ends the sheet before it returns: the answer is read next without draining the
  // queue.
  cancel->performClick(nullptr);
  EXPECT_EQ(answer, kAlertSecondButtonReturn);
  EXPECT_FALSE(alert->window()->isVisible());
  EXPECT_FALSE(parent->attachedSheet());
  Alert::resetForTesting();
}

// runModal turns the main run loop until the click, then answers it.
TEST_F(AlertTest, ARunModalAlertWaitsForThePersonsClick) {
  Alert::setWaitsForAPerson(true);
  auto alert = std::make_shared<Alert>();
  alert->setMessageText("Installation failed");
  alert->addButtonWithTitle("OK");
  alert->addButtonWithTitle("Details");
  int turns = 0;
  // Declared before it is assigned so that the lambda can queue itself again by name. It is
  // captured by reference and has to outlive the run.
  std::function<void()> clickLater;
  clickLater = [&] {
    // Some turns go by before the person clicks.
    if (++turns < 3) {
      DispatchQueue::main()->async(clickLater);
      return;
    }
    EXPECT_TRUE(alert->window()->isVisible());
    panelButton(*alert, "Details")->performClick(nullptr);
  };
  // Queued before runModal, which does not return until the click. Its loop runs the block three
  // times: turns 1 and 2 queue it again, turn 3 clicks.
  DispatchQueue::main()->async(clickLater);
  EXPECT_EQ(alert->runModal(), kAlertSecondButtonReturn);
  EXPECT_EQ(turns, 3);
  EXPECT_FALSE(alert->window()->isVisible());
  const auto shown = Alert::shownAlertsForTesting();
  if (!shown.empty()) {
    EXPECT_EQ(shown.back().response, kAlertSecondButtonReturn);
  }
  Alert::resetForTesting();
}

}  // namespace
}  // namespace platform::testing
