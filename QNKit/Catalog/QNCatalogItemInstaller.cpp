/*
 * Holds the process-wide registry of installer classes and the locked accessors that installers
 * keep their state behind. Subclasses enter the registry through declareInstallerClass, and
 * declaredInstallerClass looks them up by runtime class. The registry has its own lock, apart from
 * the monitor that guards each installer's fields.
 */
#include "QNKit/Catalog/QNCatalogItemInstaller.h"

#include <mutex>
#include <utility>
#include <vector>

#include "QNKit/Catalog/QNCatalogItem.h"
#include "platform/core/ClassBuilder.h"
#include "platform/core/LockedState.h"
#include "platform/core/NoDestructor.h"

using platform::URL;
using platform::Value;
using Lock = std::lock_guard<std::recursive_mutex>;

const char kQNCatalogItemInstallerNopIdentifier[] = "com.quenlark.installer.nop";

namespace {

platform::LockedState<std::vector<QNCatalogItemInstallerClass>>& declaredClasses() {
  // Built on first use and never destroyed, so declarations made during static initialization and
  // lookups made during exit both find a live list.
  static platform::NoDestructor<platform::LockedState<std::vector<QNCatalogItemInstallerClass>>>
      classes;
  return *classes;
}

}  // namespace

const std::shared_ptr<platform::Class>& QNCatalogItemInstaller::runtimeClass() {
  static const std::shared_ptr<platform::Class> cls =
      platform::ClassBuilder<QNCatalogItemInstaller>("QNCatalogItemInstaller",
                                                     platform::Class::root())
          .commit();
  return cls;
}

// This entry is kept apart from the declared list: neither this method nor runtimeClass adds the
// base class to it.
const QNCatalogItemInstallerClass& QNCatalogItemInstaller::installerClass() {
  static const platform::NoDestructor<QNCatalogItemInstallerClass> entry(
      QNCatalogItemInstallerClass{runtimeClass(), classIdentifier(),
                                  [] { return std::make_shared<QNCatalogItemInstaller>(); }});
  return *entry;
}

void QNCatalogItemInstaller::declareInstallerClass(
    const QNCatalogItemInstallerClass& installerClass) {
  // An entry without a class or a maker is dropped silently. For a class already listed, the first
  // declaration stays. Duplicates are judged by runtime class, not by identifier, and one lock
  // covers both the search and the insertion.
  if (!installerClass.runtimeClass || !installerClass.make) return;
  auto [classes, lock] = declaredClasses().lock();
  for (const auto& declared : classes) {
    if (declared.runtimeClass == installerClass.runtimeClass) return;
  }
  classes.push_back(installerClass);
}

std::optional<QNCatalogItemInstallerClass> QNCatalogItemInstaller::declaredInstallerClass(
    const std::shared_ptr<platform::Class>& runtimeClass) {
  auto [classes, lock] = declaredClasses().lock();
  for (const auto& declared : classes) {
    // Returns a copy, which stays valid after the lock is released and the list grows.
    if (declared.runtimeClass == runtimeClass) return declared;
  }
  return std::nullopt;
}

std::optional<platform::Error> QNCatalogItemInstaller::installWithPostInstallScript(
    platform::Array*, std::int32_t*) {
  return std::nullopt;
}

// Getters copy the member while the monitor is held, so a caller never sees a half-written value.
// Each call locks separately: two getters in a row, such as targetItemURL and
// targetItemURLObjectName, are not one consistent snapshot. The mutex is recursive, so a thread
// already holding the monitor may call these.
#define QN_CATALOG_INSTALLER_FIELD(Type, getter, setter, member) \
  Type QNCatalogItemInstaller::getter() const {                  \
    Lock lock(monitor());                                        \
    return member;                                               \
  }                                                              \
  void QNCatalogItemInstaller::setter(Type value) {              \
    Lock lock(monitor());                                        \
    member = std::move(value);                                   \
  }

// A type with a comma between its template arguments would be split by the preprocessor and needs
// an alias first.
QN_CATALOG_INSTALLER_FIELD(std::shared_ptr<QNCatalogItem>, item, setItem, item_)
QN_CATALOG_INSTALLER_FIELD(std::shared_ptr<QNCatalogItem>, installedItem, setInstalledItem,
                           installedItem_)
QN_CATALOG_INSTALLER_FIELD(std::optional<URL>, sourceItemURL, setSourceItemURL, sourceItemURL_)
QN_CATALOG_INSTALLER_FIELD(std::optional<URL>, targetItemURL, setTargetItemURL, targetItemURL_)
QN_CATALOG_INSTALLER_FIELD(std::optional<std::string>, targetItemURLObjectName,
                           setTargetItemURLObjectName, targetItemURLObjectName_)
QN_CATALOG_INSTALLER_FIELD(std::int32_t, installerFlags, setInstallerFlags, installerFlags_)
QN_CATALOG_INSTALLER_FIELD(Value, options, setOptions, options_)
QN_CATALOG_INSTALLER_FIELD(std::optional<URL>, stagingFolder, setStagingFolder, stagingFolder_)

#undef QN_CATALOG_INSTALLER_FIELD
