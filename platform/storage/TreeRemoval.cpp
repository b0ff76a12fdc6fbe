#include "platform/storage/TreeRemoval.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "platform/core/UniqueFd.h"
#include "platform/storage/DirectoryDescriptors.h"

namespace platform {
namespace {

// Folders held open at once (two descriptors each); a folder further up is
// found again through "..", and read on from where its reading was.
constexpr std::size_t kHeldLevels = 32;

class Remover {
 public:
  explicit Remover(const RemovalFailureHandler& onFailure) : onFailure_(onFailure) {}

  // Empties the open folder `top`, named `name` in what is reported.
  void empty(UniqueFd top, const std::string& name) {
    struct stat st {};
    if (::fstat(top.get(), &st) != 0) return fail(name, errno);
    levels_.emplace_back(std::move(top), st, name);
    while (!levels_.empty()) {
      Level& level = levels_.back();
      if (!level.names) {
        level.names.emplace(level.folder.get());
        if (!level.names->isValid()) {
          fail(pathOfLevels(), level.names->error());
          finishLevel();
          continue;
        }
        if (level.resumeAt) level.names->seek(*std::exchange(level.resumeAt, std::nullopt));
      }
      if (const char* name = level.names->next()) {
        visit(name);
        continue;
      }
      if (level.names->error() != 0) {
        fail(pathOfLevels(), level.names->error());
      } else if (level.removedAny) {
        // Names removed while the folder was read: read it again for any
        // the reading passed over.
        level.names->rewind();
        level.removedAny = false;
        continue;
      }
      finishLevel();
    }
  }

  void fail(const std::string& path, int code) {
    if (onFailure_) onFailure_(path, code);
    if (first_ == 0) first_ = code;
  }
  int first() const { return first_; }

 private:
  struct Level {
    Level(UniqueFd open, const struct stat& st, std::string named)
        : folder(std::move(open)), device(st.st_dev), inode(st.st_ino), name(std::move(named)) {}

    UniqueFd folder;  // invalid while let go
    std::optional<FolderNames> names;
    dev_t device = 0;
    ino_t inode = 0;
    std::string name;              // in the level above
    bool removedAny = false;       // during the present reading
    std::optional<long> resumeAt;  // where the reading was when it was let go
    // What in it could not be removed: passed over when it is read again.
    std::vector<std::pair<dev_t, ino_t>> failed;

    bool hasFailed(const struct stat& st) const {
      return std::find(failed.begin(), failed.end(), std::pair(st.st_dev, st.st_ino)) !=
             failed.end();
    }
  };

  std::string pathOfLevels() const {
    std::string path;
    for (const Level& level : levels_) path += (path.empty() ? "" : "/") + level.name;
    return path;
  }

  void visit(const char* name) {
    Level& level = levels_.back();
    struct stat st {};
    if (::fstatat(level.folder.get(), name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) fail(pathOfLevels() + "/" + name, errno);
      return;
    }
    if (level.hasFailed(st)) return;
    if (S_ISDIR(st.st_mode)) {
      UniqueFd child = openDirectoryBeneath(level.folder.get(), name);
      struct stat held {};
      if (child.isValid() && ::fstat(child.get(), &held) == 0 && held.st_dev == st.st_dev &&
          held.st_ino == st.st_ino) {
        return descend(std::move(child), held, name);
      }
      // Changed since it was looked at: a link or a file now goes as one.
      if (child.isValid() || (errno != ELOOP && errno != ENOTDIR)) {
        level.failed.emplace_back(st.st_dev, st.st_ino);
        return fail(pathOfLevels() + "/" + name, child.isValid() ? EAGAIN : errno);
      }
    }
    if (::unlinkat(level.folder.get(), name, 0) == 0) {
      level.removedAny = true;
    } else if (errno != ENOENT) {
      level.failed.emplace_back(st.st_dev, st.st_ino);
      fail(pathOfLevels() + "/" + name, errno);
    }
  }

  void descend(UniqueFd child, const struct stat& st, const char* name) {
    if (levels_.size() >= kHeldLevels) {
      Level& far = levels_[levels_.size() - kHeldLevels];
      if (far.names) {
        far.resumeAt = far.names->position();
        far.names.reset();
        far.folder.reset();
      }
    }
    levels_.emplace_back(std::move(child), st, name);
  }

  // The deepest folder is as empty as it gets: it goes from its parent (the
  // top stays, for the caller).
  void finishLevel() {
    Level done = std::move(levels_.back());
    levels_.pop_back();
    if (levels_.empty()) return;
    Level& parent = levels_.back();
    if (!parent.folder.isValid()) {
      UniqueFd above(::openat(done.folder.get(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      struct stat st {};
      if (!above.isValid() || ::fstat(above.get(), &st) != 0 || st.st_dev != parent.device ||
          st.st_ino != parent.inode) {
        // Not the folder it was entered from: nothing more is removed.
        fail(pathOfLevels(), above.isValid() ? ESTALE : errno);
        levels_.clear();
        return;
      }
      parent.folder = std::move(above);
    }
    done.names.reset();
    done.folder.reset();
    if (::unlinkat(parent.folder.get(), done.name.c_str(), AT_REMOVEDIR) == 0) {
      parent.removedAny = true;
    } else if (errno != ENOENT) {
      parent.failed.emplace_back(done.device, done.inode);
      fail(pathOfLevels() + "/" + done.name, errno);
    }
  }

  const RemovalFailureHandler& onFailure_;
  std::vector<Level> levels_;
  int first_ = 0;
};

}  // namespace

int removeTreeBeneath(int folder, const char* name, const RemovalFailureHandler& onFailure) {
  struct stat st {};
  if (::fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return errno;
  Remover remover(onFailure);
  if (S_ISDIR(st.st_mode)) {
    UniqueFd top = openDirectoryBeneath(folder, name);
    if (top.isValid()) {
      remover.empty(std::move(top), name);
      if (::unlinkat(folder, name, AT_REMOVEDIR) != 0 && errno != ENOENT) {
        remover.fail(name, errno);
      }
      return remover.first();
    }
    if (errno != ELOOP && errno != ENOTDIR) {
      remover.fail(name, errno);
      return remover.first();
    }
  }
  if (::unlinkat(folder, name, 0) != 0 && errno != ENOENT) remover.fail(name, errno);
  return remover.first();
}

int removeContentsOf(int folder, const RemovalFailureHandler& onFailure) {
  Remover remover(onFailure);
  UniqueFd own(::fcntl(folder, F_DUPFD_CLOEXEC, 0));
  if (!own.isValid()) {
    remover.fail(".", errno);
    return remover.first();
  }
  remover.empty(std::move(own), ".");
  return remover.first();
}

}  // namespace platform
