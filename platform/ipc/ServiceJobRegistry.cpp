/*
 * Stores service jobs as property-list files below a settable root and connects clients to the
 * programs they name. submitJob writes a file, jobWithLabel reads it back through the path checks
 * and ServiceJob::fromDictionary, and removeJob and connectToJob both begin with that lookup.
 * connectToJob tries the job's socket first and launches the program only when nothing listens
 * there. installProgram does not touch job files; its caller puts the path it answers into a job.
 */
#include "platform/ipc/ServiceJobRegistry.h"

#include <errno.h>
#include <unistd.h>

#include <mutex>
#include <thread>
#include <utility>

#include "platform/core/Error.h"
#include "platform/core/NoDestructor.h"
#include "platform/core/ResetRegistry.h"
#include "platform/core/UniqueFd.h"
#include "platform/ipc/NamedServiceSocket.h"
#include "platform/ipc/ServiceDirectory.h"
#include "platform/ipc/Task.h"
#include "platform/storage/PropertyList.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

constexpr const char* kLabelKey = "Label";
constexpr const char* kProgramArgumentsKey = "ProgramArguments";
constexpr const char* kSocketPathKey = "SocketPath";
// A job file is a few hundred bytes; anything far larger is not one.
constexpr std::uintmax_t kMaxJobFileSize = 256 * 1024;
constexpr std::size_t kMaxProgramArguments = 64;

// The two locks are separate so that a start, which can take a while, does not hold up readers of
// the root.
struct RegistrySettings {
  std::mutex mutex;
  std::optional<fs::path> root;
  // Serialises this process's on-demand starts.
  std::mutex startMutex;
};

RegistrySettings& registrySettings() {
  static NoDestructor<RegistrySettings> instance;
  return *instance;
}

void resetSystemDomainRoot() { ServiceJobRegistry::setSystemDomainRoot(std::nullopt); }
const ResetRegistration kSystemDomainReset(ResetStage::Services, &resetSystemDomainRoot);

// Mode 0755 passes, 0777 fails, and 01777 passes through the sticky bit; the owner must be root or
// the effective user in each case.
bool trustedFolder(const struct stat& status) {
  if (!S_ISDIR(status.st_mode)) return false;
  if (status.st_uid != 0 && status.st_uid != ::geteuid()) return false;
  // A folder others may write is safe only when they cannot replace what
  // they do not own in it (the sticky bit, as on /tmp).
  return (status.st_mode & (S_IWGRP | S_IWOTH)) == 0 || (status.st_mode & S_ISVTX) != 0;
}

// The folder and those above it; the folder itself writable by its owner
// alone, whatever the umask.
bool makeFolders(const fs::path& folder, Error* error) {
  std::error_code ec;
  // create_directories answers true only when it made the folder, so one that already existed
  // keeps its mode.
  if (fs::create_directories(folder, ec) && ::chmod(folder.c_str(), 0755) != 0) {
    return failWithPosixError(error, errno, "cannot set the mode of " + folder.string());
  }
  if (ec) return failWithPosixError(error, ec.value(), "cannot make " + folder.string());
  return true;
}

// A program is far smaller; this bounds what a copy holds in memory.
constexpr std::uintmax_t kMaxProgramSize = std::uintmax_t{1} << 30;

}  // namespace

// The three named entries are written after the properties, so a property under one of those keys
// cannot override the job's own fields.
Value ServiceJob::dictionary() const {
  Dictionary out = properties;
  out[Value(kLabelKey)] = Value(label);
  Array arguments;
  for (const std::string& a : programArguments) arguments.emplace_back(a);
  out[Value(kProgramArgumentsKey)] = Value(std::move(arguments));
  out[Value(kSocketPathKey)] = Value(socketPath.string());
  return Value(std::move(out));
}

std::optional<ServiceJob> ServiceJob::fromDictionary(const Value& dictionary) {
  if (!dictionary.isDictionary()) return std::nullopt;
  ServiceJob job;
  const Value label = dictionary[Value(kLabelKey)];
  const Value arguments = dictionary[Value(kProgramArgumentsKey)];
  const Value socket = dictionary[Value(kSocketPathKey)];
  if (!label.isString() || !ServiceDirectory::isValidServiceName(label.asString()) ||
      !arguments.isArray() || arguments.count() == 0 || arguments.count() > kMaxProgramArguments ||
      !socket.isString()) {
    return std::nullopt;
  }
  job.label = label.asString();
  for (const Value& a : arguments.asArray()) {
    if (!a.isString()) return std::nullopt;
    job.programArguments.push_back(a.asString());
  }
  job.socketPath = socket.asString();
  if (!fs::path(job.programArguments.front()).is_absolute() || !job.socketPath.is_absolute()) {
    return std::nullopt;
  }
  job.properties = dictionary.asDictionary();
  for (const char* key : {kLabelKey, kProgramArgumentsKey, kSocketPathKey}) {
    job.properties.erase(Value(key));
  }
  return job;
}

