/*
 * Writes a code directory as lines of text, reads it back, and computes the SHA-256 digests it
 * holds. The parser takes one spelling for each value (digit count, letter case, escapes, leading
 * zeros), so a text it accepts encodes back to the same bytes. Paths and link targets are escaped,
 * which lets an entry's line be split at spaces. encode and parse, and below them encodeEntry and
 * parseEntry, must change together.
 */
#include "platform/security/CodeDirectory.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <memory>
#include <unordered_set>
#include <vector>

#include <openssl/evp.h>

#include "platform/security/CryptoLibrary.h"
#include "platform/security/SecurityError.h"

namespace platform {

namespace {

constexpr std::string_view kHeader = "tarnwell-code-directory 2";
constexpr std::size_t kMaxIdentifierLength = 255;
// Below the allocator's threshold for a mapping of its own: a bundle of many
// small files is read without a map and unmap for each.
constexpr std::size_t kChunkSize = 64 * 1024;
constexpr char kHexDigits[] = "0123456789ABCDEF";

// Lower case only: digests are compared as strings, so an upper-case spelling of the same digest
// would not match.
bool isDigest(std::string_view text) {
  if (text.size() != 64) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// Without spaces, control characters or bytes beyond ASCII, an identifier can stand on its line
// unescaped.
bool isIdentifier(std::string_view text) {
  if (text.empty() || text.size() > kMaxIdentifierLength) return false;
  for (char c : text) {
    if (c <= ' ' || c > '~') return false;
  }
  return true;
}

// Takes an unsigned char so that bytes from 0x80 up compare as large values and are escaped. The
// percent sign is not plain, as it starts an escape.
bool isPlainByte(unsigned char c) { return c > ' ' && c <= '~' && c != '%'; }

// Two upper-case digits follow each percent sign: "My App" becomes "My%20App", and a line break
// becomes "%0A", so it cannot end the entry's line.
std::string escaped(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  for (const unsigned char c : bytes) {
    if (isPlainByte(c)) {
      text += static_cast<char>(c);
    } else {
      text += '%';
      text += kHexDigits[c >> 4];
      text += kHexDigits[c & 0xf];
    }
  }
  return text;
}

// Lower-case digits give -1, since escaped never writes them.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The bytes `escaped` wrote, when the text is exactly what it writes for them.
std::optional<std::string> unescaped(std::string_view text) {
  std::string bytes;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c != '%') {
      if (!isPlainByte(c)) return std::nullopt;
      bytes += static_cast<char>(c);
      continue;
    }
    // Both digits must be present: "%4" at the end of the text is refused.
    if (i + 2 >= text.size()) return std::nullopt;
    const int high = hexValue(text[i + 1]);
    const int low = hexValue(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    const auto byte = static_cast<unsigned char>(high * 16 + low);
    // "%41" is refused because A is written as itself; otherwise two texts could stand for the
    // same path.
    if (isPlainByte(byte)) return std::nullopt;  // one way to write each byte
    bytes += static_cast<char>(byte);
    i += 2;
  }
  return bytes;
}

// A bundle-relative path: "." or plain names joined by "/".
bool isEntryPath(std::string_view path) {
  if (path == ".") return true;
  if (path.empty() || path.size() > kMaxCodePathLength) return false;
  std::size_t depth = 0;
  for (std::size_t start = 0;;) {
    const std::size_t end = path.find('/', start);
    const std::string_view name =
        path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    // Empty names are refused here, and with them a leading, trailing or doubled slash, as in
    // "a//b"; so are "." and ".." within a longer path. The extra level is for an entry inside a
    // folder of the greatest depth.
    if (!isPlainFileName(name) || ++depth > kMaxCodeDepth + 1) return false;
    if (end == std::string_view::npos) return true;
    start = end + 1;
  }
}

// Four digits cover the twelve mode bits: 0755 gives "0755", and 04755 gives "4755".
std::string octal(mode_t mode) {
  char text[5] = {
      static_cast<char>('0' + ((mode >> 9) & 7)), static_cast<char>('0' + ((mode >> 6) & 7)),
      static_cast<char>('0' + ((mode >> 3) & 7)), static_cast<char>('0' + (mode & 7)), 0};
  return text;
}

std::optional<mode_t> parseMode(std::string_view text, mode_t allowed) {
  if (text.size() != 4) return std::nullopt;
  mode_t mode = 0;
  for (char c : text) {
    if (c < '0' || c > '7') return std::nullopt;
    mode = mode * 8 + static_cast<mode_t>(c - '0');
  }
  // Bits that sealedMode would have dropped are refused, so a folder with "2755" does not parse
  // while a file with it does.
  if ((mode & ~allowed) != 0) return std::nullopt;
  return mode;
}

std::optional<std::uint64_t> parseSize(std::string_view text) {
  std::uint64_t size = 0;
  // "0" is a size but "007" is not. from_chars then refuses signs and values over 64 bits, and the
  // end check refuses trailing characters.
  if (text.empty() || (text.size() > 1 && text[0] == '0')) return std::nullopt;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), size);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return size;
}

