#include "platform/ui/UIReset.h"

#include "platform/graphics/Image.h"
#include "platform/ui/Alert.h"
#include "platform/ui/Application.h"
#include "platform/ui/BundleImages.h"
#include "platform/ui/Menu.h"
#include "platform/ui/StatusBar.h"
#include "platform/ui/Window.h"

namespace platform {

void resetUIForTesting() {
  StatusBar::reset();
  Menu::reset();
  Alert::reset();
  Image::reset();
  Window::resetForTesting();
  installBundleImageResolver();
  Application::reset();
  // A test that quits the application must not end the test program.
  Application::sharedApplication()->setExitsOnTerminate(false);
}

}  // namespace platform
