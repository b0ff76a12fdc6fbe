// ASCII case folding, for the identifiers, keywords and names the system
// compares without regard to case (bundle identifiers, host names, script
// words). Other bytes, UTF-8 sequences included, stay as they are.
#pragma once

#include <string>
#include <string_view>

namespace platform {

inline std::string asciiLowercase(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace platform
