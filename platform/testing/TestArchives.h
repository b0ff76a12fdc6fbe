// Archives made by tests (ZIP, or tar plain, gzipped or gzipped twice) with
// chosen entries, including the hostile ones an extractor must refuse:
// absolute paths, "..", links out, devices and FIFOs, sparse files that
// declare far more than they store.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace platform::testing {

struct TestArchiveEntry {
  enum class Kind { File, Directory, SymbolicLink, HardLink, Fifo, CharacterDevice, Sparse };
  std::string path;      // written into the archive exactly as given
  std::string contents;  // a file's bytes, or a link's target
  Kind kind = Kind::File;
  unsigned mode = 0644;
  std::int64_t sparseSize = 0;  // a sparse file's length; `contents` are its first bytes

  static TestArchiveEntry file(std::string path, std::string contents, unsigned mode = 0644) {
    return {std::move(path), std::move(contents), Kind::File, mode};
  }
  static TestArchiveEntry directory(std::string path, unsigned mode = 0755) {
    return {std::move(path), {}, Kind::Directory, mode};
  }
  static TestArchiveEntry symlink(std::string path, std::string target) {
    return {std::move(path), std::move(target), Kind::SymbolicLink, 0777};
  }
  static TestArchiveEntry hardlink(std::string path, std::string target) {
    return {std::move(path), std::move(target), Kind::HardLink, 0644};
  }
  static TestArchiveEntry fifo(std::string path) { return {std::move(path), {}, Kind::Fifo, 0666}; }
  static TestArchiveEntry characterDevice(std::string path) {
    return {std::move(path), {}, Kind::CharacterDevice, 0666};
  }
  // Tar only: a file of `size` bytes of which only `contents` are stored.
  static TestArchiveEntry sparse(std::string path, std::string contents, std::int64_t size) {
    return {std::move(path), std::move(contents), Kind::Sparse, 0644, size};
  }
};

enum class TestArchiveFormat { Zip, Tar, TarGzip, TarGzipTwice };

// Writes the archive (replacing any file there); false when it cannot.
bool writeTestArchive(const std::filesystem::path& archive, TestArchiveFormat format,
                      const std::vector<TestArchiveEntry>& entries);

}  // namespace platform::testing
