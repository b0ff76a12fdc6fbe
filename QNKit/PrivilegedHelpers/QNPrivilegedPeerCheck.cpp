#include "QNKit/PrivilegedHelpers/QNPrivilegedPeerCheck.h"

#include <elf.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <charconv>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "QNKit/PrivilegedHelpers/QNPrivilegedHelperManager.h"
#include "platform/ipc/ProcessExit.h"
#include "platform/ipc/ServiceJobRegistry.h"
#include "platform/ipc/ServiceSocket.h"

#ifndef SO_PEERPIDFD
#define SO_PEERPIDFD 77
#endif

namespace fs = std::filesystem;
using platform::Value;

namespace {

// Bounds on what is read of a peer's /proc files; a larger one is refused.
constexpr std::size_t kMaxEnvironmentSize = std::size_t{1} << 20;
constexpr std::size_t kMaxStatusSize = 64 * 1024;
constexpr std::size_t kMaxAuxiliaryVectorSize = 64 * 1024;
// vm.max_map_count (65530 by default) lines of about a hundred bytes.
constexpr std::size_t kMaxMapsSize = std::size_t{8} << 20;

// The peer's process descriptor: the socket's own (exact) when the kernel
// has it, else one opened by number.
platform::UniqueFd peerProcessDescriptor(int socket, pid_t pid) {
  int fd = -1;
  socklen_t length = sizeof fd;
  if (::getsockopt(socket, SOL_SOCKET, SO_PEERPIDFD, &fd, &length) == 0 && fd >= 0) {
    return platform::UniqueFd(fd);
  }
  return platform::ProcessExit::openProcessDescriptor(pid);
}

bool hasEnded(int processDescriptor) {
  pollfd ended{processDescriptor, POLLIN, 0};
  int ready;
  do {
    ready = ::poll(&ended, 1, 0);
  } while (ready < 0 && errno == EINTR);
  return ready != 0;
}

// The whole of a file of the process's /proc folder; nothing when it cannot
// be read or is above `limit`.
std::optional<std::string> readProcessFile(int folder, const char* name, std::size_t limit) {
  platform::UniqueFd fd(::openat(folder, name, O_RDONLY | O_CLOEXEC));
  if (!fd) return std::nullopt;
  std::string text;
  char buffer[16384];
  for (;;) {
    const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::nullopt;
    if (got == 0) return text;
    if (text.size() + static_cast<std::size_t>(got) > limit) return std::nullopt;
    text.append(buffer, static_cast<std::size_t>(got));
  }
}

template <typename Number>
bool parseNumber(std::string_view text, Number* out, int base = 10) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), *out, base);
  return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

// The next field of `rest` up to a space (the space dropped).
std::string_view nextField(std::string_view* rest) {
  const std::size_t space = rest->find(' ');
  const std::string_view field = rest->substr(0, space);
  rest->remove_prefix(space == std::string_view::npos ? rest->size() : space + 1);
  return field;
}

// When the process started (field 22 of its stat; the fields counted after
// the name, which may hold spaces and parentheses).
std::optional<std::uint64_t> processStartTime(int folder) {
  const std::optional<std::string> stat = readProcessFile(folder, "stat", 4096);
  if (!stat) return std::nullopt;
  const std::size_t nameEnd = stat->rfind(')');
  if (nameEnd == std::string::npos || nameEnd + 2 > stat->size()) return std::nullopt;
  std::string_view rest = std::string_view(*stat).substr(nameEnd + 2);
  for (int field = 3; field < 22; ++field) nextField(&rest);
  std::uint64_t start = 0;
  std::string_view value = nextField(&rest);
  if (!parseNumber(value, &start)) return std::nullopt;
  return start;
}

// The image the process runs now: its program's file and the random bytes
// the kernel gave the image (AT_RANDOM, read from the process's memory).
std::optional<QNPrivilegedProgramImage> currentImage(int folder) {
  QNPrivilegedProgramImage image;
  struct stat program {};
  if (::fstatat(folder, "exe", &program, 0) != 0) return std::nullopt;
  image.device = program.st_dev;
  image.inode = program.st_ino;
  const std::optional<std::string> vector =
      readProcessFile(folder, "auxv", kMaxAuxiliaryVectorSize);
  if (!vector) return std::nullopt;
  std::optional<unsigned long> randomAt;
  for (std::size_t at = 0; at + 2 * sizeof(unsigned long) <= vector->size();
       at += 2 * sizeof(unsigned long)) {
    unsigned long entry[2];
    ::memcpy(entry, vector->data() + at, sizeof entry);
    if (entry[0] == AT_RANDOM) randomAt = entry[1];
  }
  if (!randomAt) return std::nullopt;
  platform::UniqueFd memory(::openat(folder, "mem", O_RDONLY | O_CLOEXEC));
  if (!memory || ::pread(memory.get(), image.random.data(), image.random.size(),
                         static_cast<off_t>(*randomAt)) != ssize_t(image.random.size())) {
    return std::nullopt;
  }
  return image;
}

