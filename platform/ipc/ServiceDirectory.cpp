/*
 * Resolves a service name to a program by checking the name, then the table of set programs, then
 * the running executable's folder. The table is shared by the whole process and guarded by one
 * mutex, and callers get copies of its entries.
 */
#include "platform/ipc/ServiceDirectory.h"

#include <map>
#include <mutex>
#include <system_error>

#include "platform/core/ResetRegistry.h"

namespace platform {
namespace {

std::mutex gMutex;
// std::less<> lets a string_view be looked up without building a string.
std::map<std::string, ServiceDirectory::Program, std::less<>> gPrograms;

const ResetRegistration kServiceDirectoryReset(ResetStage::Services,
                                               &ServiceDirectory::resetForTesting);

}  // namespace

bool ServiceDirectory::isValidServiceName(std::string_view name) {
  // A trailing dot would leave an empty program name: in "a.b." nothing follows the last dot.
  if (name.empty() || name.front() == '.' || name.back() == '.') return false;
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '.' || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

std::optional<ServiceDirectory::Program> ServiceDirectory::program(std::string_view serviceName) {
  if (!isValidServiceName(serviceName)) return std::nullopt;
  {
    std::lock_guard lock(gMutex);
    auto it = gPrograms.find(serviceName);
    if (it != gPrograms.end()) return it->second;
  }
  std::error_code ec;
  // If the link cannot be read there is no folder to search, so the service has no program.
  auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  auto dot = serviceName.rfind('.');
  std::string_view program =
      dot == std::string_view::npos ? serviceName : serviceName.substr(dot + 1);
  return Program{self.parent_path() / std::string(program), {}};
}

void ServiceDirectory::setProgram(std::string serviceName, std::optional<Program> program) {
  std::lock_guard lock(gMutex);
  if (!program) {
    gPrograms.erase(serviceName);
  } else if (program->path.is_absolute()) {
    // Replaces an earlier entry for the same name.
    gPrograms[std::move(serviceName)] = std::move(*program);
  }
}

void ServiceDirectory::resetForTesting() {
  std::lock_guard lock(gMutex);
  gPrograms.clear();
}

}  // namespace platform
