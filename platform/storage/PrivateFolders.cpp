#include "platform/storage/PrivateFolders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <cerrno>
#include <string>

#include "platform/core/UniqueFd.h"
#include "platform/storage/FileManager.h"

namespace platform {
namespace {

constexpr mode_t kPrivateMode = 0700;

// 0, or the errno of a list that is there and could not be removed.
int removeList(int folder, const char* list) {
  if (::fremovexattr(folder, list) == 0) return 0;
  // None there, or a file system that keeps none (ENOTSUP is EOPNOTSUPP
  // on Linux).
  if (errno == ENODATA || errno == EOPNOTSUPP) return 0;
  return errno;
}

}  // namespace

int makePrivateFolderAt(int parent, const char* name) {
  if (::mkdirat(parent, name, kPrivateMode) != 0) return errno;
  UniqueFd folder(::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!folder) return errno;
  // The default list first: nothing made below may inherit it meanwhile.
  if (int code = removeList(folder.get(), "system.posix_acl_default")) return code;
  if (int code = removeList(folder.get(), "system.posix_acl_access")) return code;
  // An inherited list ignores the umask and sets the group bits from its
  // mask: the mode is set outright.
  if (::fchmod(folder.get(), kPrivateMode) != 0) return errno;
  return 0;
}

bool makePrivateFolders(const std::filesystem::path& path, Error* error) {
  UniqueFd current(::open(path.is_absolute() ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
  std::filesystem::path reached = path.is_absolute() ? path.root_path() : std::filesystem::path();
  if (!current) {
    if (error) *error = posixFileError(errno, reached);
    return false;
  }
  for (const auto& part : path.relative_path()) {
    const std::string name = part.string();
    if (name.empty() || name == ".") continue;
    reached /= part;
    UniqueFd next(::openat(current.get(), name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!next && errno == ENOENT) {
      const int code = makePrivateFolderAt(current.get(), name.c_str());
      // EEXIST: made by someone else in the moment since.
      if (code != 0 && code != EEXIST) {
        if (error) *error = posixFileError(code, reached);
        return false;
      }
      next.reset(::openat(current.get(), name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    }
    if (!next) {
      if (error) *error = posixFileError(errno, reached);
      return false;
    }
    current = std::move(next);
  }
  return true;
}

}  // namespace platform
