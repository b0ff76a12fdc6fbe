// Script source from outside (script files, the script service's requests):
// it compiles or is refused, and a run ends, within its limits.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/runtime/Platform.h"
#include "platform/script/ApplicationScripting.h"
#include "platform/script/Script.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool initialized = (platform::initialize(), true);
  (void)initialized;
  platform::ApplicationScripting::resetForTesting();  // a fresh host for each input
  auto script =
      platform::Script::withSource(std::string(reinterpret_cast<const char*>(data), size));
  platform::Value info;
  if (!script->compile(&info)) return 0;
  (void)script->executeAndReturnError(&info);
  (void)script->executeHandlerWithName("f", {platform::Value(1)}, &info);
  return 0;
}
