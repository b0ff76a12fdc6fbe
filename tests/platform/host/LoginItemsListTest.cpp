/*
 * Exercises a login item list whose entries are desktop files in the autostart directory. Each
 * test gets its own list object and an application bundle path under the state root, then checks
 * the list through its snapshots and through the files on disk, some of which the test writes
 * itself. An entry returned by an insert is what remove and resolve take. Observer callbacks are
 * counted after the main queue is drained.
 */
#include "platform/host/LoginItemsList.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/core/StateRoot.h"
#include "platform/runtime/RunLoop.h"
#include "platform/testing/RunLoopPump.h"
#include "platform/testing/TestEnvironment.h"
#include "platform/testing/TestTimeLimit.h"

namespace platform {
namespace {

std::string contents(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class LoginItemsListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app = testing::currentStateRoot() / "Apps" / "My App.app";
    // The bundle has directories but no program file, so an entry must resolve to it without the
    // executable being there.
    std::filesystem::create_directories(app / "Contents" / "MacOS");
  }
  std::shared_ptr<LoginItemsList> list = LoginItemsList::createSessionLoginItems();
  std::filesystem::path app;
};

TEST_F(LoginItemsListTest, AnInsertedEntryIsAnAutostartFileThatResolvesToTheApplication) {
  EXPECT_TRUE(list->copySnapshot()->empty());
  auto entry = list->insertItemAtEnd(app);
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->file.parent_path(), StateRoot::autostartDirectory());
  EXPECT_EQ(entry->file.filename(), "My_App.desktop");
  const std::string text = contents(entry->file);
  // The Exec line names the program inside the bundle, taken from the bundle's name without its
  // extension, and is quoted because the path contains a space.
  EXPECT_NE(text.find("Exec=\"" + (app / "Contents/MacOS/My App").string() + "\"\n"),
            std::string::npos);
  EXPECT_EQ(list->copySnapshot(), (std::vector<LoginItemEntry>{*entry}));
  EXPECT_EQ(LoginItemsList::resolve(*entry), app);
  // Inserting the same application again neither fails nor reuses the first entry; the file name
  // gets the suffix -2, so each entry can be removed on its own.
  auto second = list->insertItemAtEnd(app);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->file.filename(), "My_App-2.desktop");
  EXPECT_TRUE(list->remove(*entry));
  EXPECT_EQ(list->copySnapshot(), (std::vector<LoginItemEntry>{*second}));
}

TEST_F(LoginItemsListTest, PathsThatCouldBreakTheEntryAreRefusedOrQuoted) {
  EXPECT_FALSE(list->insertItemAtEnd("relative/App.app"));
  // A line break inside a path would start a second Exec line in the file, so such a path is
  // refused, not escaped.
  EXPECT_FALSE(list->insertItemAtEnd(testing::currentStateRoot() / "Bad\nExec=rm.app"));
  const auto odd = testing::currentStateRoot() / "a \"b\" $c `d` 100%\\e";
  std::ofstream(odd) << "#!/bin/sh\n";
  auto entry = list->insertItemAtEnd(odd);
  ASSERT_TRUE(entry);
  // Two layers of escaping add up here. Quoting puts a backslash before a quote, dollar, backtick
  // or backslash, and the file format then doubles every backslash: one quote becomes two
  // backslashes and a quote, and one backslash becomes four. A percent sign is doubled instead.
  EXPECT_NE(contents(entry->file).find(R"(/a \\"b\\" \\$c \\`d\\` 100%%\\\\e")"), std::string::npos)
      << contents(entry->file);
  EXPECT_EQ(LoginItemsList::resolve(*entry), odd);
}

TEST_F(LoginItemsListTest, ForeignHiddenAndStaleEntries) {
  const auto folder = StateRoot::autostartDirectory();
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "foreign.desktop")
      << "[Desktop Entry]\nType=Application\nExec=\"" << app.string() << "\" --hidden\n";
  std::ofstream(folder / "hidden.desktop") << "[Desktop Entry]\nExec=/bin/sh\nHidden=true\n";
  std::ofstream(folder / "stale.desktop") << "[Desktop Entry]\nExec=/nowhere/gone\n";
  std::ofstream(folder / "notes.txt") << "not an entry\n";
  auto snapshot = list->copySnapshot();
  ASSERT_TRUE(snapshot);
  // Of the four files only foreign.desktop and stale.desktop count: the hidden one and the one
  // without the desktop extension are left out. A stale entry stays listed and only fails to
  // resolve.
  ASSERT_EQ(snapshot->size(), 2u);
  EXPECT_EQ(LoginItemsList::resolve((*snapshot)[0]), app);
  EXPECT_FALSE(LoginItemsList::resolve((*snapshot)[1]));
}

TEST_F(LoginItemsListTest, ObserversHearChangesMadeHereAndByOtherPrograms) {
  int calls = 0;
  auto token = list->addObserver(RunLoop::mainShared(), kRunLoopCommonModes, [&] { ++calls; });
  list->insertItemAtEnd(app);
  testing::drainMainQueue();
  EXPECT_GE(calls, 1);
  const int before = calls;
  std::ofstream(StateRoot::autostartDirectory() / "other.desktop")
      << "[Desktop Entry]\nExec=/bin/sh\n";
  // The file was written behind the list's back, so the news comes in real time; the loop polls
  // and drains until the call arrives or the deadline passes.
  const auto deadline = platform::testing::outcomeWaitDeadline();
  while (calls == before && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    testing::drainMainQueue();
  }
  EXPECT_GT(calls, before);
  list->removeObserver(token);
  EXPECT_EQ(LoginItemsList::observerCount(), 0u);
  const int after = calls;
  list->insertItemAtEnd(app);
  testing::drainMainQueue();
  EXPECT_EQ(calls, after);
}

}  // namespace
}  // namespace platform
