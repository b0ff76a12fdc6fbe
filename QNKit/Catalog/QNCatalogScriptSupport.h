// Internal to the catalog script's sources: step records, the script's own
// error records and the conversions between step values and file paths.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>

#include "QNKit/Catalog/QNCatalogScript.h"
#include "platform/core/Error.h"
#include "platform/core/URL.h"
#include "platform/core/Value.h"
#include "platform/storage/DirectoryDescriptors.h"

namespace qncatalogscript {

// {"operation": code, key: value, …}, leaving out nil values.
QNCatalogScriptStep step(std::int64_t operation,
                         std::initializer_list<std::pair<const char*, platform::Value>> entries);
// A step value for a URL: its absolute text, or nil.
platform::Value urlValue(const std::optional<platform::URL>& url);
// A step's URL read back from its text; nothing when absent or no URL.
std::optional<platform::URL> urlFromStep(const platform::Value& step, const char* key);
// The path of a file URL; nothing for another URL or none.
std::optional<std::filesystem::path> filePath(const std::optional<platform::URL>& url);

// An error of the script's domain with the text as its description.
platform::Error scriptError(std::int64_t code, const std::string& description);
// The POSIX error for a missing or unusable file URL.
platform::Error missingURLError();
// A copy that ran past a copy limit (EFBIG) says so, naming `from` (the item
// as the privileged tool's caller wrote it); other errors stay as they are.
platform::Error copyLimitError(const platform::Error& error, const std::filesystem::path& from,
                               std::uint64_t limit);

// Operations 12 and 13 (11 with its saved owner) on the item at `path`: its
// owner and group when `owner` is given, else its mode; everything below it
// too when `recursive`. With `expected`, only that very item
// (FileManager::changeOwner). The script's error for what failed.
QNCatalogScriptError changeItem(const std::filesystem::path& path, bool recursive,
                                std::optional<std::pair<uid_t, gid_t>> owner, std::uint16_t mode,
                                const platform::FileIdentity* expected);

}  // namespace qncatalogscript
