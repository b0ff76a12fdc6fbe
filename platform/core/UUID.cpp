/*
 * Formats random bytes from libuuid as text through a fixed stack buffer.
 */
#include "platform/core/UUID.h"

#include <uuid/uuid.h>

namespace platform {

std::string UUID::createString() {
  uuid_t bytes;
  uuid_generate_random(bytes);
  // 36 characters plus the terminating zero.
  char text[37];
  uuid_unparse_upper(bytes, text);
  return std::string(text);
}

}  // namespace platform
