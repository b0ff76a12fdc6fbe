// The UI layer's per-test reset: the shared application, the system status
// bar, opened menus, alerts, shown popovers, windows, cached images, open layer transactions,
// animation groups and running value animations are forgotten before every
// test, the bundle image resolver is installed again, and the fresh
// application records termination instead of exiting.
#include "platform/core/ResetRegistry.h"
#include "platform/graphics/Image.h"
#include "platform/ui/Alert.h"
#include "platform/ui/AnimationContext.h"
#include "platform/ui/Application.h"
#include "platform/ui/BundleImages.h"
#include "platform/ui/Menu.h"
#include "platform/ui/Popover.h"
#include "platform/ui/StatusBar.h"
#include "platform/ui/Transaction.h"
#include "platform/ui/Window.h"

namespace platform {
namespace {

void resetUI() {
  StatusBar::resetForTesting();
  Menu::resetForTesting();
  Alert::resetForTesting();
  Popover::resetForTesting();
  Image::resetForTesting();
  Window::resetForTesting();
  AnimationContext::resetForTesting();
  Transaction::resetForTesting();
  installBundleImageResolver();
  Application::resetForTesting();
  // A test that quits the application must not end the test program.
  Application::sharedApplication()->setExitsOnTerminate(false);
}

const ResetRegistration kUIReset(ResetStage::UI, &resetUI);

}  // namespace
}  // namespace platform
