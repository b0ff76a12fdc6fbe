// The platform log: one plain line per message on standard error, with a sink
// that tests replace to capture what was logged.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace platform {

// Writes one line (a trailing newline is added when missing) to the current sink.
void log(std::string_view line);

using LogSink = std::function<void(std::string_view line)>;

// Replaces the sink; an empty sink restores standard error. Answers the previous sink.
LogSink setLogSink(LogSink sink);

}  // namespace platform
