// The trash written through held folders: a trash folder swapped for a link
// while items are trashed never sends anything through the link.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/storage/Trash.h"
#include "platform/testing/FolderLinkSwapper.h"
#include "platform/testing/TestEnvironment.h"

namespace {

namespace fs = std::filesystem;

TEST(Trash, ATrashFolderSwappedForALinkTakesNothingThroughIt) {
  const fs::path base = platform::testing::currentStateRoot() / "swap";
  const fs::path items = base / "items";
  const fs::path outside = base / "outside";
  fs::create_directories(items);
  fs::create_directories(outside / "files");
  fs::create_directories(outside / "info");
  const fs::path trash = platform::Trash::homeTrashDirectory();
  ASSERT_TRUE(platform::Trash::trashFilesDirectoryForItem(std::nullopt, true, nullptr));
  const fs::path aside = trash.parent_path() / "Trash-aside";
  constexpr int kItems = 300;
  for (int i = 0; i < kItems; ++i) std::ofstream(items / std::to_string(i)) << i;

  int trashed = 0;
  {
    platform::testing::FolderLinkSwapper swapper(trash, aside, outside);
    for (int i = 0; i < kItems; ++i) {
      if (platform::Trash::trashItemAtPath(items / std::to_string(i), nullptr)) ++trashed;
    }
  }
  // Once the swapping stops, the trash works as ever (however few got there
  // while it went on: on a busy machine the swapper may win every time).
  std::ofstream(items / "last") << "last";
  EXPECT_TRUE(platform::Trash::trashItemAtPath(items / "last", nullptr));
  ++trashed;
  EXPECT_TRUE(fs::is_empty(outside / "files"));
  EXPECT_TRUE(fs::is_empty(outside / "info"));
  // A trash made anew while the old one was aside leaves the old one there.
  long inTrash = 0;
  for (const fs::path& folder : {trash, aside}) {
    ASSERT_FALSE(fs::is_symlink(folder));
    if (fs::is_directory(folder / "files")) {
      inTrash += std::distance(fs::directory_iterator(folder / "files"), fs::directory_iterator());
    }
  }
  EXPECT_EQ(inTrash, trashed);
}

}  // namespace
