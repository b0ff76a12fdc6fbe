// The catalog helper's delegate in this process: its commands over real
// pipes, the privileged steps it hands over, and its progress window.
#include "QNKit/Catalog/QNCatalogHelper/AppDelegate.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <future>
#include <mutex>

#include "QNKit/Catalog/QNCatalogHelperCommand.h"
#include "QNKit/Catalog/QNCatalogMessageHandler.h"
#include "QNKit/Catalog/QNCatalogScript.h"
#include "platform/host/ProcessWorld.h"
#include "platform/storage/PreferenceDomains.h"
#include "platform/storage/Workspace.h"
#include "platform/testing/LogCapture.h"
#include "platform/testing/RunLoopPump.h"
#include "platform/testing/TestEnvironment.h"
#include "platform/testing/TestTimeLimit.h"
#include "platform/ui/ProgressIndicator.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Window.h"
#include "tests/QNKit/Catalog/CatalogScriptFixtures.h"

namespace {

using platform::Array;
using platform::Value;

class QNCatalogHelperAppDelegateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    int toHelper[2], fromHelper[2];
    ASSERT_EQ(::pipe2(toHelper, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(fromHelper, O_CLOEXEC), 0);
    delegate = std::make_shared<AppDelegate>();
    delegate->setTerminateForTesting([this] { terminated = true; });
    delegate->setPrivilegedExecutionForTesting(
        [this](const Array& steps, std::optional<platform::Error>* error, Value* failingStep) {
          std::lock_guard lock(mutex);
          handedOver.push_back(steps);
          if (privilegedAnswer) return privilegedAnswer(steps, error, failingStep);
          return true;
        });
    delegate->applicationDidFinishLaunching(toHelper[0], fromHelper[1], 0);
    application = QNCatalogMessageHandler::create();
    application->setSendHandle(toHelper[1]);
    application->setReceiveHandle(fromHelper[0]);
  }
  void TearDown() override {
    application.reset();  // the helper's stream ends
    platform::testing::runMainUntilCondition([&] { return terminated.load(); });
  }

  // Sends a command and waits for its reply (nothing when none came).
  std::optional<Value> command(std::uint64_t code, const Value& parameters) {
    auto reply = std::make_shared<std::promise<std::optional<Value>>>();
    application->sendSerializedMessage(
        QNCatalogHelperCommand::command(code, parameters),
        [reply](const std::optional<Value>& answer) { reply->set_value(answer); });
    auto future = reply->get_future();
    if (future.wait_for(platform::testing::outcomeWaitLimit()) != std::future_status::ready)
      return std::nullopt;
    return future.get();
  }

  static Array adminScript(const std::function<void(QNCatalogScript&)>& steps) {
    return catalogtest::recordSteps(true, steps);
  }

  std::shared_ptr<AppDelegate> delegate;
  std::shared_ptr<QNCatalogMessageHandler> application;
  std::atomic<bool> terminated{false};
  std::mutex mutex;
  std::vector<Array> handedOver;
  AppDelegate::PrivilegedExecution privilegedAnswer;
};

TEST_F(QNCatalogHelperAppDelegateTest, CommandZeroAnswersTheProcessIdentifier) {
  auto reply = command(kQNCatalogHelperCommandProcessIdentifier, {});
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->integerValue(), ::getpid());
}

// A privileged step travels alone behind the prologue; the tool's failure
// comes back with the step's position in the list the application sent.
TEST_F(QNCatalogHelperAppDelegateTest, PrivilegedStepsAreHandedOverAndTheirFailureComesBack) {
  const auto root = platform::testing::currentStateRoot();
  const Array steps = adminScript([&](QNCatalogScript& s) {
    s.touchItemAtURL(platform::URL::fileURLWithPath((root / "one").string()));
    s.touchItemAtURL(platform::URL::fileURLWithPath((root / "two").string()));
  });
  privilegedAnswer = [](const Array& handed, std::optional<platform::Error>* error,
                        Value* failingStep) {
    if (handed.back()["URL"].asString().ends_with("two")) {
      *error = platform::Error("ToolDomain", 13);
      if (failingStep) *failingStep = handed.back();  // the script asks for none
      return false;
    }
    return true;
  };
  auto reply = command(kQNCatalogHelperCommandExecuteScript,
                       QNCatalogHelperCommand::scriptParameters(steps));
  ASSERT_TRUE(reply);
  std::optional<platform::Error> error;
  Value failing;
  EXPECT_FALSE(QNCatalogHelperCommand::readScriptResult(*reply, steps, &error, &failing));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->domain(), "ToolDomain");
  // The prologue (0-2), the admin flag (3), then "one" (4) and "two" (5).
  EXPECT_EQ(failing, steps[5]);
  std::lock_guard lock(mutex);
  ASSERT_EQ(handedOver.size(), 2u);
  ASSERT_EQ(handedOver[0].size(), 4u);  // 21, 20, 22 and the step
  EXPECT_EQ(handedOver[0][0]["operation"].integerValue(),
            kQNCatalogScriptOperationSetExecuteWithAdminRights);
  EXPECT_EQ(handedOver[0][3], steps[4]);
}

