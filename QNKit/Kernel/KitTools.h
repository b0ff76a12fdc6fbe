// Small exported tools for debugging and text: memory dumps, padded integers,
// encoded string lengths, file-size text and a byte hash.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "QNKit/QNKitExport.h"
#include "platform/core/StringEncoding.h"
#include "platform/core/Value.h"

// Dumps the data's bytes with KitToolsDumpMemory; a null data does nothing.
QN_KIT_EXPORT void KitToolsDumpNSData(const platform::Data* data);
// Writes a hex and character dump, 32 bytes a line, to standard output.
QN_KIT_EXPORT void KitToolsDumpMemory(const std::uint8_t* bytes, std::size_t count);
// The same dump as text, each line led by its offset ("0032: ").
QN_KIT_EXPORT std::string KitToolsDumpMemoryToNSString(const std::uint8_t* bytes,
                                                       std::size_t count);
// The value in decimal, padded with leading zeros to at least length characters.
QN_KIT_EXPORT std::string KitToolsIntegerToNSStringOfLength(std::int32_t value,
                                                            std::int32_t length);
// The byte length of the text's external representation in the encoding, a
// blank standing in for every character the encoding cannot hold; 0 when no
// representation can be made.
QN_KIT_EXPORT std::uint32_t KitToolsGetNSStringLengthInEncoding(const std::string& text,
                                                                platform::StringEncoding encoding);
// The index of the first zero byte among the first maximum bytes, or maximum.
QN_KIT_EXPORT std::uint32_t KitToolsStopAtZero(const std::uint8_t* bytes, std::uint32_t maximum);
// "N bytes" up to 1023, "N KByte" up to 0xFFFFF, else "N.NN MB" (1024-based).
QN_KIT_EXPORT std::string KitToolsFilesizeToNSString(std::uint64_t size);
// The ELF (PJW) hash of the bytes; 0 for null bytes or a length of 0 or less.
QN_KIT_EXPORT std::uint32_t KitToolsHashData(const std::uint8_t* bytes, std::int32_t length);
