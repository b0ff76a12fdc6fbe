// Archives from a download server: any bytes either unpack or are refused,
// and whatever unpacks stays inside the destination: every item is a file,
// folder or link, no mode keeps set-id or sticky bits, every link resolves
// inside, nothing appears beside the destination, and the files together are
// no larger than the limit allows.
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>

#include "fuzz/FuzzCheck.h"
#include "platform/storage/ArchiveExtractor.h"

namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kFuzzMaxBytes = 8u << 20;
constexpr std::uint64_t kFuzzMaxEntries = 4096;

// A private folder holding only the destination, removed when the process ends.
class Sandbox {
 public:
  Sandbox() {
    std::string pattern = (fs::temp_directory_path() / "archive-fuzz-XXXXXX").string();
    FUZZ_CHECK(::mkdtemp(pattern.data()) != nullptr);
    path_ = pattern;
  }
  ~Sandbox() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

const fs::path& sandbox() {
  static const Sandbox box;
  return box.path();
}

bool inside(const fs::path& path, const fs::path& root) {
  const std::string text = path.string();
  const std::string prefix = root.string();
  return text == prefix || text.rfind(prefix + "/", 0) == 0;
}

void checkTree(const fs::path& destination) {
  const fs::path root = fs::canonical(destination);
  std::uint64_t bytes = 0;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(destination, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    struct stat st {};
    FUZZ_CHECK(::lstat(it->path().c_str(), &st) == 0);
    FUZZ_CHECK(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode) || S_ISLNK(st.st_mode));
    FUZZ_CHECK((st.st_mode & 07000) == 0);
    if (S_ISREG(st.st_mode)) bytes += static_cast<std::uint64_t>(st.st_size);
    if (S_ISLNK(st.st_mode)) {
      // A dangling link is harmless, one resolving outside is not.
      std::error_code resolveError;
      const fs::path target = fs::weakly_canonical(it->path(), resolveError);
      FUZZ_CHECK(resolveError || inside(target, root));
    }
  }
  FUZZ_CHECK(bytes <= kFuzzMaxBytes);
  for (const auto& entry : fs::directory_iterator(sandbox())) {
    FUZZ_CHECK(entry.path() == destination);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const int fd = ::memfd_create("archive", MFD_CLOEXEC);
  FUZZ_CHECK(fd >= 0);
  FUZZ_CHECK(::write(fd, data, size) == static_cast<ssize_t>(size));
  FUZZ_CHECK(::lseek(fd, 0, SEEK_SET) == 0);
  const fs::path destination = sandbox() / "out";
  fs::create_directory(destination);
  platform::ArchiveExtractionLimits limits;
  limits.maxBytes = kFuzzMaxBytes;
  limits.maxEntries = kFuzzMaxEntries;
  (void)platform::ArchiveExtractor::extractFromDescriptor(fd, destination, nullptr, limits);
  ::close(fd);
  checkTree(destination);
  std::error_code ec;
  fs::remove_all(destination, ec);
  return 0;
}
