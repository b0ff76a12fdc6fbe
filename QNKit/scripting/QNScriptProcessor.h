// Compiles and runs scripts, keeping the compiled form of recently used ones.
// A script comes as source text (its cache identifier is the text itself) or
// as a file URL (identified by the URL's absolute string); it runs as a whole
// or by one of its handlers; commands outside `tell` blocks go to a chosen
// process. Cached items unused for more than minimumCacheDuration() (600 s)
// are purged after every run and on request.
//
// Replies come before the run operations return, on the calling thread
// (unless a subclass runs _runScript elsewhere). A missing reply tells nobody.
// The monitor guards the cache and oldestItemTimestamp only; it is never held
// while a script compiles or runs.
//
// Operations whose names begin with an underscore keep the system's own
// names; they are public and may be called like any other.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "QNKit/QNKitExport.h"
#include "QNKit/scripting/QNScriptProcessorCacheItem.h"
#include "QNKit/scripting/QNScriptProcessorProtocol.h"
#include "platform/core/Object.h"
#include "platform/script/Script.h"
#include "platform/script/ScriptLanguageInstance.h"

class QN_KIT_EXPORT QNScriptProcessor : public platform::Object, public QNScriptProcessorProtocol {
 public:
  using MakeScript =
      std::function<std::shared_ptr<platform::Script>(std::shared_ptr<platform::Error>* error)>;

  // An empty cache; minimumCacheDuration 600, oldestItemTimestamp 0.
  static std::shared_ptr<QNScriptProcessor> init();
  QNScriptProcessor();

  void runScriptWithSource(const std::string& source, const std::optional<std::string>& handlerName,
                           const std::optional<platform::Array>& handlerArguments, bool useCache,
                           std::int32_t defaultTargetPID, QNScriptProcessorReply reply) override;
  void runScriptWithContentsOfURL(const platform::URL& url,
                                  const std::optional<std::string>& handlerName,
                                  const std::optional<platform::Array>& handlerArguments,
                                  bool useCache, std::int32_t defaultTargetPID,
                                  QNScriptProcessorReply reply) override;
  // Purges, then answers when the next item expires: the oldest remaining
  // stamp + minimumCacheDuration + 1, or no date when the cache is empty.
  void purgeCacheWithReply(QNScriptProcessorPurgeReply reply) override;

  // Removes the items unused for longer than the duration (scanning only when
  // the oldest known item can have expired) and answers the oldest remaining
  // item's stamp, 0 when none is left.
  double purgeCache();
  // The cached script for the identifier, loaded with a language instance for
  // the process; renews the item's stamp. No item (or no identifier): null and
  // no error. Data that does not load: null and the loading error.
  std::shared_ptr<platform::Script> cachedScriptForIdentifier(
      const std::optional<std::string>& identifier, std::int32_t defaultTargetPID,
      std::shared_ptr<platform::Error>* error);
  // Stores the script's compiled data (compiling it when needed) under the
  // identifier, unless an item exists already or no data can be had.
  void storeCompiledScript(const std::shared_ptr<platform::Script>& script,
                           const std::optional<std::string>& identifier);
  // A new language instance; its default target is the process's serial
  // number when the identifier belongs to a running process.
  std::shared_ptr<platform::ScriptLanguageInstance> getAppleScriptInstanceForDefaultTargetPID(
      std::int32_t pid);

  // The common path of both run operations.
  void _runScriptWithIdentifier(const std::string& identifier, const MakeScript& makeScript,
                                const std::optional<std::string>& handlerName,
                                const std::optional<platform::Array>& handlerArguments,
                                bool useCache, std::int32_t defaultTargetPID,
                                QNScriptProcessorReply reply);
  // Compiles when needed and runs; subclasses override it to run elsewhere.
  virtual void _runScript(std::shared_ptr<platform::Script> script,
                          const std::optional<std::string>& handlerName,
                          const std::optional<platform::Array>& handlerArguments,
                          QNScriptProcessorReply reply);

  // Seconds since the reference date; 0 when unknown or when the cache is empty.
  double oldestItemTimestamp() const;
  double minimumCacheDuration() const { return minimumCacheDuration_; }
  // A snapshot of the cache.
  std::map<std::string, std::shared_ptr<QNScriptProcessorCacheItem>> scriptCache() const;

 private:
  std::map<std::string, std::shared_ptr<QNScriptProcessorCacheItem>> scriptCache_;
  double oldestItemTimestamp_ = 0;
  const double minimumCacheDuration_ = 600;
};
