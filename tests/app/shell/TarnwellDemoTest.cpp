// The demo played against the application shell: of the status menu it
// opens, it chooses only the preferences and, at its end, Quit; nothing
// else opens behind its pictures.
#include "app/program/TarnwellDemo.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "AppDelegateTestSupport.h"
#include "platform/screen/ScreenSession.h"
#include "platform/storage/Workspace.h"
#include "platform/testing/TestEnvironment.h"
#include "platform/ui/Application.h"
#include "platform/ui/Window.h"

namespace tarnwell::testing {
namespace {

using TarnwellDemoTest = AppDelegateTest;

TEST_F(TarnwellDemoTest, TheDemoChoosesOnlyThePreferencesAndQuit) {
  launch();
  journal.entries.clear();  // the start-up's tour and updater
  delegate->prefs()->setWindowPresenter(std::make_unique<RecordingPresenter>(journal));
  application->setExitsOnTerminate(false);
  platform::ScreenSession session;
  std::ostringstream out;
  const std::filesystem::path folder = platform::testing::currentStateRoot() / "demo";
  ASSERT_EQ(TarnwellDemo::prepareFolder(folder, false), std::nullopt);
  TarnwellDemo(session, folder, false, out).play();
  EXPECT_EQ(journal.entries, std::vector<std::string>{"prefs front=yes"}) << out.str();
  EXPECT_EQ(journal.toursBroughtForward, 0);
  EXPECT_FALSE(application->aboutPanel() && application->aboutPanel()->isVisible());
  EXPECT_TRUE(platform::Workspace::openedURLsForTesting().empty());
  EXPECT_TRUE(application->isTerminated());
  EXPECT_TRUE(std::filesystem::exists(folder / "06-preferences.png")) << out.str();
}

}  // namespace
}  // namespace tarnwell::testing
