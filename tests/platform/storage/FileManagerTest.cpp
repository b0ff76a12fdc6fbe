#include "platform/storage/FileManager.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "platform/core/UniqueFd.h"
#include "platform/storage/DirectoryDescriptors.h"
#include "platform/storage/Trash.h"
#include "platform/testing/TestEnvironment.h"

namespace {

namespace fs = std::filesystem;
using platform::Error;
using platform::FileManager;
using platform::FileOperation;

fs::path fileManagerRoot() { return platform::testing::currentStateRoot(); }

fs::path writeText(const fs::path& path, const std::string& text, unsigned mode = 0644) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
  ::chmod(path.c_str(), mode);
  return path;
}

std::string readText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

struct stat statOf(const fs::path& path) {
  struct stat st {};
  ::lstat(path.c_str(), &st);
  return st;
}

// A tree with a link planted inside that points at a file outside it.
struct PlantedTree {
  fs::path top, inner, outside;
};

PlantedTree plantedTree() {
  const fs::path top = fileManagerRoot() / "tree";
  writeText(top / "a.txt", "a");
  writeText(top / "sub" / "b.txt", "b");
  const fs::path outside = writeText(fileManagerRoot() / "outside.txt", "keep", 0600);
  fs::create_symlink(outside, top / "sub" / "link");
  fs::create_directory_symlink(fileManagerRoot(), top / "dirlink");
  return {top, top / "sub" / "b.txt", outside};
}

TEST(FileManager, MovesWithoutReplacing) {
  const fs::path from = writeText(fileManagerRoot() / "from.txt", "new");
  const fs::path to = writeText(fileManagerRoot() / "to.txt", "old");
  Error error;
  EXPECT_FALSE(FileManager::moveItemAtPath(from, to, &error));
  EXPECT_EQ(error.code(), EEXIST);
  EXPECT_EQ(readText(to), "old");
  ASSERT_TRUE(FileManager::moveItemAtPath(from, fileManagerRoot() / "moved.txt", &error));
  EXPECT_FALSE(fs::exists(from));
  EXPECT_EQ(readText(fileManagerRoot() / "moved.txt"), "new");
}

TEST(FileManager, CopiesTreesKeepingModesAndLinks) {
  const PlantedTree tree = plantedTree();
  ::chmod((tree.top / "a.txt").c_str(), 0751);
  const fs::path copy = fileManagerRoot() / "copy";
  Error error;
  ASSERT_TRUE(FileManager::copyItemAtPath(tree.top, copy, &error)) << error.description();
  EXPECT_EQ(readText(copy / "sub" / "b.txt"), "b");
  EXPECT_EQ(statOf(copy / "a.txt").st_mode & 07777, 0751u);
  EXPECT_TRUE(fs::is_symlink(copy / "sub" / "link"));
  EXPECT_EQ(fs::read_symlink(copy / "sub" / "link"), tree.outside);
  EXPECT_EQ(statOf(copy / "a.txt").st_mtim.tv_sec, statOf(tree.top / "a.txt").st_mtim.tv_sec);
  // Never onto an existing item.
  EXPECT_FALSE(FileManager::copyItemAtPath(tree.top / "a.txt", copy / "a.txt", &error));
  EXPECT_EQ(error.code(), EEXIST);
}

TEST(FileManager, CopiesNeverGainSpecialModeBitsNorSpecialFiles) {
  const fs::path top = fileManagerRoot() / "special";
  writeText(top / "setuid", "x", 04755);
  writeText(top / "setgid", "x", 02710);
  fs::create_directories(top / "sticky");
  ::chmod((top / "sticky").c_str(), 01777);
  const fs::path copy = fileManagerRoot() / "special-copy";
  Error error;
  ASSERT_TRUE(FileManager::copyItemAtPath(top, copy, &error)) << error.description();
  EXPECT_EQ(statOf(copy / "setuid").st_mode & 07777, 0755u);
  EXPECT_EQ(statOf(copy / "setgid").st_mode & 07777, 0710u);
  EXPECT_EQ(statOf(copy / "sticky").st_mode & 07777, 0777u);

  ASSERT_EQ(::mkfifo((top / "fifo").c_str(), 0666), 0);
  EXPECT_FALSE(FileManager::copyItemAtPath(top, fileManagerRoot() / "fifo-copy", &error));
  EXPECT_EQ(error.code(), ENOTSUP);
  EXPECT_FALSE(fs::exists(fileManagerRoot() / "fifo-copy"));  // the half copy is gone
}

