/*
 * Runs one AES-128-ECB operation from start to end in a fresh context: the update call handles the
 * whole input, the final call adds or checks the padding, and the output is trimmed to what both
 * wrote. If either fails, the partial output is discarded.
 */
#include "platform/security/Cipher.h"

#include <openssl/evp.h>

#include <climits>
#include <memory>

#include "platform/security/CryptoLibrary.h"
#include "platform/security/SecurityError.h"

namespace platform {

std::optional<Data> Cipher::aes128ECB(CipherOperation operation, const Key128& key,
                                      std::span<const std::uint8_t> input, Error* error) {
  // Fetched on the first call and kept for the life of the process. A failed fetch is kept as
  // well, so later calls then report that the cipher could not start.
  static EVP_CIPHER* const algorithm =
      EVP_CIPHER_fetch(CryptoLibrary::context(), "AES-128-ECB", nullptr);
  constexpr std::size_t kBlock = 16;
  // OpenSSL counts in int, and the output can be one block longer than the input.
  if (input.size() > static_cast<std::size_t>(INT_MAX) - kBlock) {
    if (error)
      *error = securityError(kSecurityTransformErrorInvalidInput, "Cipher input too large");
    return std::nullopt;
  }
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(EVP_CIPHER_CTX_new(),
                                                                          &EVP_CIPHER_CTX_free);
  const int encrypt = operation == CipherOperation::Encrypt ? 1 : 0;
  // Padding is on by default for block modes.
  if (!algorithm || !context ||
      EVP_CipherInit_ex2(context.get(), algorithm, key.data(), nullptr, encrypt, nullptr) != 1) {
    if (error)
      *error = securityError(kSecurityTransformErrorCryptoFailure, "Cipher could not start");
    return std::nullopt;
  }
  // One spare block is enough both ways. Encrypting 20 bytes writes 16 in the update and 16 in the
  // final call, 32 in all; deciphering those 32 writes 16, then the last 4 once the padding is
  // removed.
  Data output(input.size() + kBlock);
  int written = 0;
  int finalWritten = 0;
  if (EVP_CipherUpdate(context.get(), output.data(), &written, input.data(),
                       static_cast<int>(input.size())) != 1 ||
      EVP_CipherFinal_ex(context.get(), output.data() + written, &finalWritten) != 1) {
    if (error) {
      *error = securityError(
          kSecurityTransformErrorCryptoFailure,
          encrypt ? "Encipherment failed" : "Decipherment failed (wrong key or damaged data)");
    }
    return std::nullopt;
  }
  output.resize(static_cast<std::size_t>(written) + static_cast<std::size_t>(finalWritten));
  return output;
}

}  // namespace platform
