#include "QNFoundation/TraceLog/QNTraceLogEntry.h"

#include <mutex>
#include <utility>

QNTraceLogEntry::QNTraceLogEntry() : timestamp_(platform::Clock::now()) {}

QNTraceLogEntry::~QNTraceLogEntry() = default;

std::uint64_t QNTraceLogEntry::type() const {
  std::lock_guard lock(monitor());
  return type_;
}

void QNTraceLogEntry::setType(std::uint64_t type) {
  std::lock_guard lock(monitor());
  type_ = type;
}

platform::AbsoluteTime QNTraceLogEntry::timestamp() const {
  std::lock_guard lock(monitor());
  return timestamp_;
}

void QNTraceLogEntry::setTimestamp(platform::AbsoluteTime timestamp) {
  std::lock_guard lock(monitor());
  timestamp_ = timestamp;
}

std::string QNTraceLogEntry::functionName() const {
  std::lock_guard lock(monitor());
  return functionName_;
}

void QNTraceLogEntry::setFunctionName(std::string functionName) {
  std::lock_guard lock(monitor());
  functionName_ = std::move(functionName);
}

std::string QNTraceLogEntry::file() const {
  std::lock_guard lock(monitor());
  return file_;
}

void QNTraceLogEntry::setFile(std::string file) {
  std::lock_guard lock(monitor());
  file_ = std::move(file);
}

std::uint64_t QNTraceLogEntry::line() const {
  std::lock_guard lock(monitor());
  return line_;
}

void QNTraceLogEntry::setLine(std::uint64_t line) {
  std::lock_guard lock(monitor());
  line_ = line;
}

std::optional<std::string> QNTraceLogEntry::logMessage() const {
  std::lock_guard lock(monitor());
  return logMessage_;
}

void QNTraceLogEntry::setLogMessage(std::optional<std::string> logMessage) {
  std::lock_guard lock(monitor());
  logMessage_ = std::move(logMessage);
}
