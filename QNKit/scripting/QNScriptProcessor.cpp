/*
 * Runs scripts from text or files in the calling thread and keeps their compiled form in a cache
 * that expires by last use. Both run operations supply a function that makes the script and meet
 * in _runScriptWithIdentifier(), which tries the cache, makes the script on a miss, stores it,
 * runs it, replies and then purges. The cache map and the oldest stamp are shared state guarded by
 * monitor(). Loading, compiling and running happen outside that lock, so a slow script does not
 * block other users of the cache.
 */
#include "QNKit/scripting/QNScriptProcessor.h"

#include <exception>
#include <vector>

#include "platform/core/Format.h"
#include "platform/core/Log.h"
#include "platform/runtime/Clock.h"
#include "platform/script/ApplicationScripting.h"

namespace {

// Every reply to a run goes through here, so callers may pass an empty one.
void answer(const QNScriptProcessorReply& reply, QNScriptProcessorStatus status,
            std::shared_ptr<platform::Error> error = nullptr,
            platform::AppleEventDescriptor::Ptr result = nullptr, platform::Value errorInfo = {}) {
  if (reply) reply(status, std::move(error), std::move(result), std::move(errorInfo));
}

}  // namespace

std::shared_ptr<QNScriptProcessor> QNScriptProcessor::init() {
  return std::make_shared<QNScriptProcessor>();
}

QNScriptProcessor::QNScriptProcessor() = default;

void QNScriptProcessor::runScriptWithSource(const std::string& source,
                                            const std::optional<std::string>& handlerName,
                                            const std::optional<platform::Array>& handlerArguments,
                                            bool useCache, std::int32_t defaultTargetPID,
                                            QNScriptProcessorReply reply) {
  // Captures the source by reference, which holds because _runScriptWithIdentifier() calls the
  // function before it returns and does not keep it. No error is filled in, so a failure here is
  // reported by status alone.
  MakeScript make = [this, &source, defaultTargetPID](std::shared_ptr<platform::Error>*) {
    return platform::Script::withSource(
        source, getAppleScriptInstanceForDefaultTargetPID(defaultTargetPID));
  };
  // The whole text is the cache key, so sources that differ by a single space, or by a wrapped
  // time-out, get separate entries.
  _runScriptWithIdentifier(source, make, handlerName, handlerArguments, useCache, defaultTargetPID,
                           std::move(reply));
}

void QNScriptProcessor::runScriptWithContentsOfURL(
    const platform::URL& url, const std::optional<std::string>& handlerName,
    const std::optional<platform::Array>& handlerArguments, bool useCache,
    std::int32_t defaultTargetPID, QNScriptProcessorReply reply) {
  MakeScript make = [this, &url, defaultTargetPID](std::shared_ptr<platform::Error>* error) {
    platform::Error readError;
    auto script = platform::Script::withContentsOfURL(
        url, getAppleScriptInstanceForDefaultTargetPID(defaultTargetPID), &readError);
    // An error without a domain counts as not set; the run then ends in ScriptNotMade with a null
    // error.
    if (!script && error && !readError.domain().empty()) {
      *error = std::make_shared<platform::Error>(readError);
    }
    return script;
  };
  // The key is the URL and not the file's contents: on a hit the stored compiled form runs without
  // the file being read.
  _runScriptWithIdentifier(url.absoluteString(), make, handlerName, handlerArguments, useCache,
                           defaultTargetPID, std::move(reply));
}

void QNScriptProcessor::purgeCacheWithReply(QNScriptProcessorPurgeReply reply) {
  const double oldest = purgeCache();
  if (!reply) return;
  if (oldest != 0) {
    // The first whole step at which the oldest item can expire, as purgeCache() wants the age to
    // be strictly greater. With a stamp of 1000 and a duration of 300 the answer is 1301.
    reply(platform::Date{oldest + minimumCacheDuration_ + 1}, nullptr);
  } else {
    reply(std::nullopt, nullptr);
  }
}

