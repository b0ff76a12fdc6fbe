// Key-value observation with callbacks, on any object. Each observation is
// registered under an owner (a tag compared by identity), so that an owner can
// end all its observations of an object, or those of one key path, in one call.
//
// The observed object keeps its observations in a list of its own (an
// associated object, the only holder of the trampolines), which changes only on
// QNObjectBlockObserverTrampoline::syncQueue(); the operations below wait for
// it, so they must not be called from a block running on that queue.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "QNKit/Kernel/QNObjectBlockObserverTrampoline.h"
#include "QNKit/QNKitExport.h"
#include "platform/core/Object.h"

// The key of the observed object's list of trampolines (identified by address).
QN_KIT_EXPORT extern const char kQNObjectBlockObserverArrayKey[];

namespace QNObjectBlockObserver {

// Observes |keyPath| of |receiver| with the platform's observing options and
// calls |block| on the thread of each change. Answers a token (the
// trampoline's address, valid until the observation ends), or null when the
// receiver is not held by a shared pointer or the key path is empty.
QN_KIT_EXPORT const void* addObserverForKeyPath(platform::Object& receiver, std::string keyPath,
                                                std::uint64_t options, const void* owner,
                                                QNObjectBlockObserverBlock block);

// Ends the observation of |token|; a token that is not in the receiver's list
// is logged and changes nothing.
QN_KIT_EXPORT void removeObserverWithObserverBlockToken(platform::Object& receiver,
                                                        const void* token);

// Ends every observation of |receiver| registered under |owner| and, when a key
// path is given, for that key path.
QN_KIT_EXPORT void removeObjectBlockObserversWithOwner(platform::Object& receiver,
                                                       const void* owner,
                                                       std::optional<std::string_view> keyPath);

}  // namespace QNObjectBlockObserver
