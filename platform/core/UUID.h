// Universally unique identifiers (libuuid).
#pragma once

#include <string>

namespace platform {

class UUID {
 public:
  // A new random UUID in the canonical text form: upper-case hex digits in
  // groups of 8-4-4-4-12 joined by "-".
  static std::string createString();
};

}  // namespace platform
