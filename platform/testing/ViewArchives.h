// Window archives made by tests: one view record of a chosen class with its
// frame written as the interface files write it, read back through the
// keyed unarchiver with that class allowed.
#pragma once

#include <memory>
#include <string>

#include "platform/core/Object.h"

namespace platform::testing {

// The object decoded from a record of `className` whose "NSFrame" is
// `frame` (for instance "{{20, 20}, {100, 400}}"); null when decoding fails.
std::shared_ptr<Object> unarchivedViewRecord(const std::string& className,
                                             const std::string& frame);

}  // namespace platform::testing
