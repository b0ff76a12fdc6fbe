// Finding the information property list embedded in an executable's bytes:
// the "__info_plist" section of the "__TEXT" segment of a Mach-O file (thin,
// 32 or 64 bit, in the host's byte order; or a universal file's i386, x86_64,
// PowerPC or PowerPC 64 slice, the first that has one), or the ".info_plist"
// section of an ELF file (32 or 64 bit, either byte order). Every offset,
// size and count read from the file is checked against the bytes there are,
// with arithmetic that cannot overflow; anything else answers nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace QNEmbeddedInfoPlist {

// The section's bytes (a view into `executable`); nullopt when there is none.
std::optional<std::span<const std::uint8_t>> find(std::span<const std::uint8_t> executable);

}  // namespace QNEmbeddedInfoPlist
