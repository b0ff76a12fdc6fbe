/*
 * Takes a script from source text or compiled bytes to a syntax tree and runs it. Whatever needs
 * the tree gets it from compiledProgram, which parses the source at most once and keeps either the
 * program or the error information; a script made from compiled data has its program from the
 * start. Running converts the arguments to descriptors, hands the program to the interpreter and
 * turns a failure into an error dictionary. The mutex guards the program and the kept compile
 * error.
 */
#include "platform/script/Script.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <vector>

#include "platform/core/AsciiCase.h"
#include "platform/core/Utf16.h"
#include "platform/script/ScriptCodec.h"
#include "platform/script/ScriptErrors.h"
#include "platform/script/ScriptInterpreter.h"
#include "platform/script/ScriptParser.h"
#include "platform/storage/PropertyList.h"
#include "platform/storage/StorageErrors.h"

namespace platform {
namespace {

// Shared by all scripts of the process, which may compile on different threads at once, hence
// atomic.
std::atomic<std::uint64_t> gCompilations{0};

// Script files larger than this are refused when read.
constexpr std::uintmax_t kMaxScriptFileBytes = std::uintmax_t{16} << 20;

constexpr std::int64_t kFileReadUnsupportedSchemeError = 262;

void setLoadError(Error* error, std::int64_t code, const std::string& description) {
  if (error) {
    *error = Error(std::string(kOSStatusErrorDomain), code,
                   Value::dictionary({{Value(kLocalizedDescriptionKey), Value(description)}}));
  }
}

}  // namespace

Script::Script(std::string source, std::shared_ptr<ScriptLanguageInstance> instance)
    : source_(std::move(source)),
      instance_(instance ? std::move(instance) : ScriptLanguageInstance::create()) {}

std::shared_ptr<Script> Script::withSource(std::string source,
                                           std::shared_ptr<ScriptLanguageInstance> instance) {
  return std::make_shared<Script>(std::move(source), std::move(instance));
}

std::shared_ptr<Script> Script::withContentsOfURL(const URL& url,
                                                  std::shared_ptr<ScriptLanguageInstance> instance,
                                                  Error* error) {
  if (!url.isFileURL()) {
    setStorageError(error, kFileReadUnsupportedSchemeError,
                    "The file couldn't be opened because the URL type isn't supported.");
    return nullptr;
  }
  auto bytes = readFileBytes(url.path(), error, kMaxScriptFileBytes);
  if (!bytes) return nullptr;
  // The leading bytes decide between the two forms, not the file name. A damaged file that still
  // has the signature fails to load rather than being read as source text.
  if (scriptsyntax::hasCompiledSignature(*bytes)) {
    return withCompiledData(
        *AppleEventDescriptor::descriptorWithDescriptorType(kDescTypeScript, std::move(*bytes)),
        std::move(instance), error);
  }
  // Ill-formed UTF-8 reads as U+FFFD.
  std::string source = fromUtf16(
      toUtf16(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size())));
  // Nothing is parsed here, so a syntax error in the file shows up at the first compile or run and
  // not as a loading error.
  return withSource(std::move(source), std::move(instance));
}

std::shared_ptr<Script> Script::withCompiledData(const AppleEventDescriptor& data,
                                                 std::shared_ptr<ScriptLanguageInstance> instance,
                                                 Error* error) {
  // Checked apart from decoding, so that foreign bytes and damaged data answer different error
  // numbers. Data of another format version passes here and is then reported as damaged.
  if (data.descriptorType() != kDescTypeScript ||
      !scriptsyntax::hasCompiledSignature(data.data())) {
    setLoadError(error, kScriptBadStorageTypeError,
                 "The data is not a compiled script of this language.");
    return nullptr;
  }
  auto program = scriptsyntax::decodeProgram(data.data());
  if (!program) {
    setLoadError(error, kScriptCorruptDataError, "The compiled script is damaged.");
    return nullptr;
  }
  auto script = std::make_shared<Script>(std::string(), std::move(instance));
  // Set before anyone else holds the script, so no lock is needed and compiledProgram finds the
  // tree in place.
  script->program_ = std::make_shared<const scriptsyntax::Program>(std::move(*program));
  return script;
}