double QNScriptProcessor::purgeCache() {
  const double now = platform::Clock::now();
  // The whole purge runs under the monitor: lookups renew stamps and reset
  // oldestItemTimestamp under it too.
  std::lock_guard lock(monitor());
  // Skips the scan while even the oldest item is too young, and a duration of zero or less turns
  // purging off. A stamp of 0 means unknown; its huge age forces a scan.
  if (!(now - oldestItemTimestamp_ > minimumCacheDuration_) || !(minimumCacheDuration_ > 0)) {
    return oldestItemTimestamp_;
  }
  // Rebuilt from the items that stay. At 1400 with a duration of 300, stamps 1000, 1200 and 1350
  // lose the first, and 1200 becomes the oldest.
  oldestItemTimestamp_ = 0;
  // Collected first and erased after the loop, because erasing the current entry would invalidate
  // the loop's iterator.
  std::vector<std::string> expired;
  for (const auto& [identifier, item] : scriptCache_) {
    const double stamp = item->lastUsedTimeStamp();
    if (now - stamp > minimumCacheDuration_) {
      expired.push_back(identifier);
    } else if (oldestItemTimestamp_ == 0 || stamp < oldestItemTimestamp_) {
      oldestItemTimestamp_ = stamp;
    }
  }
  for (const auto& identifier : expired) scriptCache_.erase(identifier);
  return oldestItemTimestamp_;
}

// Null without an error means a miss: no identifier, no entry or no data. Null with an error means
// that an entry was found but could not be loaded, which the caller treats differently.
std::shared_ptr<platform::Script> QNScriptProcessor::cachedScriptForIdentifier(
    const std::optional<std::string>& identifier, std::int32_t defaultTargetPID,
    std::shared_ptr<platform::Error>* error) {
  if (!identifier) return nullptr;
  const double now = platform::Clock::now();
  platform::Data data;
  {
    std::lock_guard lock(monitor());
    auto found = scriptCache_.find(*identifier);
    if (found == scriptCache_.end()) return nullptr;
    // Taken into a local so that the lock can end before the script is loaded.
    data = found->second->compiledScriptData();
    if (data.empty()) return nullptr;
    // Renewing the oldest item makes the oldest stamp unknown until the next scan.
    if (found->second->lastUsedTimeStamp() == oldestItemTimestamp_) oldestItemTimestamp_ = 0;
    found->second->setLastUsedTimeStamp(now);
  }
  auto compiled = platform::AppleEventDescriptor::descriptorWithDescriptorType(
      platform::kDescTypeScript, std::move(data));
  platform::Error loadError;
  // The target process is not part of the cache key. It is set anew on each load, so one entry
  // serves runs with different targets.
  auto script = platform::Script::withCompiledData(
      *compiled, getAppleScriptInstanceForDefaultTargetPID(defaultTargetPID), &loadError);
  if (!script && error) *error = std::make_shared<platform::Error>(loadError);
  return script;
}

void QNScriptProcessor::storeCompiledScript(const std::shared_ptr<platform::Script>& script,
                                            const std::optional<std::string>& identifier) {
  if (!script || !identifier) return;
  // Storing is optional to a run: an exception is logged below and the script still runs.
  try {
    {
      // Spares compiling for an identifier already stored, which includes every script that has
      // just come from the cache.
      std::lock_guard lock(monitor());
      if (scriptCache_.count(*identifier)) return;
    }
    // Asking for the data compiles the script; that happens outside the monitor.
    auto data = script->compiledDataForType(platform::kDescTypeScript, nullptr);
    // A script that does not compile is not stored. Its error is not lost: _runScript() compiles
    // it again and reports the details.
    if (!data) return;
    const double now = platform::Clock::now();
    auto item = QNScriptProcessorCacheItem::init();
    item->setLastUsedTimeStamp(now);
    item->setCompiledScriptData(data->data());
    std::lock_guard lock(monitor());
    if (scriptCache_.count(*identifier)) return;  // stored meanwhile by another run: never replaced
    if (oldestItemTimestamp_ == 0) oldestItemTimestamp_ = now;
    scriptCache_.emplace(*identifier, std::move(item));
  } catch (const std::exception& exception) {
    platform::log(platform::format("%@", exception.what()));
  }
}

