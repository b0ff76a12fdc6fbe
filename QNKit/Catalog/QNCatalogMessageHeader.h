// The frame of the catalog helper's pipe: 24 bytes in front of every payload,
// three unsigned 64-bit words in the host's byte order (both ends are on the
// same machine): the type (0 message, 1 reply; only the low 32 bits count),
// the message identifier (a per-sender counter from 1; a reply repeats the
// identifier it answers) and the payload length. The payload is a keyed
// archive of one object.
//
// The length comes from the other process: it is checked against
// kQNCatalogMessageMaxPayloadLength before anything is added to it, and a
// frame announcing more is malformed (the stream ends).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>

struct QNCatalogMessageHeader {
  std::uint64_t type = 0;
  std::uint64_t messageID = 0;
  std::uint64_t length = 0;
};
static_assert(sizeof(QNCatalogMessageHeader) == 24);

enum QNCatalogMessageType : std::uint32_t {
  kQNCatalogMessageTypeMessage = 0,
  kQNCatalogMessageTypeReply = 1,
};

inline constexpr std::size_t kQNCatalogMessageHeaderSize = sizeof(QNCatalogMessageHeader);
// Scripts are lists of short step records; 16 MiB is far above any of them.
inline constexpr std::uint64_t kQNCatalogMessageMaxPayloadLength = 16u << 20;

// The header at the front of `bytes`; nothing while fewer than 24 bytes.
inline std::optional<QNCatalogMessageHeader> readMessageHeader(
    std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kQNCatalogMessageHeaderSize) return std::nullopt;
  QNCatalogMessageHeader header;
  std::memcpy(&header, bytes.data(), kQNCatalogMessageHeaderSize);
  return header;
}
