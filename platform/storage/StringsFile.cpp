/*
 * Turns the bytes of a string table into a key-to-value map in two stages. decodeText first
 * removes a byte-order mark and converts UTF-16, then Parser makes one pass over the text, its
 * methods moving the shared position pos_ forward. skipSpace has to run before token or consume,
 * since neither skips white space itself. The first fault ends the parse without a table, and pos_
 * at that moment gives the reported line.
 */
#include "platform/storage/StringsFile.h"

#include <cctype>
#include <string_view>

#include "platform/core/Utf16.h"
#include "platform/storage/StorageErrors.h"

namespace platform {
namespace {

// UTF-16 with a byte-order mark becomes UTF-8; unpaired surrogates become U+FFFD.
std::optional<std::string> decodeText(std::span<const std::uint8_t> b) {
  if (b.size() >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) {
    return std::string(b.begin() + 3, b.end());
  }
  bool little = b.size() >= 2 && b[0] == 0xFF && b[1] == 0xFE;
  bool big = b.size() >= 2 && b[0] == 0xFE && b[1] == 0xFF;
  // Without a mark the bytes pass through unchanged, with no check that they are UTF-8.
  if (!little && !big) return std::string(b.begin(), b.end());
  // An odd size would make the loop below read b[i + 1] past the end. With FF FE 41 00 the single
  // unit is 0x41 | (0x00 << 8), the letter A.
  if (b.size() % 2) return std::nullopt;
  std::u16string units;
  units.reserve(b.size() / 2);
  for (std::size_t i = 2; i < b.size(); i += 2)
    units.push_back(little ? char16_t(b[i] | (b[i + 1] << 8)) : char16_t((b[i] << 8) | b[i + 1]));
  return fromUtf16(units);
}

class Parser {
 public:
  explicit Parser(std::string_view text) : s_(text) {}

  std::optional<StringTable> parse(Error* error) {
    StringTable table;
    for (;;) {
      if (!skipSpace()) return fail(error, "unterminated comment");
      // The text may end only here, between entries, so empty input or comments alone give an
      // empty table.
      if (pos_ == s_.size()) return table;
      std::string key, value;
      if (!token(&key)) return fail(error, "expected a key");
      if (!skipSpace() || !consume('=')) return fail(error, "expected '='");
      if (!skipSpace() || !token(&value)) return fail(error, "expected a value");
      if (!skipSpace() || !consume(';')) return fail(error, "expected ';'");
      table[std::move(key)] = std::move(value);
    }
  }

 private:
  std::optional<StringTable> fail(Error* error, const char* what) {
    // Lines count from 1. An unclosed block comment leaves pos_ at its opening, so that line is
    // named; an unclosed string has moved pos_ to the end of the text.
    std::size_t line = 1;
    for (std::size_t i = 0; i < pos_ && i < s_.size(); ++i) line += s_[i] == '\n';
    setStorageError(
        error, kPropertyListReadCorruptError,
        std::string("String table damaged at line ") + std::to_string(line) + ": " + what);
    return std::nullopt;
  }

  bool consume(char c) {
    if (pos_ < s_.size() && s_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }

  // False on an unterminated block comment.
  bool skipSpace() {
    while (pos_ < s_.size()) {
      char c = s_[pos_];
      if (std::isspace(static_cast<unsigned char>(c))) {
        ++pos_;
      } else if (s_.compare(pos_, 2, "//") == 0) {
        while (pos_ < s_.size() && s_[pos_] != '\n') ++pos_;
      } else if (s_.compare(pos_, 2, "/*") == 0) {
        std::size_t end = s_.find("*/", pos_ + 2);
        if (end == std::string_view::npos) return false;
        pos_ = end + 2;
      } else {
        break;
      }
    }
    return true;
  }

  static bool isBare(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '-' ||
           c == ':' || c == '/' || static_cast<unsigned char>(c) >= 0x80;
  }

  bool token(std::string* out) {
    if (pos_ >= s_.size()) return false;
    if (s_[pos_] != '"') {
      // Slashes count as bare, so a//b is one word and not a word followed by a comment.
      std::size_t start = pos_;
      while (pos_ < s_.size() && isBare(s_[pos_])) ++pos_;
      if (pos_ == start) return false;
      *out = std::string(s_.substr(start, pos_ - start));
      return true;
    }
    ++pos_;
    // \U escapes are UTF-16 units; a run of them is converted together so
    // surrogate pairs join and unpaired halves become U+FFFD.
    std::u16string escaped;
    // Has to run before anything else is appended, or the text would lose its order. \UD83D\UDE00
    // collects two units and gives one character; with a letter between them each half is
    // converted alone.
    auto flush = [&] {
      *out += fromUtf16(escaped);
      escaped.clear();
    };
    while (pos_ < s_.size()) {
      char c = s_[pos_++];
      if (c == '"') {
        flush();
        return true;
      }
      if (c != '\\') {
        flush();
        out->push_back(c);
        continue;
      }
      if (pos_ >= s_.size()) return false;
      char e = s_[pos_++];
      if (e == 'U' || e == 'u') {
        // Exactly four digits belong to the escape, and later ones are plain text. \U0041 builds
        // 0, 0, 4 and then 4 * 16 + 1 = 65, the letter A.
        if (pos_ + 4 > s_.size()) return false;
        char16_t unit = 0;
        for (int i = 0; i < 4; ++i) {
          char h = s_[pos_++];
          if (!std::isxdigit(static_cast<unsigned char>(h))) return false;
          unit = static_cast<char16_t>(unit * 16 + (std::isdigit(static_cast<unsigned char>(h))
                                                        ? h - '0'
                                                        : (std::tolower(h) - 'a' + 10)));
        }
        escaped.push_back(unit);
        continue;
      }
      flush();
      switch (e) {
        case 'n':
          out->push_back('\n');
          break;
        case 't':
          out->push_back('\t');
          break;
        case 'r':
          out->push_back('\r');
          break;
        case '0':
          out->push_back('\0');
          break;
        default:
          out->push_back(e);
          break;  // \" \\ and any other character as itself
      }
    }
    return false;  // unterminated string
  }

  std::string_view s_;
  std::size_t pos_ = 0;
};

}  // namespace

std::optional<StringTable> parseStringsFile(std::span<const std::uint8_t> bytes, Error* error) {
  auto text = decodeText(bytes);
  if (!text) {
    setStorageError(error, kPropertyListReadCorruptError,
                    "String table damaged: odd UTF-16 length");
    return std::nullopt;
  }
  // Parser only views text, so text has to outlive the parse; the table holds its own strings.
  return Parser(*text).parse(error);
}

}  // namespace platform
