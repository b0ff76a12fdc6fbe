#include "platform/storage/FileManager.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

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
