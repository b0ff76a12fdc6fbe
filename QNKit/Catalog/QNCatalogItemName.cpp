#include "QNKit/Catalog/QNCatalogItemName.h"

#include <errno.h>
#include <limits.h>

#include <cstdio>
#include <utility>

#include "platform/core/Value.h"

namespace {

// How much of a refused name its error shows: enough to recognise it.
constexpr std::size_t kShownBytes = 64;

// The start of `name` with bytes below space written "\xNN", so a NUL or a
// line break shows in a log.
std::string shown(std::string_view name) {
  std::string out;
  for (const char c : name.substr(0, kShownBytes)) {
    if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f) {
      out += c;
      continue;
    }
    char escaped[5];
    std::snprintf(escaped, sizeof escaped, "\\x%02x", static_cast<unsigned char>(c));
    out += escaped;
  }
  if (name.size() > kShownBytes) out += "…";
  return out;
}

// Why `name` is not one path component; nothing when it is.
std::optional<std::pair<int, std::string>> refusal(std::string_view name) {
  if (name.empty()) return std::pair{EINVAL, std::string("it is empty")};
  if (name == "." || name == "..") return std::pair{EINVAL, std::string("it names a folder")};
  if (name.find('/') != std::string_view::npos)
    return std::pair{EINVAL, std::string("it holds \"/\"")};
  if (name.find('\0') != std::string_view::npos) {
    return std::pair{EINVAL, std::string("it holds a NUL byte")};
  }
  if (name.size() > NAME_MAX) {
    return std::pair{ENAMETOOLONG, "it is longer than " + std::to_string(NAME_MAX) + " bytes"};
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> QNCatalogItemName::build(std::initializer_list<std::string_view> parts,
                                                    platform::Error* error) {
  std::string name;
  for (std::string_view part : parts) name += part;
  const auto why = refusal(name);
  if (!why) return name;
  if (error) {
    *error = platform::Error(
        std::string(platform::kPOSIXErrorDomain), why->first,
        platform::Value::dictionary({{platform::Value(platform::kLocalizedDescriptionKey),
                                      platform::Value("The name \"" + shown(name) +
                                                      "\" made from the item's data is not "
                                                      "one name: " +
                                                      why->second)}}));
  }
  return std::nullopt;
}
