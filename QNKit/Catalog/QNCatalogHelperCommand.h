// The commands the application sends to the catalog helper over its pipe: a
// dictionary {"command": number, "parameters": dictionary (absent when
// none)}, and the replies of the script commands.
//
//   0  the helper's process identifier       reply: the identifier (number)
//   1  {"script": steps, "relaunchURL", "temporaryItems"}, run after replying
//                                             reply: {"success": true}
//   2  {"script": steps}                      reply after the run: {"success",
//                                             "error" (when any), "errorScriptStepIndex"
//                                             (the failing step's position, when any)}
//   3  quit                                   reply: {} before the helper quits
// Other numbers get no reply.
//
// Command 1 runs after the application quit, so nobody hears of its outcome
// but the log: with "relaunchURL" (an application's file URL text), a
// failed script notes the failure in that application's preferences
// ("QNCatalogInstallationFailure") and starts it again, since the old
// version is still there; the "temporaryItems" (file URL texts: the staging
// folders the script reads from) are removed when the script ends, however
// it ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "QNKit/QNKitExport.h"
#include "platform/core/Error.h"
#include "platform/core/Value.h"

// Keys of command 1's parameters besides "script".
inline constexpr char kQNCatalogHelperRelaunchURLKey[] = "relaunchURL";
inline constexpr char kQNCatalogHelperTemporaryItemsKey[] = "temporaryItems";
// Where a failed command 1 leaves its error's text, in the preferences of the
// application it starts again.
inline constexpr char kQNCatalogInstallationFailureKey[] = "QNCatalogInstallationFailure";

enum QNCatalogHelperCommandCode : std::uint64_t {
  kQNCatalogHelperCommandProcessIdentifier = 0,
  kQNCatalogHelperCommandExecuteAsyncScript = 1,
  kQNCatalogHelperCommandExecuteScript = 2,
  kQNCatalogHelperCommandQuit = 3,
};

class QN_KIT_EXPORT QNCatalogHelperCommand {
 public:
  // {"command": code, "parameters": parameters unless nil}.
  static platform::Value command(std::uint64_t code, const platform::Value& parameters);
  // {"script": steps}, with the entries of `more` (a dictionary) besides.
  static platform::Value scriptParameters(const platform::Array& steps,
                                          const platform::Value& more = platform::Value());

  // The reply of a script run: {"success", "error", "errorScriptStepIndex"}.
  static platform::Value scriptResult(bool success, const std::optional<platform::Error>& error,
                                      std::optional<std::size_t> failingStepIndex);
  // Reads a script reply for the list `steps` that was sent: its "success",
  // its "error", and the failing step the index selects (an index outside
  // the list selects none). A reply that is no dictionary answers NO with
  // nothing else.
  static bool readScriptResult(const platform::Value& reply, const platform::Array& steps,
                               std::optional<platform::Error>* error, platform::Value* failingStep);
};
