/*
 * Runs script source and returns the result as a plain value, or an empty one on failure.
 */
#include "QNKit/scripting/QNAppleScriptTools.h"

#include "QNKit/scripting/QNAppleEventDescriptorTools.h"
#include "platform/script/Script.h"

namespace QNAppleScriptTools {

platform::Value executeAndParse(const std::string& source, platform::Value* errorInfo) {
  auto script = platform::Script::withSource(source);
  platform::Value local;
  // A local slot stands in when the caller passes none, so errors are still noticed.
  platform::Value* error = errorInfo ? errorInfo : &local;
  auto result = script->executeAndReturnError(error);
  if (!error->isNone() || !result) return {};
  return QNAppleEventDescriptorTools::parseDescriptor(*result);
}

}  // namespace QNAppleScriptTools