bool Script::isCompiled() const {
  std::lock_guard lock(mutex_);
  return program_ != nullptr;
}

std::shared_ptr<const scriptsyntax::Program> Script::compiledProgram(Value* errorInfo) {
  // Held through the whole parse, so a second caller waits and gets the same outcome. The program
  // is shared and const, so a run can go on using it after the lock is released.
  std::lock_guard lock(mutex_);
  // No program and no kept error means the source has not been tried yet. A failed parse is not
  // repeated, since the source does not change.
  if (!program_ && compileErrorInfo_.isNone()) {
    // Counted before parsing, so failed attempts count too.
    ++gCompilations;
    scriptsyntax::Program program;
    scriptsyntax::CompileFailure failure;
    if (scriptsyntax::parseScript(source_, &program, &failure)) {
      program_ = std::make_shared<const scriptsyntax::Program>(std::move(program));
    } else {
      compileErrorInfo_ = scriptErrorInfo(failure.number, failure.message, failure.range);
    }
  }
  if (!program_ && errorInfo) *errorInfo = compileErrorInfo_;
  return program_;
}

bool Script::compile(Value* errorInfo) { return compiledProgram(errorInfo) != nullptr; }

AppleEventDescriptor::Ptr Script::executeAndReturnError(Value* errorInfo) {
  return run({}, {}, errorInfo);
}

AppleEventDescriptor::Ptr Script::executeHandlerWithName(std::string_view name,
                                                         const Array& arguments, Value* errorInfo) {
  // The interpreter compares handler names exactly, so case is folded here.
  std::string folded = asciiLowercase(name);
  if (folded.empty()) folded = "run";
  return run(folded, arguments, errorInfo);
}

AppleEventDescriptor::Ptr Script::run(const std::string& handlerName, const Array& arguments,
                                      Value* errorInfo) {
  auto program = compiledProgram(errorInfo);
  if (!program) return nullptr;
  std::vector<AppleEventDescriptor::Ptr> descriptors;
  // All arguments are converted before the program starts, so one without a descriptor form fails
  // the call before any statement runs.
  for (const Value& argument : arguments) {
    auto descriptor = AppleEventDescriptor::descriptorWithValue(argument);
    if (!descriptor) {
      if (errorInfo) {
        *errorInfo = scriptErrorInfo(
            kScriptCoercionError, "Can't make " + argument.description() + " into a script value.",
            std::nullopt);
      }
      return nullptr;
    }
    descriptors.push_back(std::move(descriptor));
  }
  AppleEventDescriptor::Ptr result;
  scriptsyntax::RunFailure failure;
  if (!scriptsyntax::runProgram(*program, handlerName, descriptors, instance_->defaultTarget(),
                                &result, &failure)) {
    if (errorInfo)
      *errorInfo =
          scriptErrorInfo(failure.number, failure.message, failure.range, failure.applicationName);
    return nullptr;
  }
  return result;
}

AppleEventDescriptor::Ptr Script::compiledDataForType(DescType storageType, Value* errorInfo) {
  // Comes first, so a wrong type is reported without compiling the script.
  if (storageType != kDescTypeScript) {
    if (errorInfo) {
      *errorInfo = scriptErrorInfo(kScriptBadStorageTypeError,
                                   "Scripts are stored as '" + descTypeString(kDescTypeScript) +
                                       "', not '" + descTypeString(storageType) + "'.",
                                   std::nullopt);
    }
    return nullptr;
  }
  auto program = compiledProgram(errorInfo);
  if (!program) return nullptr;
  return AppleEventDescriptor::descriptorWithDescriptorType(kDescTypeScript,
                                                            scriptsyntax::encodeProgram(*program));
}

std::uint64_t Script::compilationCount() { return gCompilations.load(); }

}  // namespace platform