// A file object the process maps.
struct Mapping {
  std::string range;  // "<start>-<end>", its name under map_files
  dev_t device = 0;
  ino_t inode = 0;
  std::string path;  // as the kernel names it, " (deleted)" and all
};

// The file-backed lines of the process's maps ("<range> <perms> <offset>
// <major>:<minor> <inode> <path>"); nothing when unreadable or malformed.
std::optional<std::vector<Mapping>> fileMappings(int folder) {
  const std::optional<std::string> maps = readProcessFile(folder, "maps", kMaxMapsSize);
  if (!maps) return std::nullopt;
  std::vector<Mapping> out;
  std::string_view rest(*maps);
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    Mapping mapping;
    mapping.range = nextField(&line);
    nextField(&line);  // permissions
    nextField(&line);  // offset
    const std::string_view device = nextField(&line);
    const std::string_view inode = nextField(&line);
    const std::size_t colon = device.find(':');
    unsigned major = 0, minor = 0;
    if (colon == std::string_view::npos || !parseNumber(device.substr(0, colon), &major, 16) ||
        !parseNumber(device.substr(colon + 1), &minor, 16) || !parseNumber(inode, &mapping.inode)) {
      return std::nullopt;
    }
    if (mapping.inode == 0) continue;  // anonymous memory, the stack, the vDSO
    mapping.device = makedev(major, minor);
    const std::size_t path = line.find_first_not_of(' ');
    if (path != std::string_view::npos) mapping.path = line.substr(path);
    out.push_back(std::move(mapping));
  }
  return out;
}

