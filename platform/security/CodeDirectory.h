// What a code signature of ours seals, and where its pieces lie.
//
// A bundle X.app is signed by the file X.app/Contents/_CodeSignature/CodeSignature;
// a bare program P by the file P.signature beside it. The file is a CMS
// signed-data message (DER) made with the signer's key; its content is the
// code directory, lines of text. A bare program's:
//
//   tarnwell-code-directory 2
//   format program
//   identifier <CFBundleIdentifier>
//   executable-sha256 <64 hex digits>
//
// Its Info.plist lives in its executable (the ".info_plist" section), so the
// executable's digest seals it too. A bundle's lists every entry of the
// bundle but the signature file itself, its own folder first (path "."),
// in the order BundleSeal.h walks them:
//
//   tarnwell-code-directory 2
//   format bundle
//   identifier <CFBundleIdentifier>
//   executable <name in Contents/MacOS>
//   folder <mode> <path>
//   file <mode> <size> <sha256> <path>
//   link <path> <target>
//
// Modes are four octal digits: a file's permission and set-id bits, a
// folder's permission bits (a set-group-id inherited from wherever the
// bundle was made changes nothing that runs). Paths are relative to the
// bundle, "/"-separated; paths and link targets are written with every byte
// outside "!".."~", and "%" itself, as "%XX" (upper-case hex). A link is
// sealed by its target as written, never followed: whatever lies outside
// the bundle is not sealed. A bundle inside the bundle, signature and all,
// is sealed as plain entries of the outer one.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Error.h"
#include "platform/core/Value.h"

namespace platform {

inline constexpr std::string_view kCodeSignatureFolder = "_CodeSignature";
inline constexpr std::string_view kCodeSignatureFile = "CodeSignature";
inline constexpr std::string_view kCodeSignatureSuffix = ".signature";
// The bundle's own signature file, the one entry its code directory leaves out.
inline constexpr std::string_view kCodeSignaturePathInBundle =
    "Contents/_CodeSignature/CodeSignature";

// Bounds of what a signature seals and of what a check reads: a bundle
// past any of them is neither signed nor accepted.
inline constexpr std::size_t kMaxCodeEntries = 65536;
inline constexpr std::size_t kMaxCodeDepth = 64;         // folders below the bundle's
inline constexpr std::size_t kMaxCodePathLength = 1024;  // bytes of a relative path
inline constexpr std::size_t kMaxCodeLinkTargetLength = 1024;
inline constexpr std::uint64_t kMaxCodeSealedBytes = std::uint64_t{8} << 30;  // all files together
// A signature file: the code directory and the signer's certificate.
inline constexpr std::size_t kMaxCodeSignatureSize = 16 * 1024 * 1024;

enum class CodeEntryKind { File, Folder, Link };

struct CodeEntry {
  CodeEntryKind kind = CodeEntryKind::File;
  std::string path;  // "." for the bundle's own folder
  mode_t mode = 0;   // none for a link
  std::uint64_t size = 0;
  std::string digest;  // a file's SHA-256, lower-case hex
  std::string target;  // a link's

  bool operator==(const CodeEntry&) const = default;
};

struct CodeDirectory {
  bool bundle = false;
  std::string identifier;
  std::string executable;          // bundle only: one path component
  std::string executableDigest;    // program only: SHA-256, lower-case hex
  std::vector<CodeEntry> entries;  // bundle only

  std::string encode() const;
  // The directory the text holds; nullopt for anything not exactly in the
  // form above (a bundle's also lists its executable and Info.plist as
  // files, and no path twice).
  static std::optional<CodeDirectory> parse(std::string_view text);

  // The bundle's entry at the path, if it lists one.
  const CodeEntry* entryAt(std::string_view path) const;
  // Contents/MacOS/<executable>.
  std::string executablePath() const;
};

inline constexpr std::string_view kInfoPlistPathInBundle = "Contents/Info.plist";

// Whether a name is one harmless path component (no "/", not "." or "..").
bool isPlainFileName(std::string_view name);

// The SHA-256 of everything readable from the descriptor (from offset 0,
// leaving its file offset alone), as lower-case hex; nullopt and a POSIX
// error when reading fails, or when it holds more than `maxBytes` bytes
// (EFBIG).
std::optional<std::string> sha256OfDescriptor(int fd, Error* error,
                                              std::uint64_t maxBytes = UINT64_MAX);
// The SHA-256 of the bytes, as lower-case hex.
std::string sha256OfBytes(std::string_view bytes);

}  // namespace platform