// Makes a new instance on each call. When the process has no serial number, the instance is
// returned without a default target.
std::shared_ptr<platform::ScriptLanguageInstance>
QNScriptProcessor::getAppleScriptInstanceForDefaultTargetPID(std::int32_t pid) {
  auto instance = platform::ScriptLanguageInstance::create();
  if (auto psn =
          platform::ApplicationScripting::host()->processSerialNumberForProcessIdentifier(pid)) {
    instance->setDefaultTarget(
        platform::AppleEventDescriptor::descriptorWithProcessSerialNumber(*psn));
  }
  return instance;
}

void QNScriptProcessor::_runScriptWithIdentifier(
    const std::string& identifier, const MakeScript& makeScript,
    const std::optional<std::string>& handlerName,
    const std::optional<platform::Array>& handlerArguments, bool useCache,
    std::int32_t defaultTargetPID, QNScriptProcessorReply reply) {
  std::shared_ptr<platform::Script> script;
  if (useCache) {
    std::shared_ptr<platform::Error> loadError;
    script = cachedScriptForIdentifier(identifier, defaultTargetPID, &loadError);
    // An entry that fails to load ends the request here instead of falling back to makeScript; a
    // plain miss sets no error and goes on.
    if (!script && loadError) {
      answer(reply, QNScriptProcessorStatus::CachedScriptNotLoaded, std::move(loadError));
      return;
    }
  }
  if (!script) {
    if (!makeScript) {
      answer(reply, QNScriptProcessorStatus::ScriptNotMade);
      return;
    }
    std::shared_ptr<platform::Error> makeError;
    script = makeScript(&makeError);
    if (!script) {
      answer(reply, QNScriptProcessorStatus::ScriptNotMade, std::move(makeError));
      return;
    }
  }
  // Stored before the run, so the cache holds the script as it was before running could change its
  // properties.
  if (useCache) storeCompiledScript(script, identifier);
  _runScript(std::move(script), handlerName, handlerArguments, std::move(reply));
  // Comes after the reply, so the caller gets its result without waiting for the scan.
  purgeCache();
}

void QNScriptProcessor::_runScript(std::shared_ptr<platform::Script> script,
                                   const std::optional<std::string>& handlerName,
                                   const std::optional<platform::Array>& handlerArguments,
                                   QNScriptProcessorReply reply) {
  if (!script) {
    answer(reply, QNScriptProcessorStatus::NoScript);
    return;
  }
  QNScriptProcessorStatus status = QNScriptProcessorStatus::Success;
  platform::Value errorInfo;
  // Scripts loaded from the cache or compiled by storeCompiledScript() normally skip this step. A
  // failed compile leaves its details in errorInfo and the result null.
  if (!script->isCompiled() && !script->compile(&errorInfo)) {
    status = QNScriptProcessorStatus::CompilationFailed;
  }
  platform::AppleEventDescriptor::Ptr result;
  if (status == QNScriptProcessorStatus::Success && script->isCompiled()) {
    if (handlerName) {
      result = script->executeHandlerWithName(
          *handlerName, handlerArguments.value_or(platform::Array{}), &errorInfo);
    } else {
      result = script->executeAndReturnError(&errorInfo);
    }
    // Failure is judged by the error information and not by the result, so a script that returns
    // nothing still counts as Success.
    if (!errorInfo.isNone()) status = QNScriptProcessorStatus::ExecutionFailed;
  }
  // The error argument stays null here: script failures travel in errorInfo, while errors from
  // loading or making a script use the other argument.
  answer(reply, status, nullptr, std::move(result), std::move(errorInfo));
}

double QNScriptProcessor::oldestItemTimestamp() const {
  std::lock_guard lock(monitor());
  return oldestItemTimestamp_;
}

// Returns a copy of the map made under the lock. The items are shared pointers, so they are the
// cache's own objects and not copies.
std::map<std::string, std::shared_ptr<QNScriptProcessorCacheItem>> QNScriptProcessor::scriptCache()
    const {
  std::lock_guard lock(monitor());
  return scriptCache_;
}
