/*
 * Keeps the log lines that report a layout conflict while no ExpectLayoutConflicts is alive, until
 * takeUnexpectedLayoutConflicts() hands them over and leaves the list empty.
 */
#include "platform/testing/LayoutConflictWatch.h"

#include <mutex>
#include <utility>

#include "platform/core/NoDestructor.h"

namespace platform::testing {
namespace {

constexpr std::string_view kConflictText = "Unable to simultaneously satisfy constraints";

struct Watch {
  std::mutex mutex;
  // A count, so that expectations can nest: with two alive, the end of one still leaves 1.
  int expecting = 0;
  std::vector<std::string> unexpected;
};

Watch& watch() {
  static NoDestructor<Watch> instance;
  return *instance;
}

}  // namespace

void noteLogLineForLayoutConflicts(std::string_view line) {
  // Other lines leave before the mutex is taken.
  if (line.find(kConflictText) == std::string_view::npos) return;
  Watch& w = watch();
  std::lock_guard lock(w.mutex);
  if (w.expecting == 0) w.unexpected.emplace_back(line);
}

ExpectLayoutConflicts::ExpectLayoutConflicts() {
  std::lock_guard lock(watch().mutex);
  ++watch().expecting;
}

ExpectLayoutConflicts::~ExpectLayoutConflicts() {
  std::lock_guard lock(watch().mutex);
  --watch().expecting;
}

std::vector<std::string> takeUnexpectedLayoutConflicts() {
  std::lock_guard lock(watch().mutex);
  return std::exchange(watch().unexpected, {});
}

}  // namespace platform::testing
