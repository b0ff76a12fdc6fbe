/*
 * Installs, replaces, removes and checks the service job of a privileged tool, and holds the
 * settings that shape that job. Installing and removing share one routine: it asks the
 * authorization hook, drops the old job, then builds a new one from the client's signature, the
 * embedded program and the settings. The installed check reads the client entry of that job back,
 * so what is written and what is compared must stay in step. The settings share one mutex that is
 * not recursive, so a getter that locks it must not be called while it is held.
 */
#include "QNKit/PrivilegedHelpers/QNPrivilegedHelperManager.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <utility>

#include "QNKit/Catalog/QNCatalogScript.h"
#include "QNKit/PrivilegedHelpers/QNEmbeddedInfoPlist.h"
#include "platform/core/Log.h"
#include "platform/core/NoDestructor.h"
#include "platform/core/ResetRegistry.h"
#include "platform/core/StateRoot.h"
#include "platform/ipc/ServiceJobRegistry.h"
#include "platform/storage/ArchiveExtractor.h"
#include "platform/storage/Bundle.h"
#include "platform/storage/FileManager.h"
#include "platform/storage/PropertyList.h"
#include "platform/storage/Workspace.h"

namespace fs = std::filesystem;
using platform::Array;
using platform::Data;
using platform::Dictionary;
using platform::Error;
using platform::ServiceJobRegistry;
using platform::Value;

const char kQNPrivilegedHelperAuthorizedClientKey[] = "AuthorizedClient";
const char kQNPrivilegedHelperClientPathKey[] = "Path";
const char kQNPrivilegedHelperClientRequirementKey[] = "CodeRequirement";
const char kQNPrivilegedHelperRequirementIdentifierKey[] = "Identifier";
const char kQNPrivilegedHelperRequirementSignerKey[] = "Signer";
const char kQNPrivilegedHelperInstallRootsKey[] = "InstallRoots";
const char kQNPrivilegedHelperToolsKey[] = "Tools";
const char kQNPrivilegedHelperCopyByteLimitKey[] = "CopyByteLimit";
const char kQNPrivilegedHelperIdleTimeLimitKey[] = "IdleTimeLimit";
const char kQNPrivilegedHelperInstallRecordsKey[] = "InstallRecordsFolder";

