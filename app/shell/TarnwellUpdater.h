// The application's updater: the update controller of the main bundle's
// catalog, set up against the catalog settings. The server is the user
// default "QNCatalogServerURL"; while none is set no controller is made and
// no server is reached, which the log says once. The list's
// certificate is the setting "QNCatalogRepositoryCertificate", which the
// repository reads at every check. The updater window, when one is wired
// in, is the controller's listener (QNCatalogUpdateController's seam).
// Main thread only.
#pragma once

#include <memory>
#include <optional>

#include "QNKit/Catalog/QNCatalogUpdateController.h"
#include "platform/core/URL.h"

class TarnwellUpdater {
 public:
  // The main bundle's list under the configured server; none without one.
  static std::optional<platform::URL> configuredRepositoryURL();

  // Makes the controller and activates its automatic checks (the first one
  // starts at once). Does nothing once the controller exists.
  void setup();
  // Checks now; sets the updater up first when it has no controller yet (a
  // server set since launch counts then).
  void manuallyCheckForUpdates();

  // None until set up, and while no server is set.
  const std::shared_ptr<QNCatalogUpdateController>& updateController() const {
    return updateController_;
  }

 private:
  void sayNoServer();

  bool saidNoServer_ = false;
  std::shared_ptr<QNCatalogUpdateController> updateController_;
};