// Every regular file below `top` (links not followed) with the text.
bool holdsText(const fs::path& top, const std::string& text) {
  for (auto it = fs::recursive_directory_iterator(top); it != fs::recursive_directory_iterator();
       ++it) {
    if (it->is_regular_file() && !it->is_symlink() && readText(it->path()) == text) return true;
  }
  return false;
}

struct SwapCase {
  const char* name;
  const char* swapped;  // the item of the tree that changes once it was looked at
  enum { LinkToFolder, LinkToFile, Fifo } becomes;
};

class CopySwaps : public ::testing::TestWithParam<SwapCase> {};

// The copy made as root reads a user's tree: an item looked at as a folder or
// file and swapped for a link (or a FIFO) before it is opened is never
// followed, so nothing from outside the tree lands in the copy.
TEST_P(CopySwaps, NeverFollowTheSwappedItem) {
  const fs::path base = fileManagerRoot() / GetParam().name;
  const fs::path top = base / "tree";
  writeText(top / "sub" / "b.txt", "b");
  writeText(top / "file", "f");
  const fs::path secret = writeText(base / "secret" / "key", "secret", 0600);
  const fs::path swapped = top / GetParam().swapped;
  FileManager::ScopedFailureInjectionForTesting swapper(
      [&](FileOperation operation, const fs::path& path) {
        if (operation != FileOperation::Copy || path != swapped) return 0;
        fs::rename(swapped, base / "moved-away");
        switch (GetParam().becomes) {
          case SwapCase::LinkToFolder:
            fs::create_directory_symlink(secret.parent_path(), swapped);
            break;
          case SwapCase::LinkToFile:
            fs::create_symlink(secret, swapped);
            break;
          case SwapCase::Fifo:
            ::mkfifo(swapped.c_str(), 0666);
            break;
        }
        return 0;
      });
  const fs::path copy = base / "copy";
  Error error;
  if (FileManager::copyItemAtPath(top, copy, &error)) {
    EXPECT_FALSE(holdsText(copy, "secret"));
  } else {
    EXPECT_FALSE(fs::exists(copy));
  }
  EXPECT_EQ(readText(secret), "secret");
}

INSTANTIATE_TEST_SUITE_P(
    Table, CopySwaps,
    ::testing::Values(SwapCase{"folder_for_link", "sub", SwapCase::LinkToFolder},
                      SwapCase{"file_for_link", "file", SwapCase::LinkToFile},
                      SwapCase{"file_for_fifo", "file", SwapCase::Fifo}),
    [](const ::testing::TestParamInfo<SwapCase>& info) { return info.param.name; });