namespace {

constexpr const char* kLaunchServicesFolder = "Contents/Library/LaunchServices";
constexpr const char* kDittoPath = "/usr/bin/ditto";
// 1 GiB, the bound given when a whole program is read into memory to find its property list.
constexpr std::uintmax_t kMaxExecutableSize = std::uintmax_t{1} << 30;

// An empty optional means "not set" and leads to the default. That differs from an empty list:
// roots set to an empty vector mean no roots at all.
struct ManagerSettings {
  std::mutex mutex;
  QNPrivilegedHelperManager::AuthorizationHook hook;
  std::optional<fs::path> client;
  std::optional<std::vector<fs::path>> roots;
  std::optional<std::vector<fs::path>> tools;
  std::optional<std::uint64_t> copyByteLimit;
  std::optional<std::chrono::milliseconds> idleTimeLimit;
};

ManagerSettings& managerSettings() {
  // Built on first use, so static initialisers in other files can reach the settings whatever
  // order they run in.
  static platform::NoDestructor<ManagerSettings> instance;
  return *instance;
}

// A field added to ManagerSettings has to be cleared here too, or its value outlives a reset.
void resetSettings() {
  ManagerSettings& s = managerSettings();
  std::lock_guard lock(s.mutex);
  s.hook = nullptr;
  s.client.reset();
  s.roots.reset();
  s.tools.reset();
  s.copyByteLimit.reset();
  s.idleTimeLimit.reset();
}
const platform::ResetRegistration kManagerReset(platform::ResetStage::Services, &resetSettings);

// The "CFBundleVersion" of the information property list in the program at
// the path; nullopt when there is none.
std::optional<std::string> bundleVersionOfProgram(const fs::path& path) {
  std::optional<Data> bytes = platform::readFileBytes(path, nullptr, kMaxExecutableSize);
  if (!bytes) return std::nullopt;
  std::optional<Data> plist = QNPrivilegedHelperManager::extractInfoPlistFromData(*bytes);
  if (!plist) return std::nullopt;
  std::optional<Value> info = platform::PropertyList::read(*plist, nullptr);
  if (!info || !info->isDictionary()) return std::nullopt;
  const Value version = (*info)[Value("CFBundleVersion")];
  // A version stored as a number counts as none, and the installed check then answers no.
  if (!version.isString()) return std::nullopt;
  return version.asString();
}

Value pathList(const std::vector<fs::path>& paths) {
  Array out;
  // Normalising works on the text alone: "/Applications/../opt" becomes "/opt", while symbolic
  // links stay as they are and the disk is not consulted.
  for (const fs::path& p : paths) out.emplace_back(p.lexically_normal().string());
  return Value(std::move(out));
}

// A refusal a person can read: what happened to the request for
// administrator rights, in words; the status stays the error's code.
Error describedRefusal(const Error& refusal) {
  // A hook that supplied its own description keeps it; the texts below fill in for a hook that
  // gave only a code.
  if (refusal.userInfo()[Value(std::string(platform::kLocalizedDescriptionKey))].isString()) {
    return refusal;
  }
  const char* text = refusal.code() == kQNAuthorizationDeniedError
                         ? "The request for administrator rights was refused."
                     : refusal.code() == kQNAuthorizationCanceledError
                         ? "The request for administrator rights was cancelled."
                         : "The request for administrator rights failed.";
  // Starting from the hook's own dictionary keeps its other entries in the new error. Anything
  // that is not a dictionary is replaced by an empty one to hold the description.
  Value info =
      refusal.userInfo().isDictionary() ? refusal.userInfo() : Value(platform::Dictionary{});
  info.set(std::string(platform::kLocalizedDescriptionKey), text);
  return Error(refusal.domain(), refusal.code(), std::move(info));
}

bool authorize(const std::string& label, const std::optional<std::string>& prompt, Error* error) {
  QNPrivilegedHelperManager::AuthorizationHook hook;
  {
    // The hook is copied out and called after the lock is released, so it may take its time or
    // call the settings functions here without deadlocking on the same mutex.
    std::lock_guard lock(managerSettings().mutex);
    hook = managerSettings().hook;
  }
  // Filled in beforehand, so having no hook, or one that returns false without writing an error,
  // is reported as a denial (-60005).
  Error refusal(std::string(platform::kOSStatusErrorDomain), kQNAuthorizationDeniedError);
  if (hook && hook(label, prompt, &refusal)) return true;
  if (error) *error = describedRefusal(refusal);
  return false;
}

}  // namespace

std::optional<Data> QNPrivilegedHelperManager::extractInfoPlistFromData(
    std::span<const std::uint8_t> executable) {
  std::optional<std::span<const std::uint8_t>> found = QNEmbeddedInfoPlist::find(executable);
  if (!found) return std::nullopt;
  // Copied, so the result stays valid after the caller's buffer is gone.
  return Data(found->begin(), found->end());
}

