/*
 * Puts a sink on the platform log that passes each line to the layout conflict watch and then
 * keeps it under a mutex.
 */
#include "platform/testing/LogCapture.h"

#include <algorithm>

#include "platform/testing/LayoutConflictWatch.h"

namespace platform::testing {

LogCapture::LogCapture() {
  previous_ = setLogSink([this](std::string_view line) {
    noteLogLineForLayoutConflicts(line);
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.emplace_back(line);
  });
}

// Puts back the sink found at construction, so nested captures must end in the reverse order of
// their making.
LogCapture::~LogCapture() { setLogSink(std::move(previous_)); }

std::vector<std::string> LogCapture::lines() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lines_;
}

bool LogCapture::contains(std::string_view text) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return std::any_of(lines_.begin(), lines_.end(),
                     [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

void LogCapture::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  lines_.clear();
}

}  // namespace platform::testing