fs::path ServiceJobRegistry::systemDomainRoot() {
  std::lock_guard lock(registrySettings().mutex);
  return registrySettings().root.value_or(fs::path("/"));
}

void ServiceJobRegistry::setSystemDomainRoot(std::optional<fs::path> root) {
  std::lock_guard lock(registrySettings().mutex);
  registrySettings().root = std::move(root);
}

// The appended parts have no leading slash, as an absolute right side of operator/ would replace
// the root. With the root /tmp/t the jobs folder is /tmp/t/etc/tarnwell/jobs.
fs::path ServiceJobRegistry::jobsFolder() { return systemDomainRoot() / "etc/tarnwell/jobs"; }
fs::path ServiceJobRegistry::socketsFolder() { return systemDomainRoot() / "run/tarnwell"; }
fs::path ServiceJobRegistry::programsFolder() {
  return systemDomainRoot() / "usr/local/libexec/tarnwell/PrivilegedHelperTools";
}
// Puts the label into the file name unchecked, so callers validate it first, as jobWithLabel and
// submitJob do.
fs::path ServiceJobRegistry::jobFilePath(std::string_view label) {
  return jobsFolder() / (std::string(label) + ".plist");
}

bool ServiceJobRegistry::isTrustedSystemFile(const struct stat& status) {
  return (status.st_uid == 0 || status.st_uid == ::geteuid()) &&
         (status.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

bool ServiceJobRegistry::isTrustedSystemPath(const fs::path& path, Error* error) {
  struct stat status {};
  // lstat describes a symbolic link itself, so a link fails the regular-file test below, whatever
  // it points to.
  if (::lstat(path.c_str(), &status) != 0)
    return failWithPosixError(error, errno, "cannot read " + path.string());
  if (!S_ISREG(status.st_mode) || !isTrustedSystemFile(status)) {
    return failWithPosixError(error, EPERM, "not a trusted system file: " + path.string());
  }
  // Tests each parent before deciding to stop, so the root folder is tested too: for
  // /etc/a/b.plist it looks at /etc/a, /etc and /. A relative path ends at an empty name, for
  // which stat fails, and is refused.
  for (fs::path folder = path.parent_path();; folder = folder.parent_path()) {
    if (::stat(folder.c_str(), &status) != 0 || !trustedFolder(status)) {
      return failWithPosixError(error, EPERM, "not a trusted system folder: " + folder.string());
    }
    if (folder == folder.root_path() || folder.empty()) break;
  }
  return true;
}

std::optional<ServiceJob> ServiceJobRegistry::jobAtPath(const fs::path& path, Error* error) {
  if (!path.is_absolute() || !isTrustedSystemPath(path, error)) return std::nullopt;
  std::optional<Data> bytes = readFileBytes(path, error, kMaxJobFileSize);
  if (!bytes) return std::nullopt;
  std::optional<Value> root = PropertyList::read(*bytes, error);
  if (!root) return std::nullopt;
  std::optional<ServiceJob> job = ServiceJob::fromDictionary(*root);
  if (!job) failWithPosixError(error, EINVAL, "not a job: " + path.string());
  return job;
}

std::optional<ServiceJob> ServiceJobRegistry::jobWithLabel(std::string_view label, Error* error) {
  if (!ServiceDirectory::isValidServiceName(label)) {
    failWithPosixError(error, EINVAL, "not a job label: " + std::string(label));
    return std::nullopt;
  }
  std::optional<ServiceJob> job = jobAtPath(jobFilePath(label), error);
  // The file name and the label inside must agree: a.plist copied to b.plist still says a and is
  // refused.
  if (job && job->label != label) {
    failWithPosixError(error, EINVAL, "the job file names another label: " + job->label);
    return std::nullopt;
  }
  return job;
}

bool ServiceJobRegistry::submitJob(const ServiceJob& job, Error* error) {
  // Turning the job into a dictionary and reading it back applies the rules of fromDictionary
  // before any folder or file is made.
  if (!ServiceJob::fromDictionary(job.dictionary())) {
    return failWithPosixError(error, EINVAL, "not a job: " + job.label);
  }
  const fs::path file = jobFilePath(job.label);
  if (!makeFolders(file.parent_path(), error) ||
      !makeFolders(job.socketPath.parent_path(), error)) {
    return false;
  }
  std::optional<Data> bytes = PropertyList::write(job.dictionary(), PropertyListFormat::Xml, error);
  if (!bytes || !writeFileBytesAtomically(file, *bytes, error)) return false;
  // Set explicitly, as the mode must not depend on the umask: a group-writable file would be
  // refused when the job is read.
  if (::chmod(file.c_str(), 0644) != 0)
    return failWithPosixError(error, errno, "cannot set the mode of " + file.string());
  return true;
}

bool ServiceJobRegistry::removeJob(std::string_view label, Error* error) {
  // Read first, since the socket path is known only from the job file.
  std::optional<ServiceJob> job = jobWithLabel(label, error);
  if (!job) return false;
  struct stat status {};
  // Removes only an actual socket; a link or regular file at that path stays. The answer depends
  // on removing the job file, not on this step.
  if (::lstat(job->socketPath.c_str(), &status) == 0 && S_ISSOCK(status.st_mode)) {
    ::unlink(job->socketPath.c_str());
  }
  if (::unlink(jobFilePath(label).c_str()) != 0) {
    return failWithPosixError(error, errno, "cannot remove the job " + std::string(label));
  }
  return true;
}

std::optional<fs::path> ServiceJobRegistry::installProgram(std::string_view label,
                                                           const fs::path& source, Error* error) {
  if (!ServiceDirectory::isValidServiceName(label)) {
    failWithPosixError(error, EINVAL, "not a job label: " + std::string(label));
    return std::nullopt;
  }
  const fs::path target = programsFolder() / std::string(label);
  std::optional<Data> bytes = readFileBytes(source, error, kMaxProgramSize);
  if (!bytes || !makeFolders(target.parent_path(), error)) return std::nullopt;
  // Written beside the target with its final mode, then put in its place.
  const fs::path staged = target.parent_path() / ("." + std::string(label) + ".new");
  if (!writeFileBytesAtomically(staged, *bytes, error)) return std::nullopt;
  // Both names are in one folder, so rename replaces the old program in one step, and whoever
  // opens the target gets either the old file or the new one.
  if (::chmod(staged.c_str(), 0755) != 0 || ::rename(staged.c_str(), target.c_str()) != 0) {
    // Kept before unlink, which may change errno.
    const int code = errno;
    ::unlink(staged.c_str());
    failWithPosixError(error, code, "cannot install " + target.string());
    return std::nullopt;
  }
  return target;
}

int ServiceJobRegistry::connectToJob(std::string_view label, Error* error) {
  std::optional<ServiceJob> job = jobWithLabel(label, error);
  if (!job) return -1;
  // Held until the program is launched, so a second thread asking meanwhile waits and then tries
  // the socket the first one set up, instead of starting another program.
  std::lock_guard start(registrySettings().startMutex);
  Error connectError;
  int socket = connectToServiceSocket(job->socketPath, &connectError);
  if (socket >= 0) return socket;
  // ECONNREFUSED means a socket file without a listener, ENOENT that there is no file. Another
  // failure, such as EACCES, would not be cured by starting a program and goes to the caller.
  if (connectError.code() != ECONNREFUSED && connectError.code() != ENOENT) {
    if (error) *error = connectError;
    return -1;
  }
  // Nothing listens: start the program on a socket made for it. Our
  // connection waits in its queue before the program starts, so a started
  // program always has a client; it ends at once when it finds none (this
  // connection went to a program another process started meanwhile).
  const fs::path program = job->programArguments.front();
  if (!isTrustedSystemPath(program, error)) return -1;
  UniqueFd listening(listenOnServiceSocket(job->socketPath, 0666, error));
  if (!listening) return -1;
  UniqueFd connection(connectToServiceSocket(job->socketPath, error));
  if (!connection) return -1;
  // The path travels separately: {"/x/tool", "-v"} launches /x/tool with {"-v"}.
  std::vector<std::string> arguments(job->programArguments.begin() + 1,
                                     job->programArguments.end());
  std::optional<pid_t> pid = Task::launch(program, arguments, listening.get(), error);
  // Without a program nobody would accept on this socket; with the path gone, the next attempt
  // meets ENOENT and starts afresh.
  if (!pid) {
    ::unlink(job->socketPath.c_str());
    return -1;
  }
  // The started program is ours to reap when it ends before we do.
  std::thread([child = *pid] { Task::waitUntilExit(child); }).detach();
  // The caller now owns the descriptor and must close it.
  return connection.release();
}

}  // namespace platform
