// The application's updater: the shared updater of the main bundle's catalog
// (QNCatalogInterfaceController: the update controller and its window),
// set up against the catalog settings. The server is the user default
// "QNCatalogServerURL", read when the shared updater is made; while none is
// set no server is reached, the updater window says so and the log says it
// once. The list's certificate is the setting
// "QNCatalogRepositoryCertificate", which the repository reads at every
// check. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "QNKit/Catalog/QNCatalogInterfaceController.h"
#include "QNKit/Catalog/QNCatalogUpdateController.h"
#include "platform/core/URL.h"
#include "platform/ui/Button.h"
#include "platform/ui/Popover.h"

class TarnwellUpdater {
 public:
  using InterfaceFactory = std::function<std::shared_ptr<QNCatalogInterfaceController>()>;

  // The main bundle's list under the configured server; none without one.
  static std::optional<platform::URL> configuredRepositoryURL();

  // Activates the automatic checks (the first one starts at once). Does
  // nothing the second time.
  void setup();
  // Shows the updater window and checks now.
  void manuallyCheckForUpdates();
  // Shows the update preferences popover beyond the button's top edge and
  // answers it; none when it could not be made.
  std::shared_ptr<platform::Popover> showSettings(platform::Button& button);

  // The shared updater, made on first use; none when it cannot be made.
  std::shared_ptr<QNCatalogInterfaceController> interfaceController();
  std::shared_ptr<QNCatalogUpdateController> updateController();

  // Tests make their own updater instead of the process-wide one, which is
  // made once with the settings of its time.
  void setInterfaceFactoryForTesting(InterfaceFactory factory) {
    interfaceFactory_ = std::move(factory);
  }

 private:
  void sayNoServerOnce();

  InterfaceFactory interfaceFactory_ = &QNCatalogInterfaceController::sharedUpdater;
  std::shared_ptr<QNCatalogInterfaceController> interface_;
  bool setUp_ = false;
  bool saidNoServer_ = false;
};
