// The updater's front end. So far it holds the offer made before anything
// else of the application starts: on OS X 10.11 and earlier, an application
// started from the user's Downloads folder or from a read-only volume is
// offered a move (Downloads) or a copy (read-only volume) into the
// Applications folder. The catalog helper application carries it out after
// the application quit, then starts the application from there.
#pragma once

#include "QNKit/QNKitExport.h"

class QN_KIT_EXPORT QNCatalogInterfaceController {
 public:
  // Checks once per call; the program calls it once at start-up, before its
  // own start-up runs. Quits the application when the user accepted and the
  // helper took the script; otherwise the application starts as usual.
  static void offerInstallingToApplicationsFolder();
};
