// The catalog's shared names and numbers: its error domain and codes (and
// the maker of a described error of that domain), item types, statuses, installer and message
// flags, message categories, the notifications around an item's download job, repository types and
// states, and the event bits of catalog jobs.
#pragma once

#include <cstdint>
#include <string>

#include "QNKit/QNKitExport.h"
#include "platform/core/Error.h"

QN_KIT_EXPORT extern const char kQNCatalogErrorDomain[];  // "QNCatalogErrorDomain"

// User-defaults keys of the catalog's settings (QNCatalogRepository).
QN_KIT_EXPORT extern const char
    kQNCatalogRepositoryCertificateKey[];                  // "QNCatalogRepositoryCertificate"
QN_KIT_EXPORT extern const char kQNCatalogServerURLKey[];  // "QNCatalogServerURL"
QN_KIT_EXPORT extern const char kQNCatalogDefaultServerURL[];

enum QNCatalogErrorCode : std::int64_t {
  // The cached download is missing or fails its integrity check; or no
  // install location was found.
  kQNCatalogErrorIntegrityOrLocation = 0,
  kQNCatalogErrorBundleNotFound = 1,  // the extracted download holds no such bundle
  kQNCatalogErrorBusy = 2,            // the catalog is busy with a batch of jobs
  // The signed list lacks "repositoryData" or "repositorySignature", or its
  // root is no dictionary.
  kQNCatalogErrorListIncomplete = 3,
  kQNCatalogErrorSignature = 4,  // the signature does not verify, or no certificate
  // A download ran past the item's declared size, the side-car's total or the
  // end of the range it asked for.
  kQNCatalogErrorDownloadTooLarge = 5,
  kQNCatalogErrorDownloadDeadline = 6,  // a download outlasted its overall deadline
  // Why else a download or a list failed, each in words of its own: the
  // server could not be reached, answered with a status that is no success,
  // fell silent, ended the body before it was complete, or showed a
  // certificate that is not trusted.
  kQNCatalogErrorServerUnreachable = 7,
  kQNCatalogErrorServerStatus = 8,
  kQNCatalogErrorServerSilent = 9,
  kQNCatalogErrorDownloadIncomplete = 10,
  kQNCatalogErrorServerUntrusted = 11,
};

// An error of kQNCatalogErrorDomain with `description` as its readable text.
QN_KIT_EXPORT platform::Error QNCatalogErrorWithDescription(QNCatalogErrorCode code,
                                                            const std::string& description);

QN_KIT_EXPORT extern const char kQNCatalogItemTypeItem[];     // "item"
QN_KIT_EXPORT extern const char kQNCatalogItemTypeMessage[];  // "message"

enum QNCatalogItemStatus : std::int32_t {
  kQNCatalogItemStatusUnavailable = 0,
  kQNCatalogItemStatusAvailable = 1,
  kQNCatalogItemStatusDownloading = 2,
  kQNCatalogItemStatusDownloaded = 3,
  kQNCatalogItemStatusPendingInstallation = 4,
  kQNCatalogItemStatusInstalling = 5,
  kQNCatalogItemStatusInstalled = 6,
};

enum QNCatalogInstallerFlags : std::int32_t {
  kQNCatalogInstallerFlagRequiresQuit = 1,
  kQNCatalogInstallerFlagRequiresRelaunch = 2,
  kQNCatalogInstallerFlagRequiresReboot = 4,
  kQNCatalogInstallerFlagRequiresAdminPriviledges = 8,
};

enum QNCatalogMessageFlags : std::int32_t {
  kQNCatalogMessageFlagRead = 1,
  kQNCatalogMessageFlagFlagged = 2,
  kQNCatalogMessageFlagDeleted = 4,
};

QN_KIT_EXPORT extern const char
    kQNCatalogMessageCategoryImportantNotifications[];  // "importantNotifications"
QN_KIT_EXPORT extern const char kQNCatalogMessageCategoryMajorUpdates[];  // "majorUpdates"
QN_KIT_EXPORT extern const char
    kQNCatalogMessageCategoryNewProductsAndServices[];  // "newProductsAndServices"
QN_KIT_EXPORT extern const char kQNCatalogMessageCategorySpecialOffers[];  // "specialOffers"

// Posted on the default notification center with the item as object.
QN_KIT_EXPORT extern const char kQNCatalogItemActiveDownloadJobWillChange[];
QN_KIT_EXPORT extern const char kQNCatalogItemActiveDownloadJobDidChange[];

enum QNCatalogRepositoryType : std::int32_t {
  kQNCatalogRepositoryTypeLocal = 0,
  kQNCatalogRepositoryTypeRemote = 1,
};

enum QNCatalogState : std::int32_t {
  kQNCatalogStateInitialized = 0,
  kQNCatalogStateUpdating = 1,
  kQNCatalogStateUpdateFailed = 2,
  kQNCatalogStateReady = 3,
};

enum QNCatalogJobEvent : std::uint32_t {
  kQNCatalogJobEventStarted = 1,
  kQNCatalogJobEventAlreadyComplete = 2,
  kQNCatalogJobEventDownloaded = 4,
  kQNCatalogJobEventInstall = 8,
  kQNCatalogJobEventFinalize = 16,
};

// Keys of the install job graph's completion information.
QN_KIT_EXPORT extern const char
    kQNCatalogCompletionPostInstallScriptsKey[];  // "PostInstallScripts"
QN_KIT_EXPORT extern const char
    kQNCatalogCompletionPostInstallFlagMaskKey[];                           // "PostInstallFlagMask"
QN_KIT_EXPORT extern const char kQNCatalogCompletionPostInstallBlockKey[];  // "PostInstallBlock"
QN_KIT_EXPORT extern const char kQNCatalogCompletionFinalizeBlockKey[];     // "FinalizeBlock"
QN_KIT_EXPORT extern const char kQNCatalogCompletionErrors[];               // "Errors"
