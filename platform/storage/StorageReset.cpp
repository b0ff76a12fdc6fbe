#include "platform/storage/StorageReset.h"

#include "platform/storage/Bundle.h"
#include "platform/storage/NibRegistry.h"
#include "platform/storage/PreferenceDomains.h"
#include "platform/storage/UserDefaults.h"
#include "platform/storage/UserDefaultsController.h"
#include "platform/storage/Workspace.h"

namespace platform {

void resetStorageForTesting() {
  UserDefaultsController::resetSharedUserDefaultsController();
  UserDefaults::resetStandardUserDefaults();
  PreferenceDomains::reset();
  NibRegistry::reset();
  Bundle::reset();
  Workspace::reset();
}

}  // namespace platform