bool QNPrivilegedHelperManager::isPriviledgedHelperInstalledWithLabel(const std::string& label) {
  std::optional<platform::ServiceJob> job = ServiceJobRegistry::jobWithLabel(label, nullptr);
  if (!job) return false;
  const std::optional<std::string> embedded = bundleVersionOfProgram(embeddedToolPath(label));
  // The first argument is the path of the installed program; the bless routine puts it there.
  const std::optional<std::string> installed =
      bundleVersionOfProgram(job->programArguments.front());
  // Versions are compared as text for equality, not order: an installed "12" against an embedded
  // "11" is not current either. A version that cannot be read on one side or both answers no, so
  // two unreadable programs do not pass as a match.
  if (!embedded || !installed || *embedded != *installed) return false;
  // The tool serves the client it was blessed for, signed as it was then.
  const Value client = job->properties[Value(kQNPrivilegedHelperAuthorizedClientKey)];
  const std::optional<platform::CodeRequirement> recorded =
      requirementFromEntry(client[Value(kQNPrivilegedHelperClientRequirementKey)]);
  // Read afresh from the client's file, so a client signed again under another identifier or
  // signer makes the installed tool count as not current, even with the same path and tool
  // version.
  const std::optional<platform::CodeRequirement> current =
      codeRequirementOfClient(authorizedClientPath(), nullptr);
  return client[Value(kQNPrivilegedHelperClientPathKey)] ==
             Value(authorizedClientPath().string()) &&
         recorded && current && recorded->identifier == current->identifier &&
         recorded->signer == current->signer;
}

bool QNPrivilegedHelperManager::blessPriviledgedXCPHelperWithLabel(
    const std::string& label, const std::optional<std::string>& prompt, Error* error) {
  return _blessPriviledgedXCPHelperWithLabel(label, prompt, false, error);
}

bool QNPrivilegedHelperManager::removePriviledgedXCPHelperWithLabel(
    const std::string& label, const std::optional<std::string>& prompt, Error* error) {
  return _blessPriviledgedXCPHelperWithLabel(label, prompt, true, error);
}

bool QNPrivilegedHelperManager::_blessPriviledgedXCPHelperWithLabel(
    const std::string& label, const std::optional<std::string>& prompt, bool removeOnly,
    Error* error) {
  // Asked before anything is changed, so a refusal leaves an installed job as it was.
  if (!authorize(label, prompt, error)) return false;
  Error removal;
  // With no job of that label, removeJob is not run and `removal` stays as constructed. Its empty
  // domain is read below as "there was nothing to remove".
  const bool removed = ServiceJobRegistry::jobWithLabel(label, nullptr) &&
                       ServiceJobRegistry::removeJob(label, &removal);
  // A removal reports its failure to the caller: ENOENT when no job was found, otherwise the error
  // removeJob gave.
  if (removeOnly) {
    if (!removed && error) {
      *error = removal.domain().empty() ? Error(std::string(platform::kPOSIXErrorDomain), ENOENT)
                                        : removal;
    }
    return removed;
  }
  // When installing, a failed removal is only logged and the work goes on; the mere absence of an
  // old job is not logged.
  if (!removed && !removal.domain().empty()) {
    platform::log("Error removing pre-existing copy of helper: " + removal.description());
  }

  const fs::path client = authorizedClientPath();
  // From here on a failure returns without putting the removed job back. A client whose signature
  // gives no information stops the install before the program is copied.
  std::optional<platform::CodeRequirement> requirement = codeRequirementOfClient(client, error);
  if (!requirement) return false;
  std::optional<fs::path> program =
      ServiceJobRegistry::installProgram(label, embeddedToolPath(label), error);
  if (!program) return false;

  platform::ServiceJob job;
  job.label = label;
  // The program is told where its own job file lies; the entries set below belong to that job.
  job.programArguments = {program->string(), "--job",
                          ServiceJobRegistry::jobFilePath(label).string()};
  job.socketPath = ServiceJobRegistry::socketsFolder() / (label + ".socket");
  job.properties[Value(kQNPrivilegedHelperAuthorizedClientKey)] = Value::dictionary(
      {{Value(kQNPrivilegedHelperClientPathKey), Value(client.string())},
       {Value(kQNPrivilegedHelperClientRequirementKey), requirementEntry(*requirement)}});
  // Roots, tools and limits are written as they stand at this moment. A setter called later
  // reaches the job only when it is blessed again.
  job.properties[Value(kQNPrivilegedHelperInstallRootsKey)] = pathList(installRoots());
  job.properties[Value(kQNPrivilegedHelperToolsKey)] = pathList(allowedTools());
  job.properties[Value(kQNPrivilegedHelperCopyByteLimitKey)] =
      Value(static_cast<std::int64_t>(copyByteLimit()));
  {
    // Taken only now, because installRoots, allowedTools and copyByteLimit above each lock the
    // same mutex. The entry is left out when no limit is set, which leaves the tool to its own.
    std::lock_guard lock(managerSettings().mutex);
    if (const auto idle = managerSettings().idleTimeLimit) {
      job.properties[Value(kQNPrivilegedHelperIdleTimeLimitKey)] =
          Value(static_cast<std::int64_t>(idle->count()));
    }
  }
  // Where the tool records what it installed for whom: root's alone.
  job.properties[Value(kQNPrivilegedHelperInstallRecordsKey)] =
      Value((ServiceJobRegistry::systemDomainRoot() / "var/lib/tarnwell" / label).string());
  // Submitted last, once the program is in place and the properties are complete.
  return ServiceJobRegistry::submitJob(job, error);
}

