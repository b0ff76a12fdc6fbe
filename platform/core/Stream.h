// Byte streams: the platform's input and output stream objects, reduced to
// what their users need (memory-backed streams; others subclass).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/core/Object.h"
#include "platform/core/Value.h"

namespace platform {

class OutputStream : public Object {
 public:
  // Bytes written (possibly fewer than asked), or -1 on error.
  virtual std::int64_t write(const std::uint8_t* bytes, std::size_t count) = 0;

  // A stream that collects everything written to it, up to an optional capacity.
  static std::shared_ptr<OutputStream> toMemory(std::size_t capacity = SIZE_MAX);
  // The bytes a memory stream has collected (empty for other streams).
  virtual Data contents() const { return {}; }
};

class InputStream : public Object {
 public:
  // Bytes read into the buffer; 0 at the end; -1 on error.
  virtual std::int64_t read(std::uint8_t* buffer, std::size_t capacity) = 0;

  static std::shared_ptr<InputStream> withData(Data data);
};

}  // namespace platform
