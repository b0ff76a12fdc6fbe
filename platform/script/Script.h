// A script of our own scripting language: made from source text, from a file
// (source text or compiled data) or from compiled data; compiled on demand;
// run as a whole or by calling one of its handlers. Failures of compiling and
// running answer an error-information dictionary (see ScriptErrors.h); failures
// of reading and loading answer error records.
//
// A script object is used by one thread at a time; different scripts run on
// different threads at once.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/core/Error.h"
#include "platform/core/Object.h"
#include "platform/core/URL.h"
#include "platform/core/Value.h"
#include "platform/script/AppleEventDescriptor.h"
#include "platform/script/ScriptLanguageInstance.h"

namespace platform {

namespace scriptsyntax {
struct Program;
}

class Script : public Object {
 public:
  // A missing instance gets a new one.
  static std::shared_ptr<Script> withSource(
      std::string source, std::shared_ptr<ScriptLanguageInstance> instance = nullptr);
  // A file URL whose file holds source text (UTF-8) or compiled data. Errors:
  // reading errors of the storage layer (NSCocoaErrorDomain 260 and others),
  // 262 for a URL that is not a file URL, and those of withCompiledData.
  static std::shared_ptr<Script> withContentsOfURL(const URL& url,
                                                   std::shared_ptr<ScriptLanguageInstance> instance,
                                                   Error* error);
  // A 'scpt' descriptor made by compiledDataForType. Errors in the OS-status
  // domain: kScriptBadStorageTypeError for another type or foreign bytes,
  // kScriptCorruptDataError for damaged data.
  static std::shared_ptr<Script> withCompiledData(const AppleEventDescriptor& data,
                                                  std::shared_ptr<ScriptLanguageInstance> instance,
                                                  Error* error);

  // Empty for scripts made from compiled data.
  const std::string& source() const { return source_; }
  const std::shared_ptr<ScriptLanguageInstance>& languageInstance() const { return instance_; }

  bool isCompiled() const;
  // Compiles the source once; later calls answer the first outcome's success.
  bool compile(Value* errorInfo);
  // Compile when needed, then run. The result is null when the script answers
  // nothing or fails; `errorInfo` is written only on failure.
  AppleEventDescriptor::Ptr executeAndReturnError(Value* errorInfo);
  // Arguments are converted with AppleEventDescriptor::descriptorWithValue.
  // Handler names ignore case.
  AppleEventDescriptor::Ptr executeHandlerWithName(std::string_view name, const Array& arguments,
                                                   Value* errorInfo);
  // The compiled form as a 'scpt' descriptor, compiling when needed; null with
  // error information when compiling fails or `storageType` is not 'scpt'.
  AppleEventDescriptor::Ptr compiledDataForType(DescType storageType, Value* errorInfo);

  // How many times any script has been compiled from source in this process.
  static std::uint64_t compilationCount();

  Script(std::string source, std::shared_ptr<ScriptLanguageInstance> instance);

 private:
  std::shared_ptr<const scriptsyntax::Program> compiledProgram(Value* errorInfo);
  AppleEventDescriptor::Ptr run(const std::string& handlerName, const Array& arguments,
                                Value* errorInfo);

  std::string source_;
  std::shared_ptr<ScriptLanguageInstance> instance_;
  mutable std::mutex mutex_;
  std::shared_ptr<const scriptsyntax::Program> program_;
  Value compileErrorInfo_;  // kept when compiling failed
};

}  // namespace platform
