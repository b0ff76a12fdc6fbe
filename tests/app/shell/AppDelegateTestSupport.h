// Shared by the tests of the application delegate: services, a tour and a
// preferences window presenter that write what they were asked into a
// journal, and a delegate made with them and set on the application.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../engine/EngineTestSupport.h"
#include "QNKit/metrics/QNMetricsTracker.h"
#include "app/engine/Tarnwell.h"
#include "app/shell/TarnwellAppDelegate.h"
#include "platform/host/ProcessWorld.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"

namespace tarnwell::testing {

// What the delegate did, in order, with what was true at the time.
struct Journal {
  std::vector<std::string> entries;
  // The callback the delegate gave with its latest tour that opened. Nothing here calls it: a test
  // does, to play the end of that tour.
  std::function<void()> lastTourClosed;
  int toursBroughtForward = 0;
  // Makes openGuidedTour return null. The request is journaled all the same, and lastTourClosed
  // keeps its earlier value.
  bool tourWindowFails = false;
};

// Holds the journal by reference, as the other recorders do, so the journal has to outlive
// whatever the delegate still holds.
class RecordingTour : public TarnwellGuidedTour {
 public:
  explicit RecordingTour(Journal& journal) : journal_(journal) {}
  void bringToFront() override { ++journal_.toursBroughtForward; }

 private:
  Journal& journal_;
};

// Read at the moment of the call, so an entry such as "updater metrics=on engine=off" shows what
// the delegate had already switched on when it asked for that service.
inline std::string engineState() {
  auto tracker = QNMetricsTracker::sharedMetricsTracker();
  return std::string(" metrics=") + (tracker->autoSubmissionEnabled() ? "on" : "off") +
         " engine=" + (Tarnwell::sharedTarnwell()->active() ? "on" : "off");
}

class RecordingServices : public TarnwellAppServices {
 public:
  explicit RecordingServices(Journal& journal) : journal_(journal) {}
  void setupUpdater() override { journal_.entries.push_back("updater" + engineState()); }
  void manuallyCheckForUpdates() override { journal_.entries.push_back("check"); }
  void showUpdatesSettings(platform::Button& button) override {
    journal_.entries.push_back("update settings from " + button.title());
  }
  std::shared_ptr<TarnwellGuidedTour> openGuidedTour(bool automatic,
                                                     std::function<void()> closed) override {
    journal_.entries.push_back(std::string(automatic ? "tour(auto)" : "tour(manual)") +
                               engineState());
    if (journal_.tourWindowFails) return nullptr;
    journal_.lastTourClosed = std::move(closed);
    return std::make_shared<RecordingTour>(journal_);
  }

 private:
  Journal& journal_;
};

class RecordingPresenter : public TWPrefsWindowPresenter {
 public:
  explicit RecordingPresenter(Journal& journal) : journal_(journal) {}
  void open(TWPrefs&) override {
    // There may be no front process, so that is tested before the value is used. The entry then
    // tells whether the program was in front by the time its preferences opened.
    const bool front =
        platform::ProcessWorld::frontProcess() &&
        platform::ProcessWorld::sameProcess(*platform::ProcessWorld::frontProcess(),
                                            platform::ProcessWorld::currentProcess());
    journal_.entries.push_back(std::string("prefs front=") + (front ? "yes" : "no"));
  }
  void close(TWPrefs&) override {}

 private:
  Journal& journal_;
};

// SetUp sets the delegate but does not launch, so a test can first arrange preferences or journal
// flags and then call launch().
class AppDelegateTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    delegate = std::make_shared<TarnwellAppDelegate>(std::make_unique<RecordingServices>(journal));
    application = platform::Application::sharedApplication();
    application->setDelegate(delegate);
  }
  void TearDown() override {
    // The observer, the engine and the application are shared by the whole process, so each is put
    // back before the next test. This comes before the base TearDown, while the engine's
    // surroundings are still set up.
    TWPrefs::setEnginePushObserverForTesting(nullptr);
    Tarnwell::sharedTarnwell()->setActive(false);
    application->setDelegate(nullptr);
    delegate.reset();
    EngineTest::TearDown();
  }
  void launch() { application->finishLaunching(); }

  Journal journal;
  std::shared_ptr<TarnwellAppDelegate> delegate;
  std::shared_ptr<platform::Application> application;
};

}  // namespace tarnwell::testing
