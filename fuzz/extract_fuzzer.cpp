// Archives from outside (catalog downloads): any bytes unpack or are refused,
// and nothing lands outside the destination: the folder that holds it keeps
// only the destination, and every link inside resolves inside it. Files are
// capped at 64 MiB by a file-size limit, so an archive that expands without
// bound fails to write instead of filling the disk.
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "fuzz/FuzzCheck.h"
#include "platform/core/Error.h"
#include "platform/storage/ArchiveExtractor.h"

namespace fs = std::filesystem;

namespace {

bool insideOf(const fs::path& path, const fs::path& root) {
  const std::string text = path.lexically_normal().string();
  const std::string prefix = root.string();
  return text == prefix || text.rfind(prefix + "/", 0) == 0;
}

void checkTree(const fs::path& parent, const fs::path& destination) {
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(parent, error)) {
    FUZZ_CHECK(entry.path() == destination);
  }
  const fs::path root = fs::canonical(destination);
  for (auto it = fs::recursive_directory_iterator(destination, error);
       it != fs::recursive_directory_iterator(); it.increment(error)) {
    if (error) break;
    if (!it->is_symlink()) continue;
    const fs::path resolved = fs::weakly_canonical(it->path(), error);
    if (!error) FUZZ_CHECK(insideOf(resolved, root));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const fs::path work = [] {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{64 << 20, 64 << 20};
    setrlimit(RLIMIT_FSIZE, &limit);
    std::string pattern = (fs::temp_directory_path() / "extract-fuzz-XXXXXX").string();
    FUZZ_CHECK(mkdtemp(pattern.data()));
    return fs::path(pattern);
  }();
  const int fd = memfd_create("archive", MFD_CLOEXEC);
  FUZZ_CHECK(fd >= 0);
  FUZZ_CHECK(write(fd, data, size) == static_cast<ssize_t>(size));
  lseek(fd, 0, SEEK_SET);

  const fs::path parent = work / "parent";
  const fs::path destination = parent / "destination";
  fs::create_directories(destination);
  platform::Error error;
  (void)platform::ArchiveExtractor::extractFromDescriptor(fd, destination, &error);
  close(fd);
  checkTree(parent, destination);
  // Entries may have come without write or search permission.
  std::error_code ignored;
  for (auto it = fs::recursive_directory_iterator(parent, ignored);
       it != fs::recursive_directory_iterator(); it.increment(ignored)) {
    if (!it->is_symlink())
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
  }
  fs::remove_all(parent, ignored);
  return 0;
}
