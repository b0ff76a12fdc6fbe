// Between tests: forgets the UI layer's process-wide state (the shared
// application, the system status bar, opened menus, alerts, cached images).
#pragma once

namespace platform {

void resetUIForTesting();

}  // namespace platform
