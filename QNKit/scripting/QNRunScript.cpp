/*
 * Reduces the many ways of asking for a script run to two hooks, one for source text and one for
 * script files. Shorter overloads fill in the missing options and call the fullest form, which
 * alone calls the hook. Source text is wrapped on the way so that the ignore flag and the time-out
 * become part of the script itself. A runner needs init() before its first request, because that
 * is where the hook that sets up its processor is called.
 */
#include "QNKit/scripting/QNRunScript.h"

#include <unistd.h>

#include <cstdio>

using platform::Array;

// Not done in a constructor, where the virtual call would not reach the derived class. The
// defaults are set first so that setupProcessor() can already read them.
void QNRunScript::init() {
  defaultTargetPID_ = static_cast<std::int32_t>(::getpid());
  cacheCompiledScripts_ = true;
  setupProcessor();
}

// The reply is left entirely to the hook; a runner that does not override it never answers.
void QNRunScript::purgeCacheWithReply(QNScriptProcessorPurgeReply reply) {
  processorPurgeCacheWithReply(std::move(reply));
}

std::string QNRunScript::wrappedSource(const std::string& source, bool ignoreResponses,
                                       double timeout) {
  std::string text = source;
  // The line breaks matter: a source ending in a "--" comment would otherwise swallow "end
  // ignoring".
  if (ignoreResponses) text = "ignoring application responses\n" + text + "\nend ignoring";
  // Zero means no time-out block. With the source "beep", the ignore flag and 2.5, the lines are:
  // with timeout of 2.50 seconds, ignoring application responses, beep, end ignoring, end timeout.
  if (timeout != 0) {
    // Large enough for the biggest finite float: 39 digits, a sign, the point, two decimals and
    // the terminator take 44 characters.
    char seconds[64];
    // Going through float can change large values: 16777217 is printed as 16777216.00.
    std::snprintf(seconds, sizeof seconds, "%.02f",
                  static_cast<double>(static_cast<float>(timeout)));
    text = "with timeout of " + std::string(seconds) + " seconds\n" + text + "\nend timeout";
  }
  return text;
}

void QNRunScript::runScriptWithSource(const std::string& source, QNScriptProcessorReply reply) {
  // No wrapping, no handler, and the runner's cache setting as it stands at the time of this call.
  runScriptWithSource(source, false, 0, cacheCompiledScripts_, std::nullopt, std::nullopt,
                      std::move(reply));
}

void QNRunScript::runScriptWithSource(const std::string& source,
                                      const std::optional<std::string>& handlerName,
                                      const std::optional<Array>& handlerArguments,
                                      QNScriptProcessorReply reply) {
  // A handler call on unwrapped source: the flag is false and the time-out 0, so wrappedSource()
  // returns the text unchanged.
  runScriptWithSource(source, false, 0, cacheCompiledScripts_, handlerName, handlerArguments,
                      std::move(reply));
}

void QNRunScript::runScriptWithSource(const std::string& source, bool ignoreResponses,
                                      double timeout, QNScriptProcessorReply reply) {
  runScriptWithSource(source, ignoreResponses, timeout, cacheCompiledScripts_, std::nullopt,
                      std::nullopt, std::move(reply));
}

void QNRunScript::runScriptWithSource(const std::string& source, bool ignoreResponses,
                                      double timeout, const std::optional<std::string>& handlerName,
                                      const std::optional<Array>& handlerArguments,
                                      QNScriptProcessorReply reply) {
  runScriptWithSource(source, ignoreResponses, timeout, cacheCompiledScripts_, handlerName,
                      handlerArguments, std::move(reply));
}

void QNRunScript::runScriptWithSource(const std::string& source, bool ignoreResponses,
                                      double timeout, bool cache, QNScriptProcessorReply reply) {
  // The cache argument overrides the runner's setting for this run and leaves the setting itself
  // alone.
  runScriptWithSource(source, ignoreResponses, timeout, cache, std::nullopt, std::nullopt,
                      std::move(reply));
}

void QNRunScript::runScriptWithSource(const std::string& source, bool ignoreResponses,
                                      double timeout, bool cache,
                                      const std::optional<std::string>& handlerName,
                                      const std::optional<Array>& handlerArguments,
                                      QNScriptProcessorReply reply) {
  // The hook gets the flag and the time-out as well as the wrapped text, so an override must not
  // wrap the source again.
  processorRunScriptWithSource(wrappedSource(source, ignoreResponses, timeout), ignoreResponses,
                               timeout, cache, handlerName, handlerArguments, std::move(reply));
}

void QNRunScript::runScriptWithContentsOfURL(const platform::URL& url,
                                             QNScriptProcessorReply reply) {
  runScriptWithContentsOfURL(url, std::nullopt, std::nullopt, cacheCompiledScripts_,
                             std::move(reply));
}

void QNRunScript::runScriptWithContentsOfURL(const platform::URL& url,
                                             const std::optional<std::string>& handlerName,
                                             const std::optional<Array>& handlerArguments,
                                             QNScriptProcessorReply reply) {
  runScriptWithContentsOfURL(url, handlerName, handlerArguments, cacheCompiledScripts_,
                             std::move(reply));
}

void QNRunScript::runScriptWithContentsOfURL(const platform::URL& url, bool cache,
                                             QNScriptProcessorReply reply) {
  runScriptWithContentsOfURL(url, std::nullopt, std::nullopt, cache, std::move(reply));
}

void QNRunScript::runScriptWithContentsOfURL(const platform::URL& url,
                                             const std::optional<std::string>& handlerName,
                                             const std::optional<Array>& handlerArguments,
                                             bool cache, QNScriptProcessorReply reply) {
  // Files are passed on by URL without wrapping, which is why the file forms take no ignore flag
  // or time-out.
  processorRunScriptWithContentsOfURL(url, handlerName, handlerArguments, cache, std::move(reply));
}
