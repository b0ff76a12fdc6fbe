/*
 * Tries the kit's bundle, then the main one, and returns the key itself when there is neither.
 */
#include "QNKit/controls/QNKitStrings.h"

#include "platform/storage/Bundle.h"

std::string QNKitLocalizedString(std::string_view key, std::string_view table) {
  auto bundle = platform::Bundle::frameworkBundle("QNKit");
  if (!bundle) bundle = platform::Bundle::mainBundle();
  if (!bundle) return std::string(key);
  return bundle->localizedStringForKey(key, key, table);
}
