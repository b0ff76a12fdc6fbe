// The platform's virtual key codes (its numbering of ANSI key positions) that
// both the host's event handling and the toolkit's views name. They live at
// the host level so that the toolkit and the host agree on one value each.
#pragma once

#include <cstdint>

namespace platform {

inline constexpr std::uint16_t kKeyCodeReturn = 36;
inline constexpr std::uint16_t kKeyCodeTab = 48;
inline constexpr std::uint16_t kKeyCodeDelete = 51;
inline constexpr std::uint16_t kKeyCodeEscape = 53;
inline constexpr std::uint16_t kKeyCodeLeftArrow = 123;
inline constexpr std::uint16_t kKeyCodeRightArrow = 124;

}  // namespace platform
