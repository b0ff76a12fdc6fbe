// The application installer ("com.quenlark.installer.app"): extracts the
// download (its digest checked on the same open file the extraction reads),
// finds the bundle with the item's identifier in it, decides where the
// application belongs and records the copy or replacement as a catalog
// script. Another application's script runs at once, handing the steps that
// need administrator rights to the helper application; the item is marked
// installed only when every step succeeded. For the running application
// itself nothing changes on disk: the script comes back as a post-install
// script with the relaunch flag, for the helper application to run after
// this process has quit.
//
// Where an application belongs, the first that applies: the folder and name
// of its installed counterpart; the running application's own bundle; the
// path the workspace knows for its identifier, unless that lies inside
// another package; else the local Applications folder (the workspace's first
// application root, made when missing) under the bundle's own name.
#pragma once

#include <memory>
#include <string>

#include "QNKit/Catalog/QNCatalogItemInstaller.h"
#include "QNKit/QNKitExport.h"

QN_KIT_EXPORT extern const char
    kQNCatalogItemAppInstallerIdentifier[];  // "com.quenlark.installer.app"

class QN_KIT_EXPORT QNCatalogItemAppInstaller : public QNCatalogItemInstaller {
 public:
  static const std::shared_ptr<platform::Class>& runtimeClass();
  static std::string classIdentifier() { return kQNCatalogItemAppInstallerIdentifier; }
  std::string identifier() const override { return classIdentifier(); }

  void evaluate() override;
  std::optional<platform::Error> installWithPostInstallScript(platform::Array* postInstallScript,
                                                              std::int32_t* flags) override;

  std::string className() const override { return "QNCatalogItemAppInstaller"; }

 private:
  // Whether the item is the running application (its identifier is the main bundle's).
  bool installsRunningApplication() const;
  // Where the found bundle goes, or the error of not knowing.
  std::optional<platform::Error> destinationForBundle(
      const platform::URL& bundle, const platform::URL& extractedFolder,
      std::optional<platform::URL>* destination) const;
  // Runs the recorded steps here (privileged ones through the helper) and
  // marks the item installed when all of them succeeded.
  std::optional<platform::Error> executeInstallSteps(const platform::Array& steps,
                                                     const platform::URL& destination);
};
