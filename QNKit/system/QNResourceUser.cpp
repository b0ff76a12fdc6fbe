/*
 * Renders a resource user record as one line of text, loading each property separately, so the
 * values shown may come from different moments.
 */
#include "QNKit/system/QNResourceUser.h"

#include "platform/core/Format.h"

std::string QNResourceUser::description() const {
  return platform::format("<QNResourceUser pid %d: preferred %lu, actual %lu, pressure %lu%@>",
                          pid(), preferredAccess(), actualAccess(), accessPressure(),
                          isUsingResourceMediator() ? "" : ", not mediating");
}