// A privileged step whose hand-over fails without saying why is an error,
// never counted as done.
TEST_F(QNCatalogHelperAppDelegateTest, AHandOverThatFailsSilentlyIsAnError) {
  const Array steps = adminScript([&](QNCatalogScript& s) {
    s.touchItemAtURL(platform::URL::fileURLWithPath("/nonexistent/x"));
  });
  privilegedAnswer = [](const Array&, std::optional<platform::Error>*, Value*) { return false; };
  auto reply = command(kQNCatalogHelperCommandExecuteScript,
                       QNCatalogHelperCommand::scriptParameters(steps));
  ASSERT_TRUE(reply);
  EXPECT_FALSE((*reply)["success"].boolValue());
  EXPECT_TRUE((*reply)["error"].asObject<platform::Error>());
  EXPECT_EQ((*reply)["errorScriptStepIndex"].integerValue(), 4);  // behind prologue and flag
}

// Command 1 runs after the application quit: a failure is in the exit
// status, the application that quit is started again with the reason in its
// preferences, and the staging goes whatever the outcome. A script that
// succeeds starts nothing itself and leaves the status at 0.
TEST_F(QNCatalogHelperAppDelegateTest, AFailedScriptAfterTheQuitStartsTheOldVersionWithTheReason) {
  const auto root = platform::testing::currentStateRoot();
  const std::filesystem::path app = root / "Applications/Old.app";
  ASSERT_TRUE(platform::Workspace::installApplication(
      app, Value::dictionary(
               {{"CFBundleIdentifier", "com.example.old"}, {"CFBundleExecutable", "Old"}})));
  const auto running = [&] {
    int count = 0;
    for (const auto& application : platform::ProcessWorld::runningApplications())
      count += application.description.bundlePath == app ? 1 : 0;
    return count;
  };
  const auto parameters = [&](const Array& steps, const std::filesystem::path& staging) {
    std::filesystem::create_directories(staging / "New.app");
    return QNCatalogHelperCommand::scriptParameters(
        steps, Value::dictionary(
                   {{kQNCatalogHelperRelaunchURLKey,
                     platform::URL::fileURLWithPath(app.string()).absoluteString()},
                    {kQNCatalogHelperTemporaryItemsKey,
                     Value(Array{Value(
                         platform::URL::fileURLWithPath(staging.string()).absoluteString())})}}));
  };

  const Array fine = adminScript([&](QNCatalogScript& s) {
    s.touchItemAtURL(platform::URL::fileURLWithPath((root / "fine").string()));
  });
  ASSERT_TRUE(command(kQNCatalogHelperCommandExecuteAsyncScript, parameters(fine, root / "s1")));
  ASSERT_TRUE(command(kQNCatalogHelperCommandProcessIdentifier, {}));  // the script has run
  EXPECT_FALSE(std::filesystem::exists(root / "s1"));
  EXPECT_EQ(running(), 0);
  EXPECT_EQ(delegate->exitStatus(), 0);

  privilegedAnswer = [](const Array&, std::optional<platform::Error>* error, Value*) {
    *error = platform::Error(
        std::string(platform::kPOSIXErrorDomain), EACCES,
        Value::dictionary({{platform::kLocalizedDescriptionKey, "Permission denied (test)"}}));
    return false;
  };
  const Array replace = adminScript([&](QNCatalogScript& s) {
    s.touchItemAtURL(platform::URL::fileURLWithPath((root / "replaced").string()));
    s.launchApplicationAtURL(platform::URL::fileURLWithPath((root / "New.app").string()));
  });
  platform::testing::LogCapture log;
  ASSERT_TRUE(command(kQNCatalogHelperCommandExecuteAsyncScript, parameters(replace, root / "s2")));
  ASSERT_TRUE(command(kQNCatalogHelperCommandProcessIdentifier, {}));
  // The log names the failing step in words, its numbers after them.
  EXPECT_TRUE(log.contains("QNCatalogHelper: the script failed while touching " +
                           (root / "replaced").string() + " (step 4, operation 7): "))
      << ::testing::PrintToString(log.lines());
  EXPECT_FALSE(std::filesystem::exists(root / "s2"));
  EXPECT_EQ(running(), 1);
  EXPECT_EQ(
      platform::PreferenceDomains::valueForKey(kQNCatalogInstallationFailureKey, "com.example.old"),
      Value("Permission denied (test)"));
  EXPECT_EQ(delegate->exitStatus(), 1);
}

