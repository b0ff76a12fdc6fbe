/*
 * Builds and reads the dictionaries that the application and the catalog helper exchange, so that
 * both sides agree on their keys. The sender wraps its steps with scriptParameters and command,
 * the helper answers with scriptResult, and the sender takes that apart with readScriptResult. The
 * functions keep no state.
 */
#include "QNKit/Catalog/QNCatalogHelperCommand.h"

#include <memory>

platform::Value QNCatalogHelperCommand::command(std::uint64_t code,
                                                const platform::Value& parameters) {
  platform::Value message = platform::Value::dictionary({{"command", code}});
  // A nil value leaves the key out altogether: code 3 without parameters becomes {"command": 3}.
  if (parameters) message.set("parameters", parameters);
  return message;
}

platform::Value QNCatalogHelperCommand::scriptParameters(const platform::Array& steps,
                                                         const platform::Value& more) {
  platform::Value parameters = more.isDictionary() ? more : platform::Value(platform::Dictionary{});
  // Set after the entries of `more` are taken over, so a "script" entry among them gives way to
  // `steps`.
  parameters.set("script", platform::Value(steps));
  return parameters;
}

platform::Value QNCatalogHelperCommand::scriptResult(bool success,
                                                     const std::optional<platform::Error>& error,
                                                     std::optional<std::size_t> failingStepIndex) {
  platform::Value result = platform::Value::dictionary({{"success", success}});
  // An absent key stands for "none", so the reader can tell a missing index from index 0.
  if (error) result.set("error", platform::Value(std::make_shared<platform::Error>(*error)));
  if (failingStepIndex) {
    result.set("errorScriptStepIndex", static_cast<std::uint64_t>(*failingStepIndex));
  }
  return result;
}

bool QNCatalogHelperCommand::readScriptResult(const platform::Value& reply,
                                              const platform::Array& steps,
                                              std::optional<platform::Error>* error,
                                              platform::Value* failingStep) {
  // Both results are cleared before the reply is looked at, so a malformed reply cannot leave old
  // values behind.
  if (error) error->reset();
  if (failingStep) *failingStep = platform::Value();
  if (!reply.isDictionary()) return false;
  if (error) {
    if (auto record = reply["error"].asObject<platform::Error>()) *error = *record;
  }
  const platform::Value index = reply["errorScriptStepIndex"];
  if (failingStep && index.isInteger()) {
    // The test follows the number's kind, because a large unsigned number could turn negative when
    // read as signed, and a negative one huge when read as unsigned. With 3 steps, 2 selects the
    // last step, while 3 and -1 select none.
    const bool inList = index.kind() == platform::Value::Kind::Unsigned
                            ? index.unsignedIntegerValue() < steps.size()
                            : index.integerValue() >= 0 &&
                                  static_cast<std::uint64_t>(index.integerValue()) < steps.size();
    if (inList) *failingStep = steps[static_cast<std::size_t>(index.unsignedIntegerValue())];
  }
  // The answer rests on "success" alone; a failed reply may come without an error or a step, so
  // callers must not expect either.
  return reply["success"].boolValue();
}
