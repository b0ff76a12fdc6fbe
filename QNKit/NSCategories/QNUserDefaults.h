// Initial values in one call, and a callback that runs a limited number of
// times across launches, on the user defaults.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "QNKit/QNKitExport.h"
#include "platform/core/Value.h"
#include "platform/storage/UserDefaults.h"

namespace QNUserDefaults {

// As QNUserDefaultsController::addInitialValue(s): the standard user defaults
// and the shared controller, whichever defaults receive them.
QN_KIT_EXPORT void addInitialValue(platform::UserDefaults& receiver, const platform::Value& value,
                                   const std::string& key);
QN_KIT_EXPORT void addInitialValues(platform::UserDefaults& receiver,
                                    const platform::Value& dictionary);

// Unless the receiver's boolean under `suppressionKey` is true: when the
// integer under `counterKey` (read as unsigned) is below `maxRuns`, stores it
// plus one, synchronises, and runs `callback` on the calling thread. An empty
// callback runs nothing and counts nothing.
QN_KIT_EXPORT void runBlock(platform::UserDefaults& receiver, const std::function<void()>& callback,
                            std::uint64_t maxRuns, const std::string& counterKey,
                            const std::string& suppressionKey);

}  // namespace QNUserDefaults
