#include "bench/BenchSupport.h"

#include <archive.h>
#include <archive_entry.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/core/StateRoot.h"

extern char** environ;

namespace bench {

bool runCommandLineTool(std::vector<std::string> arguments) {
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t child = 0;
  int status = 0;
  return posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), environ) == 0 &&
         waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

BenchZipWriter::BenchZipWriter(const std::filesystem::path& path) : writer_(::archive_write_new()) {
  ::archive_write_set_format_zip(writer_);
  ::archive_write_open_filename(writer_, path.c_str());
}

BenchZipWriter::~BenchZipWriter() {
  ::archive_write_close(writer_);
  ::archive_write_free(writer_);
}

void BenchZipWriter::addFile(const std::string& name, const std::string& contents, unsigned mode) {
  archive_entry* entry = ::archive_entry_new();
  ::archive_entry_set_pathname(entry, name.c_str());
  ::archive_entry_set_filetype(entry, AE_IFREG);
  ::archive_entry_set_perm(entry, mode);
  ::archive_entry_set_size(entry, static_cast<la_int64_t>(contents.size()));
  ::archive_write_header(writer_, entry);
  ::archive_write_data(writer_, contents.data(), contents.size());
  ::archive_entry_free(entry);
}

BenchStateRoot::BenchStateRoot(const std::string& name)
    : path_(std::filesystem::temp_directory_path() /
            ("tarnwell-" + name + "-bench-" + std::to_string(::getpid()))) {
  std::filesystem::create_directories(path_);
  platform::StateRoot::setOverride(path_);
}

BenchStateRoot::~BenchStateRoot() {
  platform::StateRoot::setOverride(std::nullopt);
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace bench
