/*
 * Looks up translations in the main bundle; without a bundle, returns the key unchanged.
 */
#include "app/engine/TarnwellLocalization.h"

#include "platform/storage/Bundle.h"

std::string TarnwellLocalizedString(std::string_view key) {
  const auto bundle = platform::Bundle::mainBundle();
  return bundle ? bundle->localizedStringForKey(key, "", "") : std::string(key);
}
