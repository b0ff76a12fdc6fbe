// ASCII case folding, for the identifiers, keywords and names the system
// compares without regard to case (bundle identifiers, host names, script
// words). Other bytes, UTF-8 sequences included, stay as they are.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

inline char asciiLowercase(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

inline std::string asciiLowercase(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = asciiLowercase(c);
  return out;
}

// Compares without making folded copies.
inline bool asciiEqualIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (asciiLowercase(a[i]) != asciiLowercase(b[i])) return false;
  return true;
}

}  // namespace platform
