// What a code signature of ours seals, and where its pieces lie.
//
// A bundle X.app is signed by the file X.app/Contents/_CodeSignature/CodeSignature;
// a bare program P by the file P.signature beside it. The file is a CMS
// signed-data message (DER) made with the signer's key; its content is the
// code directory, a few lines of text:
//
//   tarnwell-code-directory 1
//   format bundle|program
//   identifier <CFBundleIdentifier>
//   executable <name in Contents/MacOS>          (bundle only)
//   executable-sha256 <64 hex digits>
//   info-plist-sha256 <64 hex digits>            (bundle only)
//
// A bare program's Info.plist lives in its executable (the ".info_plist"
// section), so the executable's digest seals it too.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/core/Error.h"
#include "platform/core/Value.h"

namespace platform {

inline constexpr std::string_view kCodeSignatureFolder = "_CodeSignature";
inline constexpr std::string_view kCodeSignatureFile = "CodeSignature";
inline constexpr std::string_view kCodeSignatureSuffix = ".signature";

// A signature file is a few kilobytes; anything far larger is not one.
inline constexpr std::size_t kMaxCodeSignatureSize = 64 * 1024;

struct CodeDirectory {
  bool bundle = false;
  std::string identifier;
  std::string executable;        // bundle only: one path component
  std::string executableDigest;  // SHA-256, lower-case hex
  std::string infoPlistDigest;   // bundle only

  std::string encode() const;
  // The directory the text holds; nullopt for anything not exactly in the
  // form above.
  static std::optional<CodeDirectory> parse(std::string_view text);
};

// Whether a name is one harmless path component (no "/", not "." or "..").
bool isPlainFileName(std::string_view name);

// The SHA-256 of everything readable from the descriptor (from offset 0,
// leaving its file offset alone), as lower-case hex; nullopt and a POSIX
// error when reading fails.
std::optional<std::string> sha256OfDescriptor(int fd, Error* error);
// The SHA-256 of the bytes, as lower-case hex.
std::string sha256OfBytes(std::string_view bytes);

}  // namespace platform
