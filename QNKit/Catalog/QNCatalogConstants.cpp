/*
 * Holds the single definitions of the catalog's shared strings, which other code reaches through
 * the header's extern declarations, and builds errors in the catalog's domain. The strings serve
 * as settings keys, type and category names, notification names and dictionary keys.
 */
#include "QNKit/Catalog/QNCatalogConstants.h"

#include "platform/core/Value.h"

const char kQNCatalogErrorDomain[] = "QNCatalogErrorDomain";

platform::Error QNCatalogErrorWithDescription(QNCatalogErrorCode code,
                                              const std::string& description) {
  // The text is stored under the platform's localized description key, the same entry that
  // QNCatalogErrorSaying replaces.
  return platform::Error(kQNCatalogErrorDomain, code,
                         platform::Value::dictionary(
                             {{std::string(platform::kLocalizedDescriptionKey), description}}));
}

// These two strings name stored user defaults, so changing one would leave values saved under the
// old name unread.
const char kQNCatalogRepositoryCertificateKey[] = "QNCatalogRepositoryCertificate";
const char kQNCatalogServerURLKey[] = "QNCatalogServerURL";
// The maker's catalog server: a setting's default, replaced by pointing the
// setting at another server.
const char kQNCatalogDefaultServerURL[] = "https://catalog.quenlark.com";
const char kQNCatalogItemTypeItem[] = "item";
const char kQNCatalogItemTypeMessage[] = "message";
const char kQNCatalogMessageCategoryImportantNotifications[] = "importantNotifications";
const char kQNCatalogMessageCategoryMajorUpdates[] = "majorUpdates";
const char kQNCatalogMessageCategoryNewProductsAndServices[] = "newProductsAndServices";
const char kQNCatalogMessageCategorySpecialOffers[] = "specialOffers";
// Unlike the other strings here, the two notification names include the leading k of their
// constants.
const char kQNCatalogItemActiveDownloadJobWillChange[] =
    "kQNCatalogItemActiveDownloadJobWillChange";
const char kQNCatalogItemActiveDownloadJobDidChange[] = "kQNCatalogItemActiveDownloadJobDidChange";
const char kQNCatalogCompletionPostInstallScriptsKey[] = "PostInstallScripts";
const char kQNCatalogCompletionPostInstallFlagMaskKey[] = "PostInstallFlagMask";
const char kQNCatalogCompletionPostInstallBlockKey[] = "PostInstallBlock";
const char kQNCatalogCompletionFinalizeBlockKey[] = "FinalizeBlock";
const char kQNCatalogCompletionErrors[] = "Errors";