TEST_F(QNCatalogHelperAppDelegateTest, MalformedAndUnknownCommandsGetNoReply) {
  std::atomic<int> answered{0};
  application->sendSerializedMessage(Value("not a dictionary"),
                                     [&](const std::optional<Value>& r) { answered += r ? 1 : 0; });
  application->sendSerializedMessage(QNCatalogHelperCommand::command(9, {}),
                                     [&](const std::optional<Value>& r) { answered += r ? 1 : 0; });
  // Commands are handled in order: once this one is answered the others were seen.
  ASSERT_TRUE(command(kQNCatalogHelperCommandProcessIdentifier, {}));
  EXPECT_EQ(answered.load(), 0);
}

TEST_F(QNCatalogHelperAppDelegateTest, CommandThreeAnswersThenTerminates) {
  auto reply = command(kQNCatalogHelperCommandQuit, {});
  ASSERT_TRUE(reply);
  EXPECT_EQ(*reply, Value(platform::Dictionary{}));
  EXPECT_TRUE(platform::testing::runMainUntilCondition([&] { return terminated.load(); }));
}

TEST_F(QNCatalogHelperAppDelegateTest, TheProgressWindowShowsAboveOthersWithoutTakingTheKeys) {
  auto window = delegate->progressWindow();
  auto indicator = delegate->progressIndicator();
  EXPECT_FALSE(window->isVisible());
  delegate->updateProgressField(kQNCatalogScriptProgressFieldShow, true);
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(window->level(), 8);
  EXPECT_FALSE(window->isKeyWindow());
  EXPECT_TRUE(indicator->isAnimating());
  delegate->updateProgressField(kQNCatalogScriptProgressFieldValue, 42);
  EXPECT_DOUBLE_EQ(indicator->doubleValue(), 42);
  delegate->updateProgressField(kQNCatalogScriptProgressFieldIndeterminate, true);
  EXPECT_TRUE(indicator->isIndeterminate());
  delegate->updateProgressField(kQNCatalogScriptProgressFieldMessage, "Installing");
  EXPECT_EQ(delegate->progressMessageField()->stringValue(), "Installing");
  delegate->updateProgressField(99, "ignored");
  delegate->updateProgressField(kQNCatalogScriptProgressFieldShow, false);
  EXPECT_FALSE(window->isVisible());
  EXPECT_FALSE(indicator->isAnimating());
}

// A script's progress steps reach the window through the main queue.
TEST_F(QNCatalogHelperAppDelegateTest, AScriptsProgressReachesTheWindow) {
  auto script = QNCatalogScript::oneLineScript();
  script->beginRecording();
  script->updateProgressField(kQNCatalogScriptProgressFieldMessage, "Copying");
  script->updateProgressField(kQNCatalogScriptProgressFieldShow, true);
  const Array steps = script->endRecording();
  ASSERT_TRUE(command(kQNCatalogHelperCommandExecuteScript,
                      QNCatalogHelperCommand::scriptParameters(steps)));
  EXPECT_TRUE(platform::testing::runMainUntilCondition(
      [&] { return delegate->progressWindow()->isVisible(); }));
  EXPECT_EQ(delegate->progressMessageField()->stringValue(), "Copying");
}

}  // namespace
