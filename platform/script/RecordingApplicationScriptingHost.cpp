/*
 * Answers application commands from a table of prepared replies instead of reaching an
 * application, and passes each request to a log. setError and setResult fill the table under the
 * lowercased application name and the command; handleRequest looks up the same pair, so both sides
 * must fold the name alike. A second table maps process identifiers to serial numbers. One mutex
 * guards the log and both tables.
 */
#include "platform/script/RecordingApplicationScriptingHost.h"

#include <unistd.h>

#include "platform/core/AsciiCase.h"

namespace platform {

RecordingApplicationScriptingHost::RecordingApplicationScriptingHost() {
  // No lock is taken, because the object is not shared yet while it is constructed.
  processes_[std::int32_t(::getpid())] = kOwnProcessSerialNumber;
}

std::shared_ptr<RecordingApplicationScriptingHost> RecordingApplicationScriptingHost::current() {
  // The cast gives null when another kind of host is installed, so callers must check the result.
  return std::dynamic_pointer_cast<RecordingApplicationScriptingHost>(ApplicationScripting::host());
}

ApplicationScriptingReply RecordingApplicationScriptingHost::handleRequest(
    const ApplicationScriptingRequest& request) {
  std::lock_guard lock(mutex_);
  requests_.add(request);
  auto found = replies_.find({asciiLowercase(request.applicationName), request.command});
  // A pair without a prepared reply succeeds, so an error set for Quit alone leaves Activate of
  // that application succeeding.
  return found == replies_.end() ? ApplicationScriptingReply::success() : found->second;
}

std::optional<ProcessSerialNumber>
RecordingApplicationScriptingHost::processSerialNumberForProcessIdentifier(std::int32_t pid) {
  std::lock_guard lock(mutex_);
  auto found = processes_.find(pid);
  if (found == processes_.end()) return std::nullopt;
  return found->second;
}

std::vector<ApplicationScriptingRequest> RecordingApplicationScriptingHost::requests() const {
  std::lock_guard lock(mutex_);
  return requests_.entries();
}

void RecordingApplicationScriptingHost::clearRequests() {
  std::lock_guard lock(mutex_);
  requests_.clear();
}

void RecordingApplicationScriptingHost::setError(const std::string& applicationName,
                                                 ApplicationScriptingCommand command,
                                                 std::int32_t number, std::string message) {
  std::lock_guard lock(mutex_);
  // Replaces whatever setError or setResult stored for this pair before.
  replies_[{asciiLowercase(applicationName), command}] =
      ApplicationScriptingReply::failure(number, std::move(message));
}

void RecordingApplicationScriptingHost::setResult(const std::string& applicationName,
                                                  ApplicationScriptingCommand command,
                                                  AppleEventDescriptor::Ptr result) {
  std::lock_guard lock(mutex_);
  replies_[{asciiLowercase(applicationName), command}] =
      ApplicationScriptingReply{0, {}, std::move(result)};
}

void RecordingApplicationScriptingHost::setProcess(std::int32_t pid,
                                                   std::optional<ProcessSerialNumber> psn) {
  std::lock_guard lock(mutex_);
  if (psn) {
    processes_[pid] = *psn;
  } else {
    processes_.erase(pid);
  }
}

}  // namespace platform
