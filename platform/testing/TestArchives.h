// Archives made by tests (ZIP or gzipped tar) with chosen entries, including
// the hostile ones an extractor must refuse: absolute paths, "..", links out.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace platform::testing {

struct TestArchiveEntry {
  enum class Kind { File, Directory, SymbolicLink, HardLink };
  std::string path;      // written into the archive exactly as given
  std::string contents;  // a file's bytes, or a link's target
  Kind kind = Kind::File;
  unsigned mode = 0644;

  static TestArchiveEntry file(std::string path, std::string contents, unsigned mode = 0644) {
    return {std::move(path), std::move(contents), Kind::File, mode};
  }
  static TestArchiveEntry directory(std::string path) {
    return {std::move(path), {}, Kind::Directory, 0755};
  }
  static TestArchiveEntry symlink(std::string path, std::string target) {
    return {std::move(path), std::move(target), Kind::SymbolicLink, 0777};
  }
  static TestArchiveEntry hardlink(std::string path, std::string target) {
    return {std::move(path), std::move(target), Kind::HardLink, 0644};
  }
};

enum class TestArchiveFormat { Zip, TarGzip };

// Writes the archive (replacing any file there); false when it cannot.
bool writeTestArchive(const std::filesystem::path& archive, TestArchiveFormat format,
                      const std::vector<TestArchiveEntry>& entries);

}  // namespace platform::testing
