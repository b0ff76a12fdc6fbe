/*
 * Passes initial values on to the shared defaults controller, and limits how often a callback runs
 * by keeping its count in the receiver's defaults.
 */
#include "QNKit/NSCategories/QNUserDefaults.h"

#include "QNKit/NSCategories/QNUserDefaultsController.h"
#include "platform/storage/UserDefaultsController.h"

namespace QNUserDefaults {

void addInitialValue(platform::UserDefaults&, const platform::Value& value,
                     const std::string& key) {
  QNUserDefaultsController::addInitialValue(
      *platform::UserDefaultsController::sharedUserDefaultsController(), value, key);
}

void addInitialValues(platform::UserDefaults&, const platform::Value& dictionary) {
  QNUserDefaultsController::addInitialValues(
      *platform::UserDefaultsController::sharedUserDefaultsController(), dictionary);
}

void runBlock(platform::UserDefaults& receiver, const std::function<void()>& callback,
              std::uint64_t maxRuns, const std::string& counterKey,
              const std::string& suppressionKey) {
  if (!callback) return;
  if (receiver.boolForKey(suppressionKey)) return;
  // A negative stored count turns into a huge one here: -1 becomes the largest 64-bit value and
  // stops the callback for any maxRuns.
  auto runs = static_cast<std::uint64_t>(receiver.integerForKey(counterKey));
  if (runs >= maxRuns) return;
  // Counted and synchronised before the call, so a callback that crashes or calls runBlock again
  // has already used up its run.
  receiver.setInteger(static_cast<std::int64_t>(runs + 1), counterKey);
  receiver.synchronize();
  callback();
}

}  // namespace QNUserDefaults
