// QNCatalogHelperXPC, the privileged helper tool: started on demand by the
// launcher for the catalog helper application's privileged script steps.
#include <string>
#include <vector>

#include "QNKit/PrivilegedHelpers/QNPrivilegedScriptService.h"
#include "platform/runtime/Platform.h"

int main(int argc, char** argv) {
  platform::initialize();
  return QNPrivilegedScriptService::main(std::vector<std::string>(argv + 1, argv + argc));
}