// A 16 MiB file with 4 KiB of data at its start, middle and end: the copy
// holds the same bytes and stays as sparse.
TEST(FileManager, CopiesKeepHolesAsHoles) {
  constexpr off_t kSize = off_t{16} << 20;
  const off_t data[] = {0, kSize / 2, kSize - 4096};
  const fs::path sparse = fileManagerRoot() / "sparse.img";
  {
    platform::UniqueFd fd(::open(sparse.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    ASSERT_TRUE(fd.isValid());
    const std::string block(4096, 'x');
    for (const off_t at : data) ASSERT_EQ(::pwrite(fd.get(), block.data(), block.size(), at), 4096);
  }
  const fs::path copy = fileManagerRoot() / "copy.img";
  Error error;
  ASSERT_TRUE(FileManager::copyItemAtPath(sparse, copy, &error)) << error.description();
  const struct stat original = statOf(sparse), copied = statOf(copy);
  EXPECT_EQ(copied.st_size, kSize);
  // Blocks of 512 bytes: far below the size, as the original.
  EXPECT_LE(copied.st_blocks * 512, std::max<blkcnt_t>(original.st_blocks * 512, 1 << 20));
  platform::UniqueFd in(::open(copy.c_str(), O_RDONLY | O_CLOEXEC));
  std::string block(4096, '\0');
  for (const off_t at : data) {
    ASSERT_EQ(::pread(in.get(), block.data(), block.size(), at), 4096);
    EXPECT_EQ(block, std::string(4096, 'x'));
  }
  ASSERT_EQ(::pread(in.get(), block.data(), block.size(), kSize / 4), 4096);
  EXPECT_EQ(block, std::string(4096, '\0'));
}

// Removing a tree walks it from open folders: a folder of the tree that is
// a link (planted, or swapped in) is removed as a link, its target kept.
TEST(FileManager, RemovalNeverFollowsALinkInTheTree) {
  const PlantedTree tree = plantedTree();
  Error error;
  ASSERT_TRUE(FileManager::removeItemAtPath(tree.top, &error)) << error.description();
  EXPECT_FALSE(fs::exists(fs::symlink_status(tree.top)));
  EXPECT_EQ(readText(tree.outside), "keep");
  EXPECT_TRUE(fs::exists(fileManagerRoot() / "outside.txt"));
  EXPECT_FALSE(FileManager::removeItemAtPath(tree.top, &error));
  EXPECT_EQ(error.code(), ENOENT);
}

TEST(FileManager, CreatesFilesWithTheirModeWhateverTheUmask) {
  const mode_t previous = ::umask(077);
  const fs::path file = fileManagerRoot() / "moded";
  Error error;
  EXPECT_TRUE(FileManager::createFileAtPath(file, {'x'}, &error));
  EXPECT_EQ(statOf(file).st_mode & 07777, 0644u);
  EXPECT_TRUE(FileManager::createFileAtPath(file, {'x'}, &error, 0600));
  EXPECT_EQ(statOf(file).st_mode & 07777, 0600u);

  // Another thread making folders while files are written always meets the
  // umask it set: writing a file never changes it, not even for a moment.
  ::umask(022);
  std::atomic<bool> writing{true};
  std::thread writer([&] {
    for (int i = 0; i < 500; ++i) FileManager::createFileAtPath(file, {}, nullptr);
    writing = false;
  });
  int folders = 0;
  int wrongModes = 0;
  while (writing || folders == 0) {
    const fs::path folder = fileManagerRoot() / ("f" + std::to_string(folders++));
    ::mkdir(folder.c_str(), 0777);
    if ((statOf(folder).st_mode & 0777) != 0755) ++wrongModes;
    ::rmdir(folder.c_str());
  }
  writer.join();
  ::umask(previous);
  EXPECT_EQ(wrongModes, 0) << "of " << folders;
}

TEST(FileManager, CreatesFoldersAndReplacesFilesWhole) {
  const fs::path deep = fileManagerRoot() / "x" / "y" / "z";
  Error error;
  EXPECT_FALSE(FileManager::createDirectoryAtPath(deep, false, 0755, &error));
  EXPECT_EQ(error.code(), ENOENT);
  ASSERT_TRUE(FileManager::createDirectoryAtPath(deep, true, 0755, &error));
  EXPECT_TRUE(FileManager::createDirectoryAtPath(deep, true, 0755, &error));
  EXPECT_FALSE(FileManager::createDirectoryAtPath(deep, false, 0755, &error));
  EXPECT_EQ(error.code(), EEXIST);

  const fs::path file = deep / "f";
  ASSERT_TRUE(FileManager::createFileAtPath(file, {'a', 'b'}, &error));
  ASSERT_TRUE(FileManager::createFileAtPath(file, {}, &error));
  EXPECT_EQ(fs::file_size(file), 0u);
  EXPECT_EQ(fs::directory_iterator(deep)->path(), file);  // no temporary file left
}

TEST(FileManager, StatusOwnerAndTimesActOnLinksThemselves) {
  const PlantedTree tree = plantedTree();
  const fs::path link = tree.top / "sub" / "link";
  Error error;
  auto attributes = FileManager::attributesOfItemAtPath(link, &error);
  ASSERT_TRUE(attributes);
  EXPECT_EQ(attributes->type, platform::FileType::SymbolicLink);
  EXPECT_TRUE(FileManager::setMode(link, 0777, &error));
  EXPECT_EQ(statOf(tree.outside).st_mode & 07777, 0600u);
  if (::geteuid() == 0) {
    ASSERT_TRUE(FileManager::setOwner(link, 4321, 4321, &error));
    EXPECT_EQ(statOf(link).st_uid, 4321u);
    EXPECT_EQ(statOf(tree.outside).st_uid, 0u);
  }
  ASSERT_TRUE(
      FileManager::setTimes(tree.inner, platform::Date{0}, platform::Date{86400.5}, &error));
  attributes = FileManager::attributesOfItemAtPath(tree.inner, &error);
  EXPECT_DOUBLE_EQ(attributes->modificationDate.timeIntervalSinceReferenceDate, 86400.5);
  EXPECT_FALSE(FileManager::attributesOfItemAtPath(fileManagerRoot() / "none", &error));
  EXPECT_EQ(error.code(), ENOENT);
  EXPECT_EQ(error.userInfo()[std::string(platform::kFilePathErrorKey)].asString(),
            (fileManagerRoot() / "none").string());
}

// A link planted inside a tree is neither changed through nor entered.
TEST(FileManager, RecursiveChangesDoNotFollowPlantedLinks) {
  if (::geteuid() != 0) GTEST_SKIP() << "owner changes need root";
  const PlantedTree tree = plantedTree();
  Error error;
  ASSERT_TRUE(FileManager::changeOwner(tree.top, 4321, 4322, true, nullptr, &error))
      << error.description();
  EXPECT_EQ(statOf(tree.inner).st_uid, 4321u);
  EXPECT_EQ(statOf(tree.inner).st_gid, 4322u);
  EXPECT_EQ(statOf(tree.top / "sub" / "link").st_uid, 4321u);
  EXPECT_EQ(statOf(tree.outside).st_uid, 0u);
  EXPECT_EQ(statOf(fileManagerRoot()).st_uid, 0u);  // nothing through "dirlink"

  ASSERT_TRUE(FileManager::changeMode(tree.top, 0700, true, nullptr, &error));
  EXPECT_EQ(statOf(tree.inner).st_mode & 07777, 0700u);
  EXPECT_EQ(statOf(tree.outside).st_mode & 07777, 0600u);
}

TEST(FileManager, RecursiveChangesReportFailuresBelowTheTopAndGoOn) {
  const PlantedTree tree = plantedTree();
  FileManager::ScopedFailureInjectionForTesting failing(
      [&](FileOperation operation, const fs::path& path) {
        return operation == FileOperation::SetMode && path == tree.top / "a.txt" ? EPERM : 0;
      });
  std::vector<fs::path> reported;
  Error error;
  EXPECT_FALSE(FileManager::changeMode(
      tree.top, 0750, true, [&](const fs::path& path, const Error&) { reported.push_back(path); },
      &error));
  EXPECT_EQ(error.code(), EPERM);
  EXPECT_EQ(reported, std::vector<fs::path>{tree.top / "a.txt"});
  EXPECT_EQ(statOf(tree.inner).st_mode & 07777, 0750u);  // the rest was changed
  EXPECT_EQ(statOf(tree.top / "a.txt").st_mode & 07777, 0644u);

  // A top that cannot be listed is reported under its own path.
  FileManager::ScopedFailureInjectionForTesting unlistable(
      [&](FileOperation operation, const fs::path& path) {
        return operation == FileOperation::ListDirectory && path == tree.top ? EACCES : 0;
      });
  reported.clear();
  EXPECT_FALSE(FileManager::changeMode(
      tree.top, 0755, true, [&](const fs::path& path, const Error&) { reported.push_back(path); },
      &error));
  EXPECT_EQ(reported, std::vector<fs::path>{tree.top});
  // A failing top item ends the change with its error.
  EXPECT_FALSE(FileManager::changeMode(tree.top / "none", 0755, true, nullptr, &error));
  EXPECT_EQ(error.code(), ENOENT);
}

// A copy stops as it passes its bounds on entries or depth (E2BIG), and
// nothing of it stays; at its bounds it is made whole.
TEST(FileManager, CopiesStopAtTheirBoundsOnEntriesAndDepth) {
  const fs::path top = fileManagerRoot() / "bounded";
  writeText(top / "a" / "b" / "c", "deep");  // 4 entries, "c" 3 deep
  writeText(top / "x", "beside");            // 5 in all
  const struct {
    std::size_t entries, depth;
    bool copied;
  } cases[] = {{5, 3, true}, {4, 3, false}, {5, 2, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.entries) + " entries, " + std::to_string(c.depth) + " deep");
    const fs::path copy = fileManagerRoot() / "copy";
    FileManager::CopyBounds bounds;
    bounds.maxEntries = c.entries;
    bounds.maxDepth = c.depth;
    Error error;
    EXPECT_EQ(FileManager::copyItemAtPath(top, copy, &error, bounds), c.copied);
    if (c.copied) {
      EXPECT_EQ(readText(copy / "a" / "b" / "c"), "deep");
      fs::remove_all(copy);
    } else {
      EXPECT_EQ(error.code(), E2BIG);
      EXPECT_FALSE(fs::exists(copy));
    }
  }
}

// Acting as root, an entry of root's that lies below a folder of another
// user was put there by whoever may write that folder: a recursive change
// leaves it as it is (EPERM) and changes the rest, each folder once all it
// holds was changed. Root's entries on a way of root's folders change.
TEST(FileManager, RecursiveChangesAsRootLeaveRootsEntriesBelowAnotherUsersFolder) {
  if (::geteuid() != 0) GTEST_SKIP() << "owner changes need root";
  const fs::path top = fileManagerRoot() / "install";
  writeText(top / "roots" / "file", "root's");
  writeText(top / "theirs" / "mine", "the user's");
  const fs::path planted = writeText(top / "theirs" / "planted", "root's secret", 0600);
  ASSERT_EQ(::chown((top / "theirs").c_str(), 4321, 4321), 0);
  ASSERT_EQ(::chown((top / "theirs" / "mine").c_str(), 4321, 4321), 0);
  std::vector<fs::path> reported;
  const FileManager::WalkErrorHandler report = [&](const fs::path& path, const Error&) {
    reported.push_back(path);
  };
  Error error;
  EXPECT_FALSE(FileManager::changeOwner(top, 4321, 4321, true, report, &error));
  EXPECT_EQ(error.code(), EPERM);
  EXPECT_EQ(reported, std::vector<fs::path>{planted});
  EXPECT_EQ(statOf(planted).st_uid, 0u);
  EXPECT_EQ(statOf(top / "roots" / "file").st_uid, 4321u);
  EXPECT_EQ(statOf(top).st_uid, 4321u);

  // Now every folder is the user's: root's file anywhere in it stays.
  reported.clear();
  EXPECT_FALSE(FileManager::changeMode(top, 0755, true, report, &error));
  EXPECT_EQ(reported, std::vector<fs::path>{planted});
  EXPECT_EQ(statOf(planted).st_mode & 07777, 0600u);
  EXPECT_EQ(statOf(top / "theirs" / "mine").st_mode & 07777, 0755u);
}

// Acting as root, a folder changes only once all it holds did: its new
// owner could otherwise put an entry in it that the change then met.
TEST(FileManager, RecursiveChangesAsRootChangeAFolderAfterAllItHolds) {
  if (::geteuid() != 0) GTEST_SKIP() << "owner changes need root";
  const fs::path top = fileManagerRoot() / "ordered";
  writeText(top / "sub" / "inner" / "file", "x");
  writeText(top / "beside", "x");
  std::vector<fs::path> changedTooEarly;
  const FileManager::ScopedFailureInjectionForTesting watching(
      [&](FileOperation operation, const fs::path& path) {
        // Asked before each entry is looked at: its folder must be as it was.
        if (operation == FileOperation::SetOwner && path != top &&
            statOf(path.parent_path()).st_uid == 4321u) {
          changedTooEarly.push_back(path.parent_path());
        }
        return 0;
      });
  Error error;
  ASSERT_TRUE(FileManager::changeOwner(top, 4321, 4321, true, nullptr, &error))
      << error.description();
  EXPECT_EQ(changedTooEarly, std::vector<fs::path>{});
  EXPECT_EQ(statOf(top).st_uid, 4321u);
  EXPECT_EQ(statOf(top / "sub" / "inner" / "file").st_uid, 4321u);
}

// A change given the identity of the item it is for changes only that
// item: another one at the path since is left as it is (ENOENT).
TEST(FileManager, ChangesOnlyTheItemItWasGiven) {
  const fs::path base = fileManagerRoot();
  const fs::path item = writeText(base / "item", "first", 0644);
  const platform::UniqueFd folder(::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  const auto judged = platform::fileIdentityAt(folder.get(), "item");
  ASSERT_TRUE(judged);
  Error error;
  EXPECT_TRUE(FileManager::changeMode(item, 0600, false, nullptr, &error, &*judged))
      << error.description();
  EXPECT_EQ(statOf(item).st_mode & 07777, 0600u);
  fs::remove(item);
  writeText(item, "second", 0644);
  EXPECT_FALSE(FileManager::changeMode(item, 0600, false, nullptr, &error, &*judged));
  EXPECT_EQ(error.code(), ENOENT);
  EXPECT_EQ(statOf(item).st_mode & 07777, 0644u);
}

TEST(FileManager, EnumeratesDepthFirstWithoutEnteringLinks) {
  const PlantedTree tree = plantedTree();
  Error error;
  auto items = FileManager::enumeratorAtPath(tree.top, nullptr, &error);
  ASSERT_TRUE(items);
  const std::vector<fs::path> expected{tree.top / "a.txt", tree.top / "dirlink", tree.top / "sub",
                                       tree.top / "sub" / "b.txt", tree.top / "sub" / "link"};
  EXPECT_EQ(*items, expected);

  FileManager::ScopedFailureInjectionForTesting failing(
      [&](FileOperation operation, const fs::path& path) {
        return operation == FileOperation::ListDirectory && path == tree.top / "sub" ? EIO : 0;
      });
  std::vector<fs::path> failed;
  items = FileManager::enumeratorAtPath(
      tree.top,
      [&](const fs::path& path, const Error&) {
        failed.push_back(path);
        return true;
      },
      &error);
  ASSERT_TRUE(items);
  EXPECT_EQ(items->size(), 3u);
  EXPECT_EQ(failed, std::vector<fs::path>{tree.top / "sub"});
  EXPECT_FALSE(FileManager::enumeratorAtPath(tree.top / "a.txt", nullptr, &error));
}

TEST(FileManager, ItemReplacementFoldersAreFreshAndPrivate) {
  const fs::path item = writeText(fileManagerRoot() / "doc.txt", "x");
  Error error;
  auto first = FileManager::itemReplacementDirectoryAppropriateForItem(item, &error);
  auto second = FileManager::itemReplacementDirectoryAppropriateForItem(item, &error);
  ASSERT_TRUE(first && second);
  EXPECT_NE(*first, *second);
  EXPECT_EQ(first->parent_path(), FileManager::temporaryDirectory());
  EXPECT_EQ(statOf(*first).st_mode & 07777, 0700u);
  EXPECT_TRUE(fs::is_empty(*first));
  EXPECT_TRUE(FileManager::isVolumeRoot("/"));
  EXPECT_FALSE(FileManager::isVolumeRoot(fileManagerRoot()));
  fs::create_directories(fileManagerRoot() / "Tool.APP");
  EXPECT_TRUE(FileManager::isPackage(fileManagerRoot() / "Tool.APP"));
  EXPECT_FALSE(FileManager::isPackage(item));
}

TEST(Trash, MovesItemsIntoTheHomeTrashWithTheirInformation) {
  const fs::path first = writeText(fileManagerRoot() / "notes" / "Notes.txt", "1");
  const fs::path second = writeText(fileManagerRoot() / "other" / "Notes.txt", "2");
  Error error;
  auto landed = platform::Trash::trashItemAtPath(first, &error);
  ASSERT_TRUE(landed) << error.description();
  const fs::path trash = platform::Trash::homeTrashDirectory();
  EXPECT_EQ(*landed, trash / "files" / "Notes.txt");
  EXPECT_FALSE(fs::exists(first));
  const std::string info = readText(trash / "info" / "Notes.txt.trashinfo");
  EXPECT_NE(info.find("[Trash Info]\nPath=" + first.string()), std::string::npos);
  EXPECT_NE(info.find("DeletionDate=2026-03-02T09:00:00"), std::string::npos);
  landed = platform::Trash::trashItemAtPath(second, &error);
  ASSERT_TRUE(landed);
  EXPECT_EQ(*landed, trash / "files" / "Notes.txt.2");
  EXPECT_EQ(platform::Trash::trashFilesDirectoryForItem(second, false, &error), trash / "files");
  // The trash itself is never trashed.
  EXPECT_FALSE(platform::Trash::trashItemAtPath(*landed, &error));
  EXPECT_EQ(error.code(), EINVAL);
}

}  // namespace
