// The base of the catalog's installers: what an install step of the job
// graph calls to turn an item's downloaded file into an installed thing. An
// item makes its installer through `QNCatalogItem::installerForCatalog`: the
// class the catalog registered under the item's `installerID`, configured
// with the item, its options, its cache file and, when one is known, the
// folder and name of its installed counterpart; then `evaluate` runs once.
//
// The base class installs nothing and succeeds ("com.quenlark.installer.nop");
// the catalog registers only its subclasses by itself.
//
// A subclass describes itself once, from its `runtimeClass()`, with
// `declareInstallerClass`: its identifier and how to make one. The catalog's
// automatic registration finds every declared subclass that way.
//
// Installers run on their install job's worker thread; their fields sit
// under the installer's monitor, so other threads (a job monitor composing a
// message) may read them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "QNKit/QNKitExport.h"
#include "platform/core/Class.h"
#include "platform/core/Error.h"
#include "platform/core/Object.h"
#include "platform/core/URL.h"
#include "platform/core/Value.h"

class QNCatalogItem;
class QNCatalogItemInstaller;

// An installer class as the registry knows it: its runtime class, the
// identifier items name it by ("com.quenlark.installer.app") and how to make
// one.
struct QNCatalogItemInstallerClass {
  std::shared_ptr<platform::Class> runtimeClass;
  std::string identifier;
  std::function<std::shared_ptr<QNCatalogItemInstaller>()> make;
};

QN_KIT_EXPORT extern const char
    kQNCatalogItemInstallerNopIdentifier[];  // "com.quenlark.installer.nop"

class QN_KIT_EXPORT QNCatalogItemInstaller : public platform::Object {
 public:
  static const std::shared_ptr<platform::Class>& runtimeClass();
  // The base class's registry entry (a caller may register it by hand).
  static const QNCatalogItemInstallerClass& installerClass();
  // Records a subclass's identifier and maker against its runtime class.
  static void declareInstallerClass(const QNCatalogItemInstallerClass& installerClass);
  // The declared entry of a runtime class, or nothing.
  static std::optional<QNCatalogItemInstallerClass> declaredInstallerClass(
      const std::shared_ptr<platform::Class>& runtimeClass);

  static std::string classIdentifier() { return kQNCatalogItemInstallerNopIdentifier; }
  // The identifier of the installer's class.
  virtual std::string identifier() const { return classIdentifier(); }

  // Called once, after configuration; announces `installerFlags`.
  virtual void evaluate() {}
  // Installs the item. Both out values come cleared; a post-install script
  // is an array of catalog script steps, the flags installer flag bits. The
  // answer is the error, or nothing on success.
  virtual std::optional<platform::Error> installWithPostInstallScript(
      platform::Array* postInstallScript, std::int32_t* flags);

  // ---- Fields.
  std::shared_ptr<QNCatalogItem> item() const;
  void setItem(std::shared_ptr<QNCatalogItem> item);
  std::shared_ptr<QNCatalogItem> installedItem() const;
  void setInstalledItem(std::shared_ptr<QNCatalogItem> item);
  std::optional<platform::URL> sourceItemURL() const;
  void setSourceItemURL(std::optional<platform::URL> url);
  std::optional<platform::URL> targetItemURL() const;
  void setTargetItemURL(std::optional<platform::URL> url);
  std::optional<std::string> targetItemURLObjectName() const;
  void setTargetItemURLObjectName(std::optional<std::string> name);
  std::int32_t installerFlags() const;
  void setInstallerFlags(std::int32_t flags);
  platform::Value options() const;
  void setOptions(platform::Value options);
  // The private folder the installer staged the download in, while it
  // exists. It goes when the installation ends, whatever the outcome: the
  // installer removes it, or, for a post-install script that reads from it,
  // whoever runs that script.
  std::optional<platform::URL> stagingFolder() const;
  void setStagingFolder(std::optional<platform::URL> folder);

  std::string className() const override { return "QNCatalogItemInstaller"; }

  QNCatalogItemInstaller() = default;

 private:
  std::shared_ptr<QNCatalogItem> item_;
  std::shared_ptr<QNCatalogItem> installedItem_;
  std::optional<platform::URL> sourceItemURL_;
  std::optional<platform::URL> targetItemURL_;
  std::optional<std::string> targetItemURLObjectName_;
  std::int32_t installerFlags_ = 0;
  platform::Value options_;
  std::optional<platform::URL> stagingFolder_;
};
