// A modal alert: a message, informative text and buttons, run as an
// application-modal panel or as a sheet on a window that ends in a callback.
//
// Who answers: in tests and the demo nobody sits at the simulated desktop,
// so the answer comes from a queue that tests fill, or, when the queue is
// empty, from the default (first) button; a sheet's answer arrives on a
// later turn of the main queue. The windowed program lets a person answer
// (`setWaitsForAPerson`): the panel then shows the texts and a button per
// choice, and the alert waits for a click (runModal turns the main run loop
// in the modal panel mode meanwhile). While tests record, every alert shown
// is recorded.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/core/Object.h"

namespace platform {

// runModal's answers: the first button added, the second, the third; later
// buttons count on from there.
inline constexpr std::int64_t kAlertFirstButtonReturn = 1000;
inline constexpr std::int64_t kAlertSecondButtonReturn = 1001;
inline constexpr std::int64_t kAlertThirdButtonReturn = 1002;

struct ShownAlert {
  std::string messageText;
  std::string informativeText;
  std::vector<std::string> buttonTitles;
  std::int64_t response = 0;
  bool sheet = false;
};

class Window;

class Alert : public Object {
 public:
  std::string messageText() const;
  void setMessageText(std::string text);
  std::string informativeText() const;
  void setInformativeText(std::string text);

  // Buttons in the order added: the first is the default button, the second
  // the alternate. Answers the button's return code.
  std::int64_t addButtonWithTitle(std::string title);
  std::vector<std::string> buttonTitles() const;

  // Shows the alert until a button is chosen and answers that button's
  // return code. An alert without buttons gets an "OK" button. A queued
  // answer that names no button of this alert is taken as the default.
  std::int64_t runModal();
  // Shows the alert as a sheet on the window; the handler gets the chosen
  // button's return code when the sheet ends (on a later main-queue turn).
  void beginSheetModalForWindow(const std::shared_ptr<Window>& window,
                                std::function<void(std::int64_t returnCode)> completionHandler);
  // The panel the alert is shown in (made on first use).
  std::shared_ptr<Window> window();

  // Whether alerts wait for a person's click (false: they answer themselves).
  static void setWaitsForAPerson(bool waits);
  static bool waitsForAPerson();
  // What a click on the button with the return code does while the alert
  // waits for a person: it ends the alert with that answer.
  void performButtonClick(std::int64_t returnCode);

  // Test-only.

  // The answers of the next alerts, in order.
  static void queueResponseForTesting(std::int64_t response);

  // What reached it, kept only while recording is on (platform/core/Recording.h).
  static std::vector<ShownAlert> shownAlertsForTesting();

  // Forgets queued answers and shown alerts (between tests).
  static void resetForTesting();

 private:
  // Records the alert and answers the button chosen for it.
  std::int64_t present(bool asSheet);
  // Lays the texts and buttons out in the panel; each button ends the alert
  // with its return code through `choose`.
  void layOutPanel(std::function<void(std::int64_t)> choose);
  void recordPersonsAnswer(bool asSheet, std::int64_t answer);

  mutable std::mutex mutex_;
  std::string messageText_;
  std::string informativeText_;
  std::vector<std::string> buttonTitles_;
  std::shared_ptr<Window> window_;
  std::function<void(std::int64_t)> choose_;  // while waiting for a person
};

}  // namespace platform
