// Compiled scripts from outside (script files, the script cache): damaged or
// foreign data is refused before anything runs; what loads runs within its
// limits and compiles to data that loads again.
#include <cstddef>
#include <cstdint>

#include "fuzz/FuzzCheck.h"
#include "platform/runtime/Platform.h"
#include "platform/script/AppleEventDescriptor.h"
#include "platform/script/ApplicationScripting.h"
#include "platform/script/Script.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool initialized = (platform::initialize(), true);
  (void)initialized;
  platform::ApplicationScripting::resetForTesting();
  auto descriptor = platform::AppleEventDescriptor::descriptorWithDescriptorType(
      platform::descType("scpt"), platform::Data(data, data + size));
  auto script = platform::Script::withCompiledData(*descriptor, nullptr, nullptr);
  if (!script) return 0;
  platform::Value info;
  (void)script->executeAndReturnError(&info);
  auto again = script->compiledDataForType(platform::descType("scpt"), &info);
  FUZZ_CHECK(again);
  FUZZ_CHECK(platform::Script::withCompiledData(*again, nullptr, nullptr));
  return 0;
}
