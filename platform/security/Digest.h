// Message digests (MD5, SHA-1) of bytes, built up piece by piece, and of files
// read in chunks so that a file of any size is never held in memory at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/core/Error.h"
#include "platform/core/Value.h"

struct evp_md_ctx_st;

namespace platform {

// The platform's digest-type names.
inline constexpr std::string_view kDigestMD5 = "MD5";
inline constexpr std::string_view kDigestSHA1 = "SHA1";

class Digest {
 public:
  // A digest in progress; null (error: invalid algorithm) for a type other
  // than kDigestMD5 and kDigestSHA1.
  static std::unique_ptr<Digest> create(std::string_view type, Error* error);
  ~Digest();
  Digest(const Digest&) = delete;
  Digest& operator=(const Digest&) = delete;

  // The type's length in bytes: 16 for MD5, 20 for SHA-1.
  std::size_t length() const;

  bool update(std::span<const std::uint8_t> bytes, Error* error);
  // The digest of everything added; the digest cannot be used afterwards.
  std::optional<Data> finish(Error* error);

  static std::optional<Data> ofBytes(std::string_view type, std::span<const std::uint8_t> bytes,
                                     Error* error);
  // The digest of a regular file's contents, read in chunks; a POSIX error when
  // the file cannot be opened or read, or is not a regular file (EISDIR for a
  // folder, EINVAL for a pipe, device or socket).
  static std::optional<Data> ofFile(std::string_view type, const std::string& path, Error* error);

 private:
  explicit Digest(evp_md_ctx_st* context) : context_(context) {}
  evp_md_ctx_st* context_;
  bool finished_ = false;
};

}  // namespace platform
