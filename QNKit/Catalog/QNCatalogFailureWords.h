// The catalog's own words for failures the system words in its terms: a
// disk that is full ("No space left on device") is said with the folder the
// catalog was writing into. Texts are looked up in the string table
// "QNCatalog" of QNKit's bundle, where the catalog's other texts live; an
// error keeps its domain and code (callers compare them) and takes the
// words as its readable text.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "QNKit/QNKitExport.h"
#include "platform/core/Error.h"

// `text` from the string table "QNCatalog"; the text itself when it has none.
QN_KIT_EXPORT std::string QNCatalogLocalizedString(std::string_view text);

// Whether the error says the disk was full (ENOSPC, or EDQUOT: the user's
// share of it), itself or an error beneath it.
QN_KIT_EXPORT bool QNCatalogErrorIsFullDisk(const platform::Error& error);

// "<failure>: the disk holding <folder> is full."; `failure` is in the
// table already.
QN_KIT_EXPORT std::string QNCatalogFullDiskText(const std::string& failure,
                                                const std::filesystem::path& folder);

// The error with `text` as its readable text; domain, code and the rest of
// its user info stay.
QN_KIT_EXPORT platform::Error QNCatalogErrorSaying(const platform::Error& error,
                                                   const std::string& text);