// Takes the next line "<key> <value>" off the text.
std::optional<std::string_view> field(std::string_view& text, std::string_view key) {
  const std::size_t end = text.find('\n');
  if (end == std::string_view::npos) return std::nullopt;
  const std::string_view line = text.substr(0, end);
  // The line is taken off even when its key turns out wrong, so a caller must give up on a null
  // result rather than try another key. The value is a view of the caller's text.
  text.remove_prefix(end + 1);
  // The length test comes first so that the character after the key exists when it is read.
  if (line.size() <= key.size() || line.substr(0, key.size()) != key || line[key.size()] != ' ')
    return std::nullopt;
  return line.substr(key.size() + 1);
}

// The line split at single spaces.
std::vector<std::string_view> words(std::string_view line) {
  std::vector<std::string_view> out;
  for (std::size_t start = 0;;) {
    const std::size_t end = line.find(' ', start);
    out.push_back(line.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) return out;
    start = end + 1;
  }
}

std::string encodeEntry(const CodeEntry& entry) {
  switch (entry.kind) {
    case CodeEntryKind::Folder:
      return "folder " + octal(entry.mode) + " " + escaped(entry.path);
    case CodeEntryKind::File:
      return "file " + octal(entry.mode) + " " + std::to_string(entry.size) + " " + entry.digest +
             " " + escaped(entry.path);
    case CodeEntryKind::Link:
      return "link " + escaped(entry.path) + " " + escaped(entry.target);
  }
  return {};
}

std::optional<CodeEntry> parseEntry(std::string_view line) {
  // There is at least one part even for an empty line, so parts[0] is valid. Two spaces in a row
  // give an empty part, which makes the count wrong or fails that part's own check.
  const std::vector<std::string_view> parts = words(line);
  CodeEntry entry;
  std::optional<std::string> path;
  if (parts[0] == "folder" && parts.size() == 3) {
    entry.kind = CodeEntryKind::Folder;
    const auto mode = parseMode(parts[1], 0777);
    if (!mode) return std::nullopt;
    entry.mode = *mode;
    path = unescaped(parts[2]);
  } else if (parts[0] == "file" && parts.size() == 5) {
    const auto mode = parseMode(parts[1], 07777);
    const auto size = parseSize(parts[2]);
    if (!mode || !size || !isDigest(parts[3])) return std::nullopt;
    entry.mode = *mode;
    entry.size = *size;
    entry.digest = parts[3];
    path = unescaped(parts[4]);
  } else if (parts[0] == "link" && parts.size() == 3) {
    entry.kind = CodeEntryKind::Link;
    path = unescaped(parts[1]);
    auto target = unescaped(parts[2]);
    // A link target cannot be empty or hold a zero byte in the file system, so such a text
    // describes no link the walk could find. Unlike the path, the target need not have the form of
    // an entry path.
    if (!target || target->empty() || target->size() > kMaxCodeLinkTargetLength ||
        target->find('\0') != std::string::npos)
      return std::nullopt;
    entry.target = *std::move(target);
  } else {
    return std::nullopt;
  }
  if (!path || !isEntryPath(*path)) return std::nullopt;
  // The bundle's own folder is a folder, and its signature file is never listed.
  if ((*path == "." && entry.kind != CodeEntryKind::Folder) || *path == kCodeSignaturePathInBundle)
    return std::nullopt;
  entry.path = *std::move(path);
  return entry;
}

}  // namespace

std::string CodeDirectory::encode() const {
  std::string text(kHeader);
  text += "\nformat ";
  text += bundle ? "bundle" : "program";
  text += "\nidentifier " + identifier + "\n";
  // A program's directory ends with the digest of its one file; a bundle's names its executable
  // and leaves the digest to that file's entry.
  if (!bundle) return text + "executable-sha256 " + executableDigest + "\n";
  text += "executable " + executable + "\n";
  for (const CodeEntry& entry : entries) text += encodeEntry(entry) + "\n";
  return text;
}