// An empty function takes the hook away, and requests are refused from then on.
void QNPrivilegedHelperManager::setAuthorizationHook(AuthorizationHook hook) {
  std::lock_guard lock(managerSettings().mutex);
  managerSettings().hook = std::move(hook);
}

fs::path QNPrivilegedHelperManager::embeddedToolPath(const std::string& label) {
  return platform::Bundle::mainBundle()->bundlePath() / kLaunchServicesFolder / label;
}

fs::path QNPrivilegedHelperManager::authorizedClientPath() {
  {
    std::lock_guard lock(managerSettings().mutex);
    if (managerSettings().client) return *managerSettings().client;
  }
  // The error code overload keeps a failed read of the link from throwing; the result is then an
  // empty path.
  std::error_code ec;
  return fs::read_symlink("/proc/self/exe", ec);
}

void QNPrivilegedHelperManager::setAuthorizedClientPath(std::optional<fs::path> path) {
  std::lock_guard lock(managerSettings().mutex);
  managerSettings().client = std::move(path);
}

std::vector<fs::path> QNPrivilegedHelperManager::installRoots() {
  {
    // The lock ends with this block, since authorizedClientPath below takes the same mutex.
    std::lock_guard lock(managerSettings().mutex);
    if (managerSettings().roots) return *managerSettings().roots;
  }
  std::vector<fs::path> roots;
  const std::vector<fs::path> applications = platform::Workspace::applicationRoots();
  // Only the first application root is used; the fixed path stands in when the workspace lists
  // none.
  roots.push_back(applications.empty() ? fs::path("/Applications") : applications.front());
  // The outermost application bundle around the client: the application's own.
  std::optional<fs::path> bundle;
  // Climbs from the client towards "/", and each match overwrites the one before, so the last and
  // outermost wins. For "/Applications/A.app/Contents/Helpers/B.app/Contents/MacOS/b" the bundle
  // is first B.app, then A.app. The loop stops at "/", which has no relative part, and an empty
  // path does not enter it.
  for (fs::path p = authorizedClientPath(); p.has_relative_path(); p = p.parent_path()) {
    if (p.extension() == ".app") bundle = p;
  }
  if (bundle) roots.push_back(*bundle);
  // Asking for the default roots creates the staging folder as a side effect. When that fails the
  // root is left out and the error is dropped.
  if (std::optional<fs::path> staging = stagingFolder(nullptr)) roots.push_back(*staging);
  return roots;
}

std::optional<fs::path> QNPrivilegedHelperManager::stagingFolder(Error* error) {
  const fs::path runtime = platform::StateRoot::runtimeDirectory();
  const fs::path staging = runtime / "Staging";
  if (!platform::FileManager::createDirectoryAtPath(runtime, true, 0700, error))
    return std::nullopt;
  // A folder that already exists is no failure here, because the checks below judge it just as
  // they judge a new one.
  if (::mkdir(staging.c_str(), 0700) != 0 && errno != EEXIST) {
    if (error) *error = platform::posixFileError(errno, staging);
    return std::nullopt;
  }
  struct stat status {};
  // lstat looks at the entry itself, so a symbolic link fails the directory test instead of being
  // followed. The mask covers the group and other bits: 0700 leaves 0 and passes, 0750 leaves 0050
  // and is refused. Each failure here, that of lstat included, is reported as EPERM.
  if (::lstat(staging.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) ||
      status.st_uid != ::geteuid() || (status.st_mode & 0077) != 0) {
    if (error) *error = platform::posixFileError(EPERM, staging);
    return std::nullopt;
  }
  return staging;
}

