// The front end for running scripts: the convenience forms (source text or a
// script file, with or without a handler call, ignoring application responses
// and a time-out, with or without the compiled-script cache) all end in the
// processor hooks a concrete runner fills in. Every run form answers
// reply(status, error, result, error information).
//
// Runners are made by their create() operations, which call init(); a runner
// tears its processor down when it is freed.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "QNKit/QNKitExport.h"
#include "QNKit/scripting/QNScriptProcessorProtocol.h"
#include "platform/core/Object.h"
#include "platform/core/URL.h"
#include "platform/core/Value.h"

class QN_KIT_EXPORT QNRunScript : public platform::Object {
 public:
  // defaultTargetPID: this process; cacheCompiledScripts: true. Then
  // setupProcessor().
  void init();

  std::int32_t defaultTargetPID() const { return defaultTargetPID_; }
  void setDefaultTargetPID(std::int32_t pid) { defaultTargetPID_ = pid; }
  bool cacheCompiledScripts() const { return cacheCompiledScripts_; }
  void setCacheCompiledScripts(bool cache) { cacheCompiledScripts_ = cache; }

  void purgeCacheWithReply(QNScriptProcessorPurgeReply reply);

  void runScriptWithSource(const std::string& source, QNScriptProcessorReply reply);
  void runScriptWithSource(const std::string& source, const std::optional<std::string>& handlerName,
                           const std::optional<platform::Array>& handlerArguments,
                           QNScriptProcessorReply reply);
  void runScriptWithSource(const std::string& source, bool ignoreResponses, double timeout,
                           QNScriptProcessorReply reply);
  // A handler name given as a literal must not bind to the flag above.
  void runScriptWithSource(const std::string& source, const char* handlerName, double timeout,
                           QNScriptProcessorReply reply) = delete;
  void runScriptWithSource(const std::string& source, bool ignoreResponses, double timeout,
                           const std::optional<std::string>& handlerName,
                           const std::optional<platform::Array>& handlerArguments,
                           QNScriptProcessorReply reply);
  void runScriptWithSource(const std::string& source, bool ignoreResponses, double timeout,
                           bool cache, QNScriptProcessorReply reply);
  // The form every source form ends in: wraps the source (see
  // wrappedSource) and calls the source hook.
  void runScriptWithSource(const std::string& source, bool ignoreResponses, double timeout,
                           bool cache, const std::optional<std::string>& handlerName,
                           const std::optional<platform::Array>& handlerArguments,
                           QNScriptProcessorReply reply);

  void runScriptWithContentsOfURL(const platform::URL& url, QNScriptProcessorReply reply);
  void runScriptWithContentsOfURL(const platform::URL& url,
                                  const std::optional<std::string>& handlerName,
                                  const std::optional<platform::Array>& handlerArguments,
                                  QNScriptProcessorReply reply);
  void runScriptWithContentsOfURL(const platform::URL& url, bool cache,
                                  QNScriptProcessorReply reply);
  void runScriptWithContentsOfURL(const platform::URL& url,
                                  const std::optional<std::string>& handlerName,
                                  const std::optional<platform::Array>& handlerArguments,
                                  bool cache, QNScriptProcessorReply reply);

  // "ignoring application responses" inside "with timeout of N seconds" (the
  // time-out printed with two decimals after rounding to single precision).
  static std::string wrappedSource(const std::string& source, bool ignoreResponses, double timeout);

 protected:
  QNRunScript() = default;

  // Hooks; the base class does nothing.
  virtual void setupProcessor() {}
  virtual void tearDownProcessor() {}
  virtual void processorRunScriptWithSource(const std::string& source, bool ignoreResponses,
                                            double timeout, bool cache,
                                            const std::optional<std::string>& handlerName,
                                            const std::optional<platform::Array>& handlerArguments,
                                            QNScriptProcessorReply reply) {}
  virtual void processorRunScriptWithContentsOfURL(
      const platform::URL& url, const std::optional<std::string>& handlerName,
      const std::optional<platform::Array>& handlerArguments, bool cache,
      QNScriptProcessorReply reply) {}
  virtual void processorPurgeCacheWithReply(QNScriptProcessorPurgeReply reply) {}

 private:
  std::int32_t defaultTargetPID_ = 0;
  bool cacheCompiledScripts_ = true;
};
