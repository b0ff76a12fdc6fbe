// Installing the privileged helper tool into the system domain ("blessing"),
// removing it, and telling whether the installed copy is current.
//
// Here the system domain is ServiceJobRegistry's (platform/ipc): blessing
// copies the tool embedded in this application's bundle
// ("Contents/Library/LaunchServices/<label>") into the programs folder and
// writes its job: the program, its socket, and what the tool trusts — the
// one client program it serves (its path, and the code requirement its
// signature met when blessed: its identifier and its signer), the install
// roots it may act in as root and the tools it may run.
//
// Authorisation is a stand-in: a hook that grants or refuses, refusing unless
// one is set. A real installation asks polkit (pkexec) here and installs a
// systemd socket unit; neither is built.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "QNKit/QNKitExport.h"
#include "platform/core/Error.h"
#include "platform/core/Value.h"
#include "platform/security/StaticCode.h"

// Entries of the tool's job beyond the launcher's own.
QN_KIT_EXPORT extern const char kQNPrivilegedHelperAuthorizedClientKey[];   // "AuthorizedClient"
QN_KIT_EXPORT extern const char kQNPrivilegedHelperClientPathKey[];         // "Path"
QN_KIT_EXPORT extern const char kQNPrivilegedHelperClientRequirementKey[];  // "CodeRequirement"
QN_KIT_EXPORT extern const char kQNPrivilegedHelperRequirementIdentifierKey[];  // "Identifier"
QN_KIT_EXPORT extern const char kQNPrivilegedHelperRequirementSignerKey[];      // "Signer"
QN_KIT_EXPORT extern const char kQNPrivilegedHelperInstallRootsKey[];           // "InstallRoots"
QN_KIT_EXPORT extern const char kQNPrivilegedHelperToolsKey[];                  // "Tools"
QN_KIT_EXPORT extern const char kQNPrivilegedHelperCopyByteLimitKey[];          // "CopyByteLimit"
QN_KIT_EXPORT extern const char kQNPrivilegedHelperIdleTimeLimitKey[];          // "IdleTimeLimit"
QN_KIT_EXPORT extern const char kQNPrivilegedHelperInstallRecordsKey[];  // "InstallRecordsFolder"

// errAuthorizationDenied and errAuthorizationCanceled, in the status domain.
// A refusal reaches callers with words of its own as its description.
inline constexpr std::int64_t kQNAuthorizationDeniedError = -60005;
inline constexpr std::int64_t kQNAuthorizationCanceledError = -60006;

class QN_KIT_EXPORT QNPrivilegedHelperManager {
 public:
  // (label, prompt or nil, error out) → granted.
  using AuthorizationHook = std::function<bool(
      std::string_view label, const std::optional<std::string>& prompt, platform::Error* error)>;

  // The bytes of the information property list embedded in an executable
  // (QNEmbeddedInfoPlist.h); nullopt when there is none.
  static std::optional<platform::Data> extractInfoPlistFromData(
      std::span<const std::uint8_t> executable);

  // YES when a job of that label is installed whose program carries the same
  // "CFBundleVersion" as the embedded tool, and which serves this client as
  // it is now (a changed client would be refused by the tool).
  static bool isPriviledgedHelperInstalledWithLabel(const std::string& label);
  // Asks the authorisation hook, removes an installed job of that label,
  // then installs the embedded tool and its job.
  static bool blessPriviledgedXCPHelperWithLabel(const std::string& label,
                                                 const std::optional<std::string>& prompt,
                                                 platform::Error* error);
  // Asks the authorisation hook and removes the installed job; NO when there
  // was none.
  static bool removePriviledgedXCPHelperWithLabel(const std::string& label,
                                                  const std::optional<std::string>& prompt,
                                                  platform::Error* error);

  // ---- Settings (process-wide).
  static void setAuthorizationHook(AuthorizationHook hook);
  // The embedded tool: the main bundle's "Contents/Library/LaunchServices/<label>".
  static std::filesystem::path embeddedToolPath(const std::string& label);
  // The client program the tool will serve: this program unless set.
  static std::filesystem::path authorizedClientPath();
  static void setAuthorizedClientPath(std::optional<std::filesystem::path> path);
  // Where the tool may act as root: unless set, the local Applications
  // folder, the application bundle that holds the client, and the staging
  // folder. Never a folder others may write to (the temporary folder): the
  // tool would act as root on their files.
  static std::vector<std::filesystem::path> installRoots();
  // Where items to install as root are staged: "Staging" in this user's
  // runtime folder (StateRoot.h), made mode 0700 when missing. Nothing when it
  // cannot be made, or is a link, another user's, or open to others.
  static std::optional<std::filesystem::path> stagingFolder(platform::Error* error);
  static void setInstallRoots(std::optional<std::vector<std::filesystem::path>> roots);
  // The tools it may run (absolute paths): the disk-image tool and
  // "/usr/bin/ditto" unless set.
  static std::vector<std::filesystem::path> allowedTools();
  static void setAllowedTools(std::optional<std::vector<std::filesystem::path>> tools);
  // The most one copy by the tool may write (see QNCatalogScript::copyByteLimit):
  // unless set, the most an extracted item may hold (the archive extractor's
  // own bound), since what the tool copies was staged by an extraction. The
  // tool knows no item, so no item's own size can bound it.
  static std::uint64_t copyByteLimit();
  static void setCopyByteLimit(std::optional<std::uint64_t> bytes);
  // How long the tool keeps a connection that waits for a request: the
  // tool's own limit (QNPrivilegedScriptService::kIdleTimeLimit) unless set.
  static void setIdleTimeLimitForTesting(std::optional<std::chrono::milliseconds> limit);

  // The requirement the client program at `path` meets: the identifier and
  // signer of its signature, which must check. Nullopt and the signature's
  // error otherwise (an unsigned client cannot be blessed).
  static std::optional<platform::CodeRequirement> codeRequirementOfClient(
      const std::filesystem::path& path, platform::Error* error);
  // The requirement as the job records it, and back (nullopt for an entry
  // that names no identifier or no signer).
  static platform::Value requirementEntry(const platform::CodeRequirement& requirement);
  static std::optional<platform::CodeRequirement> requirementFromEntry(
      const platform::Value& entry);

 private:
  static bool _blessPriviledgedXCPHelperWithLabel(const std::string& label,
                                                  const std::optional<std::string>& prompt,
                                                  bool removeOnly, platform::Error* error);
};
