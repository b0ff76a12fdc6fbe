/*
 * Checks that the login item turns its on/off switch into entries of the session's login list, by
 * counting the .desktop files in the autostart directory. An item made with init and given a path
 * answers from the list right after a change. One made for the current application observes the
 * list instead, and its answer changes only once the main queue has run. Such an item has to be
 * stopped explicitly, because observing keeps it alive.
 */
#include "QNKit/system/QNLoginItem.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/core/StateRoot.h"
#include "platform/host/LoginItemsList.h"
#include "platform/storage/Bundle.h"
#include "platform/testing/RunLoopPump.h"
#include "platform/testing/TestEnvironment.h"
#include "tests/QNKit/system/KeyValueLog.h"

namespace {

using platform::LoginItemsList;
using platform::Value;
using platform::testing::drainMainQueue;
using qnkit_testing::KeyValueLog;

class QNLoginItemTest : public ::testing::Test {
 protected:
  // The bundle is created on disk because an entry counts only while its target exists. It is also
  // made the main bundle, which is where items for the current application take their path from.
  void SetUp() override {
    app = platform::testing::currentStateRoot() / "Applications" / "Tarnwell.app";
    std::filesystem::create_directories(app / "Contents" / "MacOS");
    platform::Bundle::setMainBundlePath(app);
  }
  // The main bundle path is set for the whole process, so it is cleared before another test can
  // pick it up.
  void TearDown() override { platform::Bundle::setMainBundlePath(std::nullopt); }

  // Before the first entry is written the directory may not exist. With the error code overload
  // that gives an empty range and a count of 0 instead of an exception.
  std::size_t entryFiles() const {
    std::size_t count = 0;
    std::error_code ec;
    for (const auto& file :
         std::filesystem::directory_iterator(platform::StateRoot::autostartDirectory(), ec)) {
      count += file.path().extension() == ".desktop";
    }
    return count;
  }

  std::filesystem::path app;
};

TEST_F(QNLoginItemTest, TogglingAddsAndRemovesTheAutostartEntry) {
  auto item = QNLoginItem::init();
  item->setApplicationPath(app.string());
  EXPECT_FALSE(item->launchAtLogin());
  item->setLaunchAtLogin(true);
  // Switching on again finds the existing entry and adds none, hence one file below.
  item->setLaunchAtLogin(true);
  EXPECT_EQ(entryFiles(), 1u);
  EXPECT_TRUE(item->launchAtLogin());
  item->setLaunchAtLogin(false);
  EXPECT_EQ(entryFiles(), 0u);
  EXPECT_FALSE(item->launchAtLogin());
}

TEST_F(QNLoginItemTest, TurningOffRemovesEveryEntryOfTheApplication) {
  auto list = LoginItemsList::createSessionLoginItems();
  list->insertItemAtEnd(app);
  // The list accepts the same application twice, so a removal that stopped at the first match
  // would leave one entry behind and the answer at true.
  list->insertItemAtEnd(app);
  auto other = platform::testing::currentStateRoot() / "Applications" / "Other.app";
  // Created so that its entry has a target: it then stays because it belongs to another
  // application, not because it cannot be resolved.
  std::filesystem::create_directories(other);
  list->insertItemAtEnd(other);
  auto item = QNLoginItem::init();
  item->setApplicationPath(app.string());
  item->setLaunchAtLogin(false);
  EXPECT_FALSE(item->launchAtLogin());
  EXPECT_EQ(entryFiles(), 1u);  // the other application's stays
}

TEST_F(QNLoginItemTest, AnEntryWhoseTargetIsGoneIsPassedOverAndKept) {
  auto item = QNLoginItem::init();
  item->setApplicationPath(app.string());
  item->setLaunchAtLogin(true);
  // Without its target the entry no longer matches the application. The answer turns false
  // although the file is still there, and switching off finds nothing to remove.
  std::filesystem::remove_all(app);
  EXPECT_FALSE(item->launchAtLogin());
  item->setLaunchAtLogin(false);
  EXPECT_EQ(entryFiles(), 1u);
}

TEST_F(QNLoginItemTest, ObserversHearEachChangeOfTheAnswerOnce) {
  auto item = QNLoginItem::loginItemWithCurrentApplication();
  EXPECT_EQ(item->applicationPath(), app.string());
  EXPECT_TRUE(item->isObserving());
  KeyValueLog log(item, "launchAtLogin");
  item->setLaunchAtLogin(true);
  EXPECT_FALSE(item->launchAtLogin());  // the list's change has not reached the item yet
  drainMainQueue();
  EXPECT_TRUE(item->launchAtLogin());
  LoginItemsList::createSessionLoginItems()->insertItemAtEnd(app);  // another program adds one more
  drainMainQueue();
  // Removes both entries. The extra one had left the answer at true, and losing the two together
  // makes it false once, so the log holds just two values.
  item->setLaunchAtLogin(false);
  drainMainQueue();
  EXPECT_EQ(log.values, (std::vector<Value>{true, false}));
  EXPECT_EQ(entryFiles(), 0u);
  item->stopObserving();
  // The count covers every observer in the process, so it also shows that earlier tests left none
  // behind.
  EXPECT_EQ(LoginItemsList::observerCount(), 0u);
}

TEST_F(QNLoginItemTest, AnObservingItemKeepsItselfAliveUntilStopped) {
  std::weak_ptr<QNLoginItem> weak;
  {
    auto item = QNLoginItem::initWithCurrentApplication();
    weak = item;
  }
  // The only outside reference ended with the block, so what keeps the item alive is the one it
  // holds while observing.
  ASSERT_FALSE(weak.expired());
  weak.lock()->startObserving();  // a second start changes nothing
  // One stop is enough after two starts, since starts are not counted. The temporary from lock()
  // is then the last reference and ends with this statement.
  weak.lock()->stopObserving();
  EXPECT_TRUE(weak.expired());
}

}  // namespace
