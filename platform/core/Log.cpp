/*
 * Sends each log line to a replaceable sink, or to standard error while the sink is empty, with
 * one mutex guarding the sink.
 */
#include "platform/core/Log.h"

#include <cstdio>
#include <mutex>
#include <string>

namespace platform {
namespace {

std::mutex& sinkMutex() {
  static std::mutex m;
  return m;
}

LogSink& currentSink() {
  static LogSink sink;
  return sink;
}

}  // namespace

void log(std::string_view line) {
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  LogSink sink;
  {
    std::lock_guard<std::mutex> lock(sinkMutex());
    // Copied under the lock and called outside it, so a sink may itself call log or setLogSink.
    sink = currentSink();
  }
  if (sink) {
    sink(line);
    return;
  }
  std::string text(line);
  text.push_back('\n');
  std::fwrite(text.data(), 1, text.size(), stderr);
}

LogSink setLogSink(LogSink sink) {
  std::lock_guard<std::mutex> lock(sinkMutex());
  LogSink previous = std::move(currentSink());
  currentSink() = std::move(sink);
  return previous;
}

}  // namespace platform