// Why the mapped object is not a trusted file; nothing when it is. The
// object is opened through map_files; a tool without the right to
// (CAP_SYS_ADMIN) opens the path the mapping names instead, which must then
// be the same object.
std::optional<std::string> untrustedMapping(int folder, const Mapping& mapping) {
  const std::string entry = "map_files/" + mapping.range;
  platform::UniqueFd object(::openat(folder, entry.c_str(), O_PATH | O_CLOEXEC));
  if (!object && (errno == EPERM || errno == EACCES)) {
    object.reset(::open(mapping.path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  }
  struct stat status {};
  if (!object || ::fstat(object.get(), &status) != 0 || status.st_dev != mapping.device ||
      status.st_ino != mapping.inode) {
    return "its mapped " + mapping.path + " cannot be looked at";
  }
  if (!S_ISREG(status.st_mode) || !platform::ServiceJobRegistry::isTrustedSystemFile(status)) {
    return "it maps " + mapping.path + ", which others may change";
  }
  // Where it was mapped from: a trusted file there is this very object.
  const fs::path path(mapping.path);
  struct stat there {};
  if (!path.is_absolute() || !platform::ServiceJobRegistry::isTrustedSystemPath(path, nullptr) ||
      ::lstat(path.c_str(), &there) != 0 || there.st_dev != status.st_dev ||
      there.st_ino != status.st_ino) {
    return "it maps " + mapping.path + ", which is not in a trusted folder";
  }
  return std::nullopt;
}

// Why a file object the process maps is neither its program nor trusted;
// nothing when all are. Each object is judged once, however often mapped.
std::optional<std::string> untrustedMappings(int folder, const QNPrivilegedProgramImage& image) {
  const std::optional<std::vector<Mapping>> mappings = fileMappings(folder);
  if (!mappings) return "its mappings cannot be read";
  std::set<std::pair<dev_t, ino_t>> trusted{{image.device, image.inode}};
  for (const Mapping& mapping : *mappings) {
    if (!trusted.insert({mapping.device, mapping.inode}).second) continue;
    if (std::optional<std::string> why = untrustedMapping(folder, mapping)) return why;
  }
  return std::nullopt;
}

// A loader variable ("LD_*") in the environment the process started with.
// The process can rewrite that memory, so this only ever refuses.
std::optional<std::string> loaderVariable(int folder) {
  const std::optional<std::string> environment =
      readProcessFile(folder, "environ", kMaxEnvironmentSize);
  if (!environment) return "its environment cannot be read";
  for (std::size_t start = 0; start < environment->size();) {
    std::size_t end = environment->find('\0', start);
    if (end == std::string::npos) end = environment->size();
    const std::string_view entry(environment->data() + start, end - start);
    if (entry.substr(0, 3) == "LD_") {
      return "its environment sets the loader's " + std::string(entry.substr(0, entry.find('=')));
    }
    start = end + 1;
  }
  return std::nullopt;
}

std::optional<std::string> tracer(int folder) {
  const std::optional<std::string> status = readProcessFile(folder, "status", kMaxStatusSize);
  if (!status) return "its status cannot be read";
  const std::size_t field = status->find("\nTracerPid:");
  if (field == std::string::npos) return "its status names no tracer field";
  const std::size_t value = status->find_first_not_of(" \t", field + 11);
  if (value == std::string::npos || status->compare(value, 2, "0\n") != 0) {
    return "it is being traced";
  }
  return std::nullopt;
}

}  // namespace

QNPrivilegedPeerCheck::QNPrivilegedPeerCheck(fs::path clientPath,
                                             std::optional<platform::CodeRequirement> requirement)
    : clientPath_(std::move(clientPath)), requirement_(std::move(requirement)) {}

QNPrivilegedPeerCheck QNPrivilegedPeerCheck::fromJobProperties(
    const platform::Dictionary& properties) {
  auto found = properties.find(Value(kQNPrivilegedHelperAuthorizedClientKey));
  if (found == properties.end() || !found->second.isDictionary()) return {{}, std::nullopt};
  const Value path = found->second[Value(kQNPrivilegedHelperClientPathKey)];
  if (!path.isString()) return {{}, std::nullopt};
  return {fs::path(path.asString()),
          QNPrivilegedHelperManager::requirementFromEntry(
              found->second[Value(kQNPrivilegedHelperClientRequirementKey)])};
}

std::optional<QNPrivilegedPeer> QNPrivilegedPeerCheck::check(int socket,
                                                             std::string* refusal) const {
  auto refuse = [&](std::string why) {
    if (refusal) *refusal = std::move(why);
    return std::nullopt;
  };
  std::optional<platform::PeerCredentials> credentials = platform::peerCredentials(socket);
  if (!credentials) return refuse("no peer credentials");
  const std::string who =
      "pid " + std::to_string(credentials->pid) + ", uid " + std::to_string(credentials->uid);
  if (!clientPath_.is_absolute() || !requirement_) return refuse(who + ": no client blessed");

  QNPrivilegedPeer peer;
  peer.pid = credentials->pid;
  peer.uid = credentials->uid;
  peer.gid = credentials->gid;
  peer.processDescriptor = peerProcessDescriptor(socket, peer.pid);
  if (!peer.processDescriptor) return refuse(who + ": the process is gone");
  // The folder of that number is the process's as long as the process
  // lives after it was opened; from then on it stays bound to it.
  peer.processFolder.reset(
      ::open(("/proc/" + std::to_string(peer.pid)).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!peer.processFolder || hasEnded(peer.processDescriptor.get())) {
    return refuse(who + ": the process is gone");
  }
  const int folder = peer.processFolder.get();
  platform::UniqueFd program(::openat(folder, "exe", O_RDONLY | O_CLOEXEC));
  std::optional<QNPrivilegedProgramImage> image = currentImage(folder);
  const std::optional<std::uint64_t> startTime = processStartTime(folder);
  struct stat running {};
  if (!program || !image || !startTime || ::fstat(program.get(), &running) != 0) {
    return refuse(who + ": its program cannot be read");
  }
  if (running.st_dev != image->device || running.st_ino != image->inode) {
    return refuse(who + ": it changed its program while it was checked");
  }
  peer.image = *image;
  peer.startTime = *startTime;

  struct stat blessed {};
  if (::lstat(clientPath_.c_str(), &blessed) != 0 || running.st_dev != blessed.st_dev ||
      running.st_ino != blessed.st_ino) {
    return refuse(who + ": not the blessed client " + clientPath_.string());
  }
  // The file and every folder above it (the same file: it was just found there).
  if (!platform::ServiceJobRegistry::isTrustedSystemPath(clientPath_, nullptr)) {
    return refuse(who + ": its program may be changed by others");
  }
  std::optional<std::string> risk = untrustedMappings(folder, peer.image);
  if (!risk) risk = loaderVariable(folder);
  if (!risk) risk = tracer(folder);
  if (risk) return refuse(who + ": " + *risk);
  // The signature is read for the file the process runs, through the
  // descriptor opened above, never by a path looked up again.
  platform::Error error;
  auto code =
      platform::StaticCode::createWithExecutable(std::move(program), clientPath_.string(), &error);
  if (!code || !code->checkValidity(&*requirement_, &error)) {
    return refuse(who + ": its program is not the one blessed (" + error.localizedDescription() +
                  ")");
  }
  // What was judged is what runs: the same image, still alive.
  std::string changed;
  if (!recheck(peer, &changed)) return refuse(who + ": " + changed);
  return peer;
}

bool QNPrivilegedPeerCheck::recheck(const QNPrivilegedPeer& peer, std::string* refusal) {
  auto refuse = [&](std::string why) {
    if (refusal) *refusal = std::move(why);
    return false;
  };
  const std::optional<QNPrivilegedProgramImage> image = currentImage(peer.processFolder.get());
  if (!image || *image != peer.image) return refuse("it runs another program image");
  // Alive after the reads: they were of this process.
  if (hasEnded(peer.processDescriptor.get())) return refuse("the process is gone");
  return true;
}
