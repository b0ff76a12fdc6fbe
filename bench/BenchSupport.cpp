/*
 * Gives benchmarks their surroundings: running tools, writing zip files through libarchive, and
 * holding a virtual clock or a state folder for a scope. The three classes set up in the
 * constructor and finish or undo in the destructor, so an archive is complete only once its writer
 * is destroyed.
 */
#include "bench/BenchSupport.h"

#include <archive.h>
#include <archive_entry.h>
#include <errno.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/core/StateRoot.h"
#include "platform/runtime/Clock.h"

extern char** environ;

namespace bench {

namespace {

// The pointers lead into the caller's strings, which must stay alive and unchanged until the
// spawn. The closing null marks the end of the list.
std::vector<char*> argvOf(std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  return argv;
}

}  // namespace

bool runCommandLineTool(std::vector<std::string> arguments) {
  std::vector<char*> argv = argvOf(arguments);
  pid_t child = 0;
  int status = 0;
  // Success means the tool started, exited normally and returned 0; death by a signal counts as
  // failure. The wait is skipped if nothing was spawned.
  return posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), environ) == 0 &&
         waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool runCommandLineTool(std::vector<std::string> arguments, std::string* output) {
  int fds[2];
  if (::pipe(fds) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addclose(&actions, fds[1]);
  std::vector<char*> argv = argvOf(arguments);
  pid_t child = 0;
  bool spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  output->clear();
  char buffer[4096];
  // Zero from read() means end of output, which can come only because the parent's write end was
  // closed above. An interrupted read is retried; another error ends the loop.
  for (ssize_t n; spawned && (n = ::read(fds[0], buffer, sizeof buffer)) != 0;) {
    if (n > 0) {
      output->append(buffer, static_cast<std::size_t>(n));
    } else if (errno != EINTR) {
      break;
    }
  }
  ::close(fds[0]);
  int status = 0;
  // Waiting follows the reading because a child blocked on a full pipe would not exit.
  return spawned && waitpid(child, &status, 0) == child && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

BenchZipWriter::BenchZipWriter(const std::filesystem::path& path) : writer_(::archive_write_new()) {
  ::archive_write_set_format_zip(writer_);
  ::archive_write_open_filename(writer_, path.c_str());
}

BenchZipWriter::~BenchZipWriter() {
  ::archive_write_close(writer_);
  ::archive_write_free(writer_);
}

// The mode carries permission bits only, such as 0755 for an executable; the entry is always a
// regular file.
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

BenchVirtualClock::BenchVirtualClock() : wasVirtual_(platform::Clock::isVirtual()) {
  // Virtual time starts at the current time. If the clock was virtual already, neither constructor
  // nor destructor touches it, so with nested scopes only the outermost restores real time.
  if (!wasVirtual_) platform::Clock::useVirtualClock(platform::Clock::now());
}

BenchVirtualClock::~BenchVirtualClock() {
  if (!wasVirtual_) platform::Clock::useRealClock();
}

// The pid keeps concurrent runs apart: name "x" in process 42 gives "tarnwell-x-bench-42".
BenchStateRoot::BenchStateRoot(const std::string& name)
    : path_(std::filesystem::temp_directory_path() /
            ("tarnwell-" + name + "-bench-" + std::to_string(::getpid()))) {
  std::filesystem::create_directories(path_);
  platform::StateRoot::setOverride(path_);
}

BenchStateRoot::~BenchStateRoot() {
  // The override is lifted first, so the state root no longer points at the folder being removed.
  platform::StateRoot::setOverride(std::nullopt);
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace bench
