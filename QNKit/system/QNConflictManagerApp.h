// One application that gets in the way of a mediated device, as the conflict
// manager (QNConflictManager.h) reports it: its display name, the processes
// to quit (the application's, or an XPC service's and its host
// application's) and where it lives on disk.
//
// The record holds every process it names by a process descriptor taken when
// it was made, together with the file the process ran. Just before a quit or
// a kill it checks that each process is still that one; a pid that ended and
// may have gone to another process is never acted on. Pids <= 0 are refused.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QNKit/QNKitExport.h"
#include "platform/core/Error.h"
#include "platform/core/Object.h"
#include "platform/core/URL.h"
#include "platform/core/UniqueFd.h"

class QN_KIT_EXPORT QNConflictManagerApp : public platform::Object {
 public:
  // The record of a user of the mediator with that pid, built from the
  // process's information; `localizedName` is its running application's name
  // when it has one. Null for pid <= 0.
  static std::shared_ptr<QNConflictManagerApp> appForUserPID(
      std::int32_t userPID, const std::optional<std::string>& localizedName);

  std::int32_t userPID = 0;
  // Absent when none is known.
  std::optional<std::vector<std::int32_t>> appPIDs;
  // Absent when the user is no XPC service.
  std::optional<std::vector<std::int32_t>> xpcPIDs;
  std::string name;
  std::optional<platform::URL> location;

  // Asks each application process to quit; asks each XPC service to quit and
  // kills it when that fails. A process that is no longer the one recorded,
  // or a pid <= 0, is left alone; the answer is false with the first such
  // refusal or failure in `error`.
  bool terminate(platform::Error* error = nullptr);
  // Shows the location selected in the file viewer; false without one.
  bool showInFinder() const;

  // Takes hold of the process now, for the checks before acting on it.
  void holdProcess(std::int32_t pid);

  std::string description() const override;
  std::string className() const override { return "QNConflictManagerApp"; }

 private:
  struct HeldProcess {
    platform::UniqueFd descriptor;
    std::optional<std::filesystem::path> executable;
  };
  // Whether the pid still names the process held; logs and reports a refusal.
  bool isStillHeldProcess(std::int32_t pid, platform::Error* error) const;
  bool quitOrKill(std::int32_t pid, bool killWhenRefused, platform::Error* error);

  std::map<std::int32_t, HeldProcess> held_;
};
