// The one-shot block cipher: AES-128 in ECB mode with PKCS#7 padding, the
// form the catalog's stored certificate is enciphered in.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "platform/core/Error.h"
#include "platform/core/Value.h"

namespace platform {

enum class CipherOperation { Encrypt = 0, Decrypt = 1 };

class Cipher {
 public:
  using Key128 = std::array<std::uint8_t, 16>;

  // Encrypting pads to a whole number of 16-byte blocks (a full block when
  // the input already is one); deciphering removes the padding. Nil (and an
  // error) when deciphering finds a length that is no whole number of blocks
  // or padding that does not check, as a wrong key usually gives.
  static std::optional<Data> aes128ECB(CipherOperation operation, const Key128& key,
                                       std::span<const std::uint8_t> input, Error* error);
};

}  // namespace platform
