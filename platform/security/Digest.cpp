/*
 * Wraps an OpenSSL digest context in an object that is created, fed any number of times and
 * finished once. ofBytes and ofFile run that whole sequence for a buffer and for a file, and
 * differ only in where the input comes from. Failures come back as null, false or nullopt, with
 * details in the error when the caller passed one.
 */
#include "platform/security/Digest.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include <openssl/evp.h>

#include "platform/core/UniqueFd.h"
#include "platform/security/CryptoLibrary.h"
#include "platform/security/SecurityError.h"

namespace platform {

namespace {

// Large enough that the per-read system-call cost vanishes next to hashing,
// small enough to stay in the cache.
constexpr std::size_t kFileChunkSize = 256 * 1024;

}  // namespace

std::unique_ptr<Digest> Digest::create(std::string_view type, Error* error) {
  const EVP_MD* algorithm = CryptoLibrary::digestAlgorithm(type);
  if (!algorithm) {
    if (error) {
      *error = securityError(kSecurityTransformErrorInvalidAlgorithm,
                             "Unknown digest type \"" + std::string(type) + "\"");
    }
    return nullptr;
  }
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  // EVP_MD_CTX_free accepts null, so one branch serves both a failed allocation and a failed
  // start.
  if (!context || EVP_DigestInit_ex2(context, algorithm, nullptr) != 1) {
    EVP_MD_CTX_free(context);
    if (error)
      *error = securityError(kSecurityTransformErrorCryptoFailure, "Digest could not start");
    return nullptr;
  }
  // The constructor is private, which rules out std::make_unique. From here the Digest owns the
  // context and its destructor frees it.
  return std::unique_ptr<Digest>(new Digest(context));
}

Digest::~Digest() { EVP_MD_CTX_free(context_); }

// Valid as soon as create has returned, before any input; DigestTransform relies on this.
std::size_t Digest::length() const {
  return static_cast<std::size_t>(EVP_MD_CTX_get_size(context_));
}

bool Digest::update(std::span<const std::uint8_t> bytes, Error* error) {
  // A finalized context must not be fed again, so finished_ is tested before OpenSSL is called.
  if (finished_ || EVP_DigestUpdate(context_, bytes.data(), bytes.size()) != 1) {
    if (error)
      *error =
          securityError(kSecurityTransformErrorCryptoFailure, "Digest could not take its input");
    return false;
  }
  return true;
}

std::optional<Data> Digest::finish(Error* error) {
  // The buffer starts at the largest size any digest needs and is cut to the bytes written: 16 for
  // MD5, 20 for SHA-1. With no update before it, the result is the digest of empty input.
  Data result(EVP_MAX_MD_SIZE);
  unsigned int written = 0;
  if (finished_ || EVP_DigestFinal_ex(context_, result.data(), &written) != 1) {
    if (error)
      *error = securityError(kSecurityTransformErrorCryptoFailure, "Digest could not finish");
    return std::nullopt;
  }
  finished_ = true;
  result.resize(written);
  return result;
}

std::optional<Data> Digest::ofBytes(std::string_view type, std::span<const std::uint8_t> bytes,
                                    Error* error) {
  auto digest = create(type, error);
  if (!digest || !digest->update(bytes, error)) return std::nullopt;
  return digest->finish(error);
}

std::optional<Data> Digest::ofFile(std::string_view type, const std::string& path, Error* error) {
  auto digest = create(type, error);
  if (!digest) return std::nullopt;
  // Opened without blocking and checked on the open descriptor, so a path
  // swapped for a pipe or a device after any earlier check is still refused:
  // /dev/zero never ends and a pipe may never answer.
  UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (file.get() < 0) {
    if (error) *error = fileError(errno, path);
    return std::nullopt;
  }
  struct stat info {};
  if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
    // A wrong kind of file is no failed call and sets no errno, so the code is chosen from the
    // mode.
    const int code = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
    if (error) *error = fileError(code, path);
    return std::nullopt;
  }
  ::posix_fadvise(file.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
  std::vector<std::uint8_t> chunk(kFileChunkSize);
  // The one buffer is refilled until read returns 0 at the end of the file. With full reads, a 600
  // KiB file takes rounds of 256, 256 and 88 KiB. An interrupted read is simply repeated, as it
  // consumed nothing.
  for (;;) {
    const ssize_t count = ::read(file.get(), chunk.data(), chunk.size());
    if (count == 0) break;
    if (count < 0) {
      if (errno == EINTR) continue;
      if (error) *error = fileError(errno, path);
      return std::nullopt;
    }
    // Only the first `count` bytes belong to this read; after a short one, the rest of the buffer
    // still holds the previous chunk.
    if (!digest->update(std::span(chunk.data(), static_cast<std::size_t>(count)), error))
      return std::nullopt;
  }
  return digest->finish(error);
}

}  // namespace platform
