// What the privileged helper tool agrees to run as root: the catalog
// script's file and install steps on items inside its install roots (the
// Applications folder, the application's own bundle, the folders downloads
// are staged in), the tools it was given by absolute path with path
// arguments inside those roots, waiting for a process to quit, and the
// script's own bookkeeping steps (progress, conditional blocks, settings).
// Launching applications, writing other users' preferences, granting
// accessibility trust, running scripts and unknown operations are refused.
//
// A path is inside a root when it lies strictly below it both as written
// (after removing "." and "..") and with the links of its folder resolved; an
// item that is itself a link is judged by where it sits.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <vector>

#include "QNKit/QNKitExport.h"
#include "platform/core/Error.h"
#include "platform/core/Value.h"

class QN_KIT_EXPORT QNPrivilegedScriptPolicy {
 public:
  QNPrivilegedScriptPolicy(std::vector<std::filesystem::path> installRoots,
                           std::vector<std::filesystem::path> tools);
  // The roots and tools of a job's recorded entries (QNPrivilegedHelperManager.h).
  static QNPrivilegedScriptPolicy fromJobProperties(const platform::Dictionary& properties);

  // Nothing when every step may run; otherwise the refusal (an EPERM error
  // naming the step and why) and the refused step's index.
  std::optional<platform::Error> check(const platform::Array& steps,
                                       std::size_t* refusedIndex) const;
  bool isInsideInstallRoots(const std::filesystem::path& path) const;

 private:
  // Why the step is refused; nothing when it may run.
  std::optional<std::string> refusal(const platform::Value& step) const;

  std::vector<std::filesystem::path> roots_;
  std::vector<std::filesystem::path> resolvedRoots_;
  std::vector<std::filesystem::path> tools_;
};
