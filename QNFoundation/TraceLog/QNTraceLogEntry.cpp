/*
 * Holds the fields of one trace entry, each getter returning a copy taken under the monitor. Every
 * call locks on its own, so reading several fields while another thread sets them can give a mix
 * of old and new values.
 */
#include "QNFoundation/TraceLog/QNTraceLogEntry.h"

#include <utility>

// This time stands until setTimestamp replaces it, as the trace log does with the time of the
// logging call.
QNTraceLogEntry::QNTraceLogEntry() : timestamp_(platform::Clock::now()) {}

QNTraceLogEntry::~QNTraceLogEntry() = default;

std::uint64_t QNTraceLogEntry::type() const { return read(type_); }
void QNTraceLogEntry::setType(std::uint64_t type) { write(type_, type); }

platform::AbsoluteTime QNTraceLogEntry::timestamp() const { return read(timestamp_); }
void QNTraceLogEntry::setTimestamp(platform::AbsoluteTime timestamp) {
  write(timestamp_, timestamp);
}

std::string QNTraceLogEntry::functionName() const { return read(functionName_); }
void QNTraceLogEntry::setFunctionName(std::string functionName) {
  write(functionName_, std::move(functionName));
}

std::string QNTraceLogEntry::file() const { return read(file_); }
void QNTraceLogEntry::setFile(std::string file) { write(file_, std::move(file)); }

std::uint64_t QNTraceLogEntry::line() const { return read(line_); }
void QNTraceLogEntry::setLine(std::uint64_t line) { write(line_, line); }

std::optional<std::string> QNTraceLogEntry::logMessage() const { return read(logMessage_); }
void QNTraceLogEntry::setLogMessage(std::optional<std::string> logMessage) {
  write(logMessage_, std::move(logMessage));
}
