#include "platform/ui/Alert.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "UITestSupport.h"

namespace platform::testing {
namespace {

using AlertTest = UITest;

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
  for (const Case& c : cases) Alert::queueResponseForTesting(c.queued);
  for (const Case& c : cases) EXPECT_EQ(alert.runModal(), c.answer) << c.queued;
  EXPECT_EQ(alert.runModal(), kAlertFirstButtonReturn);  // queue empty: the host's default

  auto shown = Alert::shownAlertsForTesting();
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
  EXPECT_EQ(alert.buttonTitles(), (std::vector<std::string>{"OK"}));
}

TEST_F(AlertTest, ResetForgetsQueueAndRecord) {
  Alert::queueResponseForTesting(1001);
  Alert alert;
  alert.addButtonWithTitle("A");
  alert.addButtonWithTitle("B");
  alert.runModal();
  Alert::queueResponseForTesting(1001);
  Alert::resetForTesting();
  EXPECT_TRUE(Alert::shownAlertsForTesting().empty());
  EXPECT_EQ(alert.runModal(), kAlertFirstButtonReturn);
}

}  // namespace
}  // namespace platform::testing
