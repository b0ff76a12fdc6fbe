// The catalog helper application as the tests run it against the privileged
// helper tool: the same program, with the tool's system domain (its jobs,
// sockets and installed programs) under the folder named in the file
// "SystemDomainRoot" beside the executable, when there is one.
#include <filesystem>
#include <fstream>
#include <string>

#include "QNKit/Catalog/QNCatalogHelper/QNCatalogHelperMain.h"
#include "platform/ipc/ServiceJobRegistry.h"

int main() {
  namespace fs = std::filesystem;
  std::ifstream file(fs::read_symlink("/proc/self/exe").parent_path() / "SystemDomainRoot");
  std::string root;
  if (std::getline(file, root) && !root.empty()) {
    platform::ServiceJobRegistry::setSystemDomainRoot(fs::path(root));
  }
  return QNCatalogHelperMain();
}