// The given list replaces the default one whole; the client's bundle and the staging folder are
// not added to it. Nullopt brings the default back.
void QNPrivilegedHelperManager::setInstallRoots(std::optional<std::vector<fs::path>> roots) {
  std::lock_guard lock(managerSettings().mutex);
  managerSettings().roots = std::move(roots);
}

std::vector<fs::path> QNPrivilegedHelperManager::allowedTools() {
  {
    std::lock_guard lock(managerSettings().mutex);
    if (managerSettings().tools) return *managerSettings().tools;
  }
  return {QNCatalogScript::diskImageToolPath(), fs::path(kDittoPath)};
}

std::uint64_t QNPrivilegedHelperManager::copyByteLimit() {
  std::lock_guard lock(managerSettings().mutex);
  // A limit set to 0 stays 0; only an unset one falls back to the extractor's bound.
  return managerSettings().copyByteLimit.value_or(
      platform::ArchiveExtractionLimits::kDefaultMaxBytes);
}

void QNPrivilegedHelperManager::setCopyByteLimit(std::optional<std::uint64_t> bytes) {
  std::lock_guard lock(managerSettings().mutex);
  managerSettings().copyByteLimit = bytes;
}

void QNPrivilegedHelperManager::setAllowedTools(std::optional<std::vector<fs::path>> tools) {
  std::lock_guard lock(managerSettings().mutex);
  managerSettings().tools = std::move(tools);
}

std::optional<platform::CodeRequirement> QNPrivilegedHelperManager::codeRequirementOfClient(
    const fs::path& path, Error* error) {
  // When this fails the second step is skipped, so `error` keeps the reason from the step that
  // failed.
  auto code = platform::StaticCode::createWithPath(path.string(), error);
  // The information of code whose signature checks, in one reading.
  std::optional<platform::CodeSigningInformation> information =
      code ? code->signingInformation(error) : std::nullopt;
  if (!information) return std::nullopt;
  return platform::CodeRequirement{information->identifier, information->signer};
}

// Writes the two keys that requirementFromEntry reads; a field added to one has to be added to the
// other, and to the comparison in the installed check.
Value QNPrivilegedHelperManager::requirementEntry(const platform::CodeRequirement& requirement) {
  return Value::dictionary(
      {{Value(kQNPrivilegedHelperRequirementIdentifierKey), Value(requirement.identifier)},
       {Value(kQNPrivilegedHelperRequirementSignerKey), Value(requirement.signer)}});
}

std::optional<platform::CodeRequirement> QNPrivilegedHelperManager::requirementFromEntry(
    const Value& entry) {
  const Value identifier = entry[Value(kQNPrivilegedHelperRequirementIdentifierKey)];
  const Value signer = entry[Value(kQNPrivilegedHelperRequirementSignerKey)];
  // Empty text is turned away like a missing or non-string entry, so a job with a blank identifier
  // or signer counts as not current instead of being compared.
  if (!identifier.isString() || !signer.isString() || identifier.asString().empty() ||
      signer.asString().empty()) {
    return std::nullopt;
  }
  return platform::CodeRequirement{identifier.asString(), signer.asString()};
}

// Takes effect in the next job that is blessed; nullopt leaves the entry out of it.
void QNPrivilegedHelperManager::setIdleTimeLimitForTesting(
    std::optional<std::chrono::milliseconds> limit) {
  std::lock_guard lock(managerSettings().mutex);
  managerSettings().idleTimeLimit = limit;
}
