#include "platform/security/CodeDirectory.h"

#include <unistd.h>

#include <cerrno>
#include <memory>
#include <vector>

#include <openssl/evp.h>

#include "platform/security/CryptoLibrary.h"
#include "platform/security/SecurityError.h"

namespace platform {

namespace {

constexpr std::string_view kHeader = "tarnwell-code-directory 1";
constexpr std::size_t kMaxIdentifierLength = 255;
constexpr std::size_t kChunkSize = 256 * 1024;

bool isDigest(std::string_view text) {
  if (text.size() != 64) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

bool isIdentifier(std::string_view text) {
  if (text.empty() || text.size() > kMaxIdentifierLength) return false;
  for (char c : text) {
    if (c <= ' ' || c > '~') return false;
  }
  return true;
}

// Takes the next line "<key> <value>" off the text.
std::optional<std::string_view> field(std::string_view& text, std::string_view key) {
  const std::size_t end = text.find('\n');
  if (end == std::string_view::npos) return std::nullopt;
  const std::string_view line = text.substr(0, end);
  text.remove_prefix(end + 1);
  if (line.size() <= key.size() || line.substr(0, key.size()) != key || line[key.size()] != ' ')
    return std::nullopt;
  return line.substr(key.size() + 1);
}

}  // namespace

std::string CodeDirectory::encode() const {
  std::string text(kHeader);
  text += "\nformat ";
  text += bundle ? "bundle" : "program";
  text += "\nidentifier " + identifier + "\n";
  if (bundle) text += "executable " + executable + "\n";
  text += "executable-sha256 " + executableDigest + "\n";
  if (bundle) text += "info-plist-sha256 " + infoPlistDigest + "\n";
  return text;
}

std::optional<CodeDirectory> CodeDirectory::parse(std::string_view text) {
  if (text.substr(0, kHeader.size()) != kHeader || text.size() == kHeader.size() ||
      text[kHeader.size()] != '\n') {
    return std::nullopt;
  }
  text.remove_prefix(kHeader.size() + 1);
  CodeDirectory directory;
  const auto format = field(text, "format");
  if (!format || (*format != "bundle" && *format != "program")) return std::nullopt;
  directory.bundle = *format == "bundle";
  const auto identifier = field(text, "identifier");
  if (!identifier || !isIdentifier(*identifier)) return std::nullopt;
  directory.identifier = *identifier;
  if (directory.bundle) {
    const auto executable = field(text, "executable");
    if (!executable || !isPlainFileName(*executable)) return std::nullopt;
    directory.executable = *executable;
  }
  const auto executableDigest = field(text, "executable-sha256");
  if (!executableDigest || !isDigest(*executableDigest)) return std::nullopt;
  directory.executableDigest = *executableDigest;
  if (directory.bundle) {
    const auto infoPlistDigest = field(text, "info-plist-sha256");
    if (!infoPlistDigest || !isDigest(*infoPlistDigest)) return std::nullopt;
    directory.infoPlistDigest = *infoPlistDigest;
  }
  if (!text.empty()) return std::nullopt;
  return directory;
}

bool isPlainFileName(std::string_view name) {
  return !name.empty() && name.size() <= 255 && name != "." && name != ".." &&
         name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

std::optional<std::string> sha256OfDescriptor(int fd, Error* error) {
  std::unique_ptr<EVP_MD, decltype(&EVP_MD_free)> sha256(
      EVP_MD_fetch(CryptoLibrary::context(), "SHA256", nullptr), &EVP_MD_free);
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                  &EVP_MD_CTX_free);
  if (!sha256 || !context || EVP_DigestInit_ex(context.get(), sha256.get(), nullptr) != 1) {
    if (error) *error = securityError(kSecurityTransformErrorCryptoFailure, "No SHA-256 digest");
    return std::nullopt;
  }
  std::vector<unsigned char> chunk(kChunkSize);
  off_t offset = 0;
  for (;;) {
    const ssize_t count = ::pread(fd, chunk.data(), chunk.size(), offset);
    if (count == 0) break;
    if (count < 0) {
      if (errno == EINTR) continue;
      if (error) *error = fileError(errno, "");
      return std::nullopt;
    }
    EVP_DigestUpdate(context.get(), chunk.data(), static_cast<std::size_t>(count));
    offset += count;
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(context.get(), digest, &length);
  return CryptoLibrary::hex(std::span(digest, length));
}

std::string sha256OfBytes(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  std::size_t length = 0;
  if (EVP_Q_digest(CryptoLibrary::context(), "SHA256", nullptr, bytes.data(), bytes.size(), digest,
                   &length) != 1)
    return {};
  return CryptoLibrary::hex(std::span(digest, length));
}

}  // namespace platform
