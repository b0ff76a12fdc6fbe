// The application's texts: the main bundle's default string table, keyed by
// the English text.
#pragma once

#include <string>
#include <string_view>

// The translation of `key`, or the key itself when the table has none.
std::string TarnwellLocalizedString(std::string_view key);
