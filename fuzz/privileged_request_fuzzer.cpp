// The privileged helper tool's requests as any local peer may send them: the
// request frame, the step list it carries, and the policy's check of that
// list. The first byte chooses what the rest is: even, a request frame; odd,
// the step list's property-list bytes themselves (so seeds can be written as
// XML). Whatever the check lets through must hold what the policy promises.
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "FuzzCheck.h"
#include "QNKit/Catalog/QNCatalogScript.h"
#include "QNKit/PrivilegedHelpers/QNPrivilegedScriptMessages.h"
#include "QNKit/PrivilegedHelpers/QNPrivilegedScriptPolicy.h"
#include "platform/storage/PropertyList.h"

namespace {

const QNPrivilegedRequester kRequester{1000, 1000, {}};

bool heldItem(const platform::Value& step, const char* key) {
  const platform::Value url = step[platform::Value(key)];
  return !url.isString() || url.asString().rfind("file:///proc/self/fd/", 0) == 0;
}

bool allowedID(std::int64_t value, std::uint32_t requester) {
  const auto id = static_cast<std::int32_t>(value);
  return id == -1 || id == 0 || static_cast<std::uint32_t>(id) == requester;
}

// What every step the policy lets through must be.
void checkPassed(const platform::Array& steps) {
  for (const platform::Value& step : steps) {
    const std::int64_t operation = step[platform::Value("operation")].integerValue();
    FUZZ_CHECK(operation != kQNCatalogScriptOperationIf &&
               operation != kQNCatalogScriptOperationLaunchApplication &&
               operation != kQNCatalogScriptOperationExecuteAppleScript &&
               operation != kQNCatalogScriptOperationSetPreferences);
    for (const char* key : {"URL", "fromURL", "toURL"}) FUZZ_CHECK(heldItem(step, key));
    if (operation == kQNCatalogScriptOperationChangeMode) {
      const auto mode = static_cast<std::uint16_t>(step[platform::Value("arg1")].integerValue());
      FUZZ_CHECK((mode & (S_ISUID | S_ISGID | S_ISVTX | S_IWOTH)) == 0);
    }
    if (operation == kQNCatalogScriptOperationChangeOwnership) {
      FUZZ_CHECK(allowedID(step[platform::Value("arg1")].integerValue(), kRequester.uid));
      FUZZ_CHECK(allowedID(step[platform::Value("arg2")].integerValue(), kRequester.gid));
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // Roots that exist (only looked at, never written) and one that does not.
  static const QNPrivilegedScriptPolicy policy({"/usr/share", "/nonexistent/Applications"},
                                               {"/usr/bin/true"});
  const std::span<const std::uint8_t> rest(data + 1, size - 1);
  std::optional<platform::Data> list;
  if (data[0] % 2 == 0) {
    std::optional<QNPrivilegedScriptRequest> request =
        QNPrivilegedScriptRequest::decode(rest, nullptr);
    if (!request) return 0;
    (void)request->encoded();
    list = request->data;
  } else {
    list = platform::Data(rest.begin(), rest.end());
  }
  if (!list) return 0;
  std::optional<platform::Value> steps = platform::PropertyList::read(*list, nullptr);
  if (!steps || !steps->isArray()) return 0;
  std::size_t refused = 0;
  platform::Array checked;
  if (policy.check(steps->asArray(), kRequester, &refused, &checked)) {
    FUZZ_CHECK(refused < steps->asArray().size());
    return 0;
  }
  FUZZ_CHECK(checked.size() == steps->asArray().size());
  checkPassed(checked);
  return 0;
}
