// Between tests: forgets the storage layer's process-wide state (shared
// defaults and controller, cached preference domains, bundles, nibs).
#pragma once

namespace platform {

void resetStorageForTesting();

}  // namespace platform
