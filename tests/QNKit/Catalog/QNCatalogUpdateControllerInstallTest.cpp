/*
 * Runs installs through a real update controller and checks what its post-install listener is
 * shown, what each answer runs and when the queue moves on. An installed item ends in a prompt, an
 * info dictionary whose completion blocks are the possible answers; while the listener has taken
 * charge, the item stays the running one until a block is performed. The fixture collects these
 * prompts, and the tests pump the main run loop to let the work proceed. Scripts meant for the
 * privileged helper go to a recording substitute, and the application's termination is observed
 * instead of ending the test process.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "QNKit/Catalog/QNCatalogCompletionBlock.h"
#include "QNKit/Catalog/QNCatalogHelperAccess.h"
#include "QNKit/Catalog/QNCatalogItem.h"
#include "QNKit/Catalog/QNCatalogJob.h"
#include "QNKit/Catalog/QNCatalogUpdateController.h"
#include "platform/storage/Bundle.h"
#include "platform/testing/LocalHTTPServer.h"
#include "platform/testing/RunLoopPump.h"
#include "platform/ui/Application.h"
#include "tests/QNKit/Catalog/InstallControllerFixture.h"
#include "tests/QNKit/Catalog/InstallFixtures.h"
#include "tests/QNKit/Catalog/UpdateControllerFixtures.h"

namespace {

namespace fs = std::filesystem;
using installtest::HelperRecord;
using installtest::InstallLog;
using platform::Array;
using platform::Error;
using platform::Value;

bool terminated() { return platform::Application::sharedApplication()->isTerminated(); }

// Some callers dereference the result directly and so rely on the key being present;
// Prompt::choose checks it first.
std::shared_ptr<QNCatalogCompletionBlock> blockOf(const Value& info, const char* key) {
  return info[key].asObject<QNCatalogCompletionBlock>();
}

// What the post-install listener was shown, in order.
struct Prompt {
  // Kept after the listener has returned, because its blocks are how a test answers the prompt
  // later.
  Value info;
  std::optional<Error> error;
  bool cancelled = false;

  // An info without a title reads as an empty string, which is what an install without flags
  // gives.
  std::string title() const { return info[kQNCatalogPostInstallInfoTitle].asString(); }
  void choose(const char* key) const {
    // The local pointer keeps the block alive while it runs, even if the answer leads to another
    // prompt and prompts_ moves its elements.
    const auto block = blockOf(info, key);
    ASSERT_TRUE(block) << key;
    block->perform();
  }
};

// Records each post-install prompt in order and lets a test decide, through takeCharge_, whether
// it answers the prompts itself.
class UpdateControllerInstall : public installtest::InstallControllerTest {
 protected:
  void SetUp() override {
    InstallControllerTest::SetUp();
    // The listener captures the fixture, so it must not be called once the fixture is gone.
    controller_->setPostInstallHandler([this](QNCatalogUpdateController&, const Value&,
                                              const std::optional<Error>& error, bool cancelled,
                                              const Value& info) {
      prompts_.push_back({info, error, cancelled});
      // True leaves the answer to the test and holds the queue; false lets the controller perform
      // the default block itself.
      return takeCharge_;
    });
  }

  // Waits for a total, not for new prompts: prompts_ grows through a test unless it is cleared, so
  // the second prompt is awaited with 2. More prompts than asked for also satisfy it, so a test
  // that needs an exact number compares the size afterwards.
  bool waitForPrompts(std::size_t count) {
    return platform::testing::runMainUntilCondition([&] { return prompts_.size() >= count; });
  }

  std::vector<Prompt> prompts_;
  bool takeCharge_ = true;
};

TEST_F(UpdateControllerInstall, InstallsQueuedItemsOneAtATimeInOrder) {
  const auto a = item("com.example.a", Value());
  const auto b = item("com.example.b", Value());
  controller_->installItem(a);
  controller_->installItem(b);
  // Neither the running nor a waiting item is queued again.
  controller_->installItem(a);
  controller_->installItem(b);
  // The first item becomes the running one within installItem itself, before the run loop is
  // pumped, and the queue lists only those still waiting.
  EXPECT_EQ(controller_->runningInstallItem(), a);
  EXPECT_EQ(controller_->installItemsQueue(), QNCatalogUpdateController::Items{b});
  EXPECT_EQ(b->status(), kQNCatalogItemStatusPendingInstallation);

  ASSERT_TRUE(waitForPrompts(1));
  // Pumping on after the prompt gives the second item the chance to start too early, which the
  // checks below would show.
  platform::testing::runMainUntilIdle();
  // take() has to empty the log as well, since the later call expects the second identifier alone.
  EXPECT_EQ(InstallLog::shared().take(), std::vector<std::string>{"com.example.a"});
  // The second waits for the answer to the first one's prompt.
  EXPECT_EQ(controller_->runningInstallItem(), a);
  EXPECT_EQ(b->status(), kQNCatalogItemStatusPendingInstallation);
  EXPECT_EQ(prompts_[0].title(), "")
      << (prompts_[0].error ? prompts_[0].error->description() : "");  // nothing to ask: no flags
  prompts_[0].choose(kQNCatalogPostInstallInfoDefaultPostInstallBlock);
  ASSERT_TRUE(waitForPrompts(2));
  platform::testing::runMainUntilIdle();
  EXPECT_EQ(InstallLog::shared().take(), std::vector<std::string>{"com.example.b"});
  prompts_[1].choose(kQNCatalogPostInstallInfoDefaultPostInstallBlock);
  platform::testing::runMainUntilIdle();
  EXPECT_FALSE(controller_->runningInstallItem());
  EXPECT_TRUE(a->installed() && b->installed());
  // Four calls to installItem, two prompts: the repeated requests were dropped rather than run
  // later.
  EXPECT_EQ(prompts_.size(), 2u);
  EXPECT_EQ(controller_->currentTask(), 0);
  // Installed: not queued again.
  controller_->installItem(a);
  EXPECT_FALSE(controller_->runningInstallItem());
}

// With the listener declining, both items finish although no test code performs a block; the
// second could not start if the first were still waiting for its answer.
TEST_F(UpdateControllerInstall, APromptNotTakenInChargeRunsItsDefaultAtOnce) {
  takeCharge_ = false;
  const auto a = item("com.example.a", Value());
  const auto b = item("com.example.b", Value());
  controller_->installItem(a);
  controller_->installItem(b);
  ASSERT_TRUE(waitForPrompts(2));
  platform::testing::runMainUntilIdle();
  EXPECT_EQ(InstallLog::shared().take(),
            (std::vector<std::string>{"com.example.a", "com.example.b"}));
  EXPECT_FALSE(controller_->runningInstallItem());
}

TEST_F(UpdateControllerInstall, FlagsAskToRestartRelaunchOrQuitAndTheAnswerIsFollowed) {
  struct Case {
    std::int64_t flags;
    const char* title;
    const char* defaultChoice;
    bool chooseDefault;
  };
  // Where two flags are set, the title follows the stronger one: reboot wins over quit, and so
  // does relaunch. The second row takes the alternate choice, to show that cancelling sends
  // nothing and does not quit.
  const Case cases[] = {
      {kQNCatalogInstallerFlagRequiresReboot | kQNCatalogInstallerFlagRequiresQuit,
       "Restart required", "Install and reboot", true},
      {kQNCatalogInstallerFlagRequiresRelaunch | kQNCatalogInstallerFlagRequiresQuit,
       "Relaunch required", "Install and relaunch", false},
      {kQNCatalogInstallerFlagRequiresRelaunch, "Relaunch required", "Install and relaunch", true},
      {kQNCatalogInstallerFlagRequiresQuit, "Application needs to be quit", "Quit and install",
       true},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    // The default choice terminates the shared application, so each round needs a fresh one, told
    // not to exit the process.
    platform::Application::resetForTesting();
    platform::Application::sharedApplication()->setExitsOnTerminate(false);
    // Indices 0 and 1 below mean this round's flagged item and the one after it only because the
    // list starts empty.
    prompts_.clear();
    HelperRecord helper;
    // Declared after the recorder it sends to, so it is removed first at the end of the round.
    QNCatalogHelperAccess::ScopedSubstituteForTesting substitute(nullptr, helper.sender());
    // The counter gives each item its own identifier: flagged0 and next1 in the first round,
    // flagged2 and next3 in the second. Nothing installed in an earlier round can then be taken
    // for a later item.
    const auto flagged = item("com.example.flagged" + std::to_string(n++),
                              Value::dictionary({{"flags", c.flags}, {"script", true}}));
    const auto next = item("com.example.next" + std::to_string(n++), Value());
    controller_->installItem(flagged);
    controller_->installItem(next);
    ASSERT_TRUE(waitForPrompts(1));
    platform::testing::runMainUntilIdle();
    // This reference is valid only until the next prompt is added, which may reallocate the
    // vector; nothing after choose() reads it.
    const Prompt& prompt = prompts_[0];
    EXPECT_EQ(prompt.title(), c.title);
    EXPECT_EQ(prompt.info[kQNCatalogPostInstallInfoDefaultChoice], Value(c.defaultChoice));
    EXPECT_EQ(prompt.info[kQNCatalogPostInstallInfoAlternateChoice], Value("Cancel"));
    EXPECT_TRUE(prompt.info[kQNCatalogPostInstallInfoAdditionalInfo].isString());
    // Showing the prompt alone must not hand anything to the helper; the script waits for the
    // answer.
    EXPECT_TRUE(helper.sent.empty());

    prompt.choose(c.chooseDefault ? kQNCatalogPostInstallInfoDefaultPostInstallBlock
                                  : kQNCatalogPostInstallInfoAlternatePostInstallBlock);
    platform::testing::runMainUntilIdle();
    // The post-install work goes to the helper only for the default choice;
    // either way the installation finishes and the next item follows.
    EXPECT_EQ(helper.sent.size(), c.chooseDefault ? 1u : 0u);
    EXPECT_EQ(terminated(), c.chooseDefault);
    // The status is the same for both answers, so it does not tell whether the post-install work
    // was chosen.
    EXPECT_EQ(flagged->status(), kQNCatalogItemStatusDownloaded);
    ASSERT_TRUE(waitForPrompts(2));
    prompts_[1].choose(kQNCatalogPostInstallInfoDefaultPostInstallBlock);
    platform::testing::runMainUntilIdle();
    EXPECT_TRUE(next->installed());
  }
}

TEST_F(UpdateControllerInstall, FailedAndBusyInstallationsSayOKAndTheQueueMovesOn) {
  // Failed: the download does not match its digest.
  const auto broken = item("com.example.broken", Value());
  broken->setMd5Digest("00000000000000000000000000000000");
  controller_->installItem(broken);
  ASSERT_TRUE(waitForPrompts(1));
  EXPECT_EQ(prompts_[0].title(), "Installation failed");
  ASSERT_TRUE(prompts_[0].error);
  EXPECT_EQ(prompts_[0].error->code(), kQNCatalogErrorIntegrityOrLocation);
  EXPECT_EQ(prompts_[0].info[kQNCatalogPostInstallInfoDefaultChoice], Value("OK"));
  // A failure leaves nothing to decide, so there is no second choice beside the OK.
  EXPECT_FALSE(prompts_[0].info.contains(kQNCatalogPostInstallInfoAlternateChoice));
  prompts_[0].choose(kQNCatalogPostInstallInfoDefaultPostInstallBlock);
  platform::testing::runMainUntilIdle();
  // Even a failed item stays the running one until its prompt is answered, and is let go only
  // then.
  EXPECT_FALSE(controller_->runningInstallItem());

  // Busy: the catalog runs another batch; the install fails at once.
  updatetest::Gate gate;
  // The server holds its reply until the gate opens, which keeps the catalog busy for as long as
  // the test needs.
  server_.handle("/held", gate.handler("held"));
  auto job = QNCatalogJob::job();
  job->setDownloadURL(platform::URL::fromString(server_.url("/held")));
  ASSERT_TRUE(catalog_->scheduleJobs({job}, nullptr, true));
  const auto blocked = item("com.example.blocked", Value());
  const auto after = item("com.example.after", Value());
  controller_->installItem(blocked);
  controller_->installItem(after);
  // The first prompt, from the broken item, is still in the list, so the blocked item's is the
  // second.
  ASSERT_TRUE(waitForPrompts(2));
  ASSERT_TRUE(prompts_[1].error);
  EXPECT_EQ(prompts_[1].error->code(), kQNCatalogErrorBusy);
  EXPECT_EQ(prompts_[1].title(), "Installation failed");
  // The other batch has to end before the prompt is answered: answering starts the next item,
  // which would meet a busy catalog and fail in the same way.
  gate.open();
  ASSERT_TRUE(platform::testing::runMainUntilCondition([&] { return !catalog_->busy(); }));
  // Answering moves the queue on: the next item installs.
  prompts_[1].choose(kQNCatalogPostInstallInfoDefaultPostInstallBlock);
  ASSERT_TRUE(waitForPrompts(3));
  prompts_[2].choose(kQNCatalogPostInstallInfoDefaultPostInstallBlock);
  platform::testing::runMainUntilIdle();
  EXPECT_TRUE(after->installed());
  EXPECT_FALSE(controller_->runningInstallItem());
}

// Calls the preparing step directly, without an install, so the order of the callbacks can be read
// from a plain list of names.
TEST_F(UpdateControllerInstall, ThePromptsChoicesRunTheirCallbacksInOrder) {
  std::vector<std::string> ran;
  auto recorder = [&](const char* name) {
    // The block keeps a reference to the local list, so it may only be performed within this test.
    // Returning no error lets the callbacks that follow run as after a success.
    return Value(std::make_shared<QNCatalogCompletionBlock>([&ran, name] {
      ran.push_back(name);
      return std::optional<Error>();
    }));
  };
  const Value argument =
      Value::dictionary({{kQNCatalogCompletionPostInstallFlagMaskKey, 0},
                         {kQNCatalogCompletionPostInstallBlockKey, recorder("post")},
                         {kQNCatalogCompletionFinalizeBlockKey, recorder("finalize")}});
  auto done = [&] { ran.push_back("done"); };

  // Preparing only builds the blocks. The exact list expected after the first perform() shows that
  // no callback ran before it.
  Value info = controller_->preparePostInstallWithArgument(argument, std::nullopt, false, done);
  EXPECT_FALSE(info.contains(kQNCatalogPostInstallInfoTitle));
  blockOf(info, kQNCatalogPostInstallInfoDefaultPostInstallBlock)->perform();
  EXPECT_EQ(ran, (std::vector<std::string>{"post", "finalize", "done"}));
  ran.clear();
  // The alternate block leaves out the post-install work but still finalizes and reports done, so
  // a cancelled prompt does not leave the installation open.
  blockOf(info, kQNCatalogPostInstallInfoAlternatePostInstallBlock)->perform();
  EXPECT_EQ(ran, (std::vector<std::string>{"finalize", "done"}));

  // An error: "OK" only, and no post-install work.
  ran.clear();
  // The argument still carries the post-install callback, but with an error the default block
  // passes over it: finalize, then done.
  info = controller_->preparePostInstallWithArgument(
      argument, QNCatalogErrorWithDescription(kQNCatalogErrorBusy, "Busy."), false, done);
  EXPECT_EQ(info[kQNCatalogPostInstallInfoAdditionalInfo],
            Value("An error occured during installation: Busy."));
  blockOf(info, kQNCatalogPostInstallInfoDefaultPostInstallBlock)->perform();
  EXPECT_EQ(ran, (std::vector<std::string>{"finalize", "done"}));

  // Cancelled: "OK" only, and no post-install work either.
  ran.clear();
  info = controller_->preparePostInstallWithArgument(argument, std::nullopt, true, done);
  EXPECT_EQ(info[kQNCatalogPostInstallInfoTitle], Value("Installation canceled"));
  EXPECT_EQ(info[kQNCatalogPostInstallInfoDefaultChoice], Value("OK"));
  EXPECT_FALSE(info.contains(kQNCatalogPostInstallInfoAlternateChoice));
  blockOf(info, kQNCatalogPostInstallInfoDefaultPostInstallBlock)->perform();
  EXPECT_EQ(ran, (std::vector<std::string>{"finalize", "done"}));

  // Neither finalize nor done: the bare post-install callback stands as default.
  ran.clear();
  // The mask of 2 brings the relaunch title, and as there is nothing to finalize or report, an
  // alternate block would have no work and is left out.
  const Value bare =
      Value::dictionary({{kQNCatalogCompletionPostInstallFlagMaskKey, 2},
                         {kQNCatalogCompletionPostInstallBlockKey, recorder("post")}});
  info = controller_->preparePostInstallWithArgument(bare, std::nullopt, false, nullptr);
  EXPECT_EQ(info[kQNCatalogPostInstallInfoTitle], Value("Relaunch required"));
  EXPECT_FALSE(info.contains(kQNCatalogPostInstallInfoAlternatePostInstallBlock));
  blockOf(info, kQNCatalogPostInstallInfoDefaultPostInstallBlock)->perform();
  EXPECT_EQ(ran, std::vector<std::string>{"post"});

  // No argument: nothing to say.
  info = controller_->preparePostInstallWithArgument(Value(), std::nullopt, false, nullptr);
  EXPECT_EQ(info.count(), 0u);
}

TEST_F(UpdateControllerInstall, RelaunchQuitsOnlyWhenTheHelperTookTheScript) {
  installtest::InstallSetup setup;
  const fs::path running = setup.runAs("com.quenlark.tarnwell");
  // The refusing round has to come first: the application is not reset between rounds, and once
  // terminated it would stay so.
  for (const bool accept : {false, true}) {
    SCOPED_TRACE(accept);
    HelperRecord helper;
    helper.accept = accept;
    QNCatalogHelperAccess::ScopedSubstituteForTesting substitute(nullptr, helper.sender());
    controller_->relaunchApplication();
    platform::testing::runMainUntilIdle();
    // The script is recorded in both rounds, so a refusal is told apart only by whether the
    // application quits.
    ASSERT_EQ(helper.sent.size(), 1u);
    const Array& steps = helper.sent[0];
    EXPECT_EQ(installtest::fileOperations(steps),
              (std::vector<std::int64_t>{kQNCatalogScriptOperationWaitForQuit,
                                         kQNCatalogScriptOperationLaunchApplication}));
    // Counted from the end: the last two steps wait for this very process to quit and then launch
    // its bundle. In the other order the launch would meet the copy that is still running.
    EXPECT_EQ(steps[steps.size() - 2]["arg1"].integerValue(), ::getpid());
    EXPECT_EQ(platform::URL::fromString(steps.back()["URL"].asString())->path(), running.string());
    EXPECT_EQ(terminated(), accept);
  }
}

TEST_F(UpdateControllerInstall, LaunchesTheInstalledCopyOutsideTheApplication) {
  installtest::InstallSetup setup;
  const fs::path installed = setup.applications / "Tool.app";
  installtest::writeAppBundle(installed, "com.example.tool", "1");
  auto local = QNCatalogItem::localItemForBundle(platform::Bundle::bundleWithPath(installed));
  // The launch finds the installed copy through the local repository; the remote item shares only
  // its identifier.
  controller_->localRepository()->addItem(local);
  const auto remote = item("com.example.tool", Value());
  const std::optional<platform::RunningApplication> launched = controller_->launchItem(remote);
  ASSERT_TRUE(launched);
  EXPECT_EQ(launched->description.bundleIdentifier, "com.example.tool");
  // Without an installed copy, or without an item, there is no running application to return, and
  // the call must cope with both.
  EXPECT_FALSE(controller_->launchItem(item("com.example.nowhere", Value())));
  EXPECT_FALSE(controller_->launchItem(nullptr));
}

}  // namespace