std::optional<CodeDirectory> CodeDirectory::parse(std::string_view text) {
  // The size test keeps the index after it in range when the text is the header alone.
  if (text.substr(0, kHeader.size()) != kHeader || text.size() == kHeader.size() ||
      text[kHeader.size()] != '\n') {
    return std::nullopt;
  }
  text.remove_prefix(kHeader.size() + 1);
  CodeDirectory directory;
  // The fields are read in the order encode writes them, and a missing or misplaced one fails the
  // parse.
  const auto format = field(text, "format");
  if (!format || (*format != "bundle" && *format != "program")) return std::nullopt;
  directory.bundle = *format == "bundle";
  const auto identifier = field(text, "identifier");
  if (!identifier || !isIdentifier(*identifier)) return std::nullopt;
  directory.identifier = *identifier;
  if (!directory.bundle) {
    const auto executableDigest = field(text, "executable-sha256");
    // Nothing may follow a program's digest line, so added text is refused rather than ignored.
    if (!executableDigest || !isDigest(*executableDigest) || !text.empty()) return std::nullopt;
    directory.executableDigest = *executableDigest;
    return directory;
  }
  const auto executable = field(text, "executable");
  if (!executable || !isPlainFileName(*executable)) return std::nullopt;
  directory.executable = *executable;
  std::unordered_set<std::string_view> paths;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    // A last line without its line break is refused, as encode ends every line with one. The count
    // is tested before the entry is parsed, so a long list stops at the bound.
    if (end == std::string_view::npos || directory.entries.size() >= kMaxCodeEntries)
      return std::nullopt;
    auto entry = parseEntry(text.substr(0, end));
    text.remove_prefix(end + 1);
    if (!entry) return std::nullopt;
    directory.entries.push_back(*std::move(entry));
  }
  // Duplicates are looked for only once the list is complete: the set holds views of the path
  // strings, and a growing vector moves its entries, which would leave views of short strings
  // dangling.
  for (const CodeEntry& entry : directory.entries) {
    if (!paths.insert(entry.path).second) return std::nullopt;
  }
  // A bundle's directory must list both its executable and its Info.plist as files, not as folders
  // or links.
  for (const std::string& path :
       {directory.executablePath(), std::string(kInfoPlistPathInBundle)}) {
    const CodeEntry* entry = directory.entryAt(path);
    if (!entry || entry->kind != CodeEntryKind::File) return std::nullopt;
  }
  return directory;
}

// A linear search, enough for the two lookups in parse; checkBundleEntries builds a map because it
// looks up each entry it meets. The pointer is valid only while the entries stay unchanged.
const CodeEntry* CodeDirectory::entryAt(std::string_view path) const {
  for (const CodeEntry& entry : entries) {
    if (entry.path == path) return &entry;
  }
  return nullptr;
}

std::string CodeDirectory::executablePath() const { return "Contents/MacOS/" + executable; }

bool isPlainFileName(std::string_view name) {
  // A slash would turn the name into a path, and a zero byte would end it early in a system call.
  // Refusing both and ".." keeps executablePath inside Contents/MacOS.
  return !name.empty() && name.size() <= 255 && name != "." && name != ".." &&
         name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

std::optional<std::string> sha256OfDescriptor(int fd, Error* error, std::uint64_t maxBytes) {
  // Fetched once: a bundle's check digests each of its files.
  static EVP_MD* const sha256 = EVP_MD_fetch(CryptoLibrary::context(), "SHA256", nullptr);
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                  &EVP_MD_CTX_free);
  if (!sha256 || !context || EVP_DigestInit_ex(context.get(), sha256, nullptr) != 1) {
    if (error) *error = securityError(kSecurityTransformErrorCryptoFailure, "No SHA-256 digest");
    return std::nullopt;
  }
  const std::unique_ptr<unsigned char[]> chunk(new unsigned char[kChunkSize]);
  std::uint64_t offset = 0;
  for (;;) {
    // pread starts at offset 0 whatever the descriptor's position is and leaves that position
    // alone, so the same descriptor can be digested again.
    const ssize_t count = ::pread(fd, chunk.get(), kChunkSize, static_cast<off_t>(offset));
    if (count == 0) break;
    if (count < 0) {
      if (errno == EINTR) continue;
      if (error) *error = fileError(errno, "");
      return std::nullopt;
    }
    // offset never exceeds maxBytes, so the subtraction cannot wrap, while adding count to offset
    // could overflow for a huge limit. With a limit of 100, a file of 100 bytes passes and one of
    // 101 fails with EFBIG before its chunk is digested.
    if (static_cast<std::uint64_t>(count) > maxBytes - offset) {
      if (error) *error = fileError(EFBIG, "");
      return std::nullopt;
    }
    EVP_DigestUpdate(context.get(), chunk.get(), static_cast<std::size_t>(count));
    offset += static_cast<std::uint64_t>(count);
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(context.get(), digest, &length);
  return CryptoLibrary::hex(std::span(digest, length));
}

// Failure gives an empty string, which cannot be mistaken for a digest of 64 digits.
std::string sha256OfBytes(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  std::size_t length = 0;
  if (EVP_Q_digest(CryptoLibrary::context(), "SHA256", nullptr, bytes.data(), bytes.size(), digest,
                   &length) != 1)
    return {};
  return CryptoLibrary::hex(std::span(digest, length));
}

}  // namespace platform
