// Names the catalog script makes from what an item says about itself (its
// version, its date, its own name): an aside or trash name beside an item,
// a temporary copy's name. Such text comes from the item's owner, and the
// privileged tool uses the name as root in a folder it holds, so every one
// is built here and is one path component or nothing: a "/" or ".." would
// reach another folder, a NUL byte would cut the name to another one, and
// a name past NAME_MAX would fail in ways a step does not expect.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "QNKit/QNKitExport.h"
#include "platform/core/Error.h"

class QN_KIT_EXPORT QNCatalogItemName {
 public:
  // The parts joined into one name: not empty, without "/" or NUL, neither
  // "." nor "..", at most NAME_MAX bytes. Nothing otherwise, and `error`
  // (when given) gets the POSIX error (EINVAL, or ENAMETOOLONG for the
  // length) that says why and shows the start of the name.
  static std::optional<std::string> build(std::initializer_list<std::string_view> parts,
                                          platform::Error* error);
};
