// The script-processor interface: what the in-process runner and the script
// service both answer. Every run ends in exactly one reply.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/core/Error.h"
#include "platform/core/URL.h"
#include "platform/core/Value.h"
#include "platform/script/AppleEventDescriptor.h"

// The outcome of a run. What the reply carries with each status:
//   NoScript               no error, no result, no error information
//   ServiceUnavailable     the connection error (set by the service client only)
//   ScriptNotMade          the reading error, or none
//   CachedScriptNotLoaded  the loading error
//   CompilationFailed      the compiler's error information
//   ExecutionFailed        whatever the execution answered (normally none) and its error
//   information Success                the result (may be none)
enum class QNScriptProcessorStatus : std::uint64_t {
  NoScript = 0,
  ServiceUnavailable = 1,
  ScriptNotMade = 2,
  CachedScriptNotLoaded = 3,
  CompilationFailed = 4,
  ExecutionFailed = 5,
  Success = 6,
};

// (status, error, result descriptor, error information dictionary or nil)
using QNScriptProcessorReply =
    std::function<void(QNScriptProcessorStatus status, std::shared_ptr<platform::Error> error,
                       platform::AppleEventDescriptor::Ptr result, platform::Value errorInfo)>;
// (date when the next cached script expires, or none; error or none)
using QNScriptProcessorPurgeReply = std::function<void(std::optional<platform::Date> nextPurgeDate,
                                                       std::shared_ptr<platform::Error> error)>;

class QNScriptProcessorProtocol {
 public:
  virtual ~QNScriptProcessorProtocol() = default;

  virtual void runScriptWithSource(const std::string& source,
                                   const std::optional<std::string>& handlerName,
                                   const std::optional<platform::Array>& handlerArguments,
                                   bool useCache, std::int32_t defaultTargetPID,
                                   QNScriptProcessorReply reply) = 0;
  virtual void runScriptWithContentsOfURL(const platform::URL& url,
                                          const std::optional<std::string>& handlerName,
                                          const std::optional<platform::Array>& handlerArguments,
                                          bool useCache, std::int32_t defaultTargetPID,
                                          QNScriptProcessorReply reply) = 0;
  virtual void purgeCacheWithReply(QNScriptProcessorPurgeReply reply) = 0;
};
