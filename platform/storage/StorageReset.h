// Between tests: forgets the storage layer's process-wide state (shared
// defaults and controller, cached preference domains, bundles, nibs, installed applications).
#pragma once

namespace platform {

void resetStorageForTesting();

}  // namespace platform
