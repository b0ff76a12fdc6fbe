// The framework itself.
#pragma once

#include <string>

#include "QNKit/QNKitExport.h"

class QN_KIT_EXPORT QNKit {
 public:
  // The framework's version, "1.0".
  static std::string version();
};
