// The storage layer's per-test reset: the shared defaults and controller,
// cached preference domains, bundles, nibs and installed applications are
// forgotten before every test, in this order (the controller holds the
// defaults, the defaults hold their domains).
#include "platform/core/ResetRegistry.h"
#include "platform/storage/Bundle.h"
#include "platform/storage/NibRegistry.h"
#include "platform/storage/PreferenceDomains.h"
#include "platform/storage/UserDefaults.h"
#include "platform/storage/UserDefaultsController.h"
#include "platform/storage/Workspace.h"

namespace platform {
namespace {

void resetStorage() {
  UserDefaultsController::resetForTesting();
  UserDefaults::resetForTesting();
  PreferenceDomains::resetForTesting();
  NibRegistry::resetForTesting();
  Bundle::resetForTesting();
  Workspace::resetForTesting();
}

const ResetRegistration kStorageReset(ResetStage::Storage, &resetStorage);

}  // namespace
}  // namespace platform
