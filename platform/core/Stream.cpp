/*
 * Implements the two memory-backed streams behind toMemory() and withData(): one appends to a
 * buffer up to a capacity, the other hands out its data from a moving offset.
 */
#include "platform/core/Stream.h"

#include <algorithm>
#include <cstring>

namespace platform {
namespace {

class MemoryOutputStream final : public OutputStream {
 public:
  explicit MemoryOutputStream(std::size_t capacity) : capacity_(capacity) {}

  std::int64_t write(const std::uint8_t* bytes, std::size_t count) override {
    // The min keeps the unsigned subtraction from wrapping. With capacity 10 and 8 bytes held, a
    // write of 5 takes 2 and the next answers -1; a write of 0 bytes answers 0 even when full.
    const std::size_t room = capacity_ - std::min(capacity_, data_.size());
    const std::size_t taken = std::min(room, count);
    if (count > 0 && taken == 0) return -1;
    data_.insert(data_.end(), bytes, bytes + taken);
    return static_cast<std::int64_t>(taken);
  }
  Data contents() const override { return data_; }

 private:
  std::size_t capacity_;
  Data data_;
};

class DataInputStream final : public InputStream {
 public:
  explicit DataInputStream(Data data) : data_(std::move(data)) {}

  std::int64_t read(std::uint8_t* buffer, std::size_t capacity) override {
    // offset_ never passes data_.size(), so this cannot wrap; at the end it gives 0.
    const std::size_t count = std::min(capacity, data_.size() - offset_);
    if (count > 0) std::memcpy(buffer, data_.data() + offset_, count);
    offset_ += count;
    return static_cast<std::int64_t>(count);
  }

 private:
  Data data_;
  std::size_t offset_ = 0;
};

}  // namespace

std::shared_ptr<OutputStream> OutputStream::toMemory(std::size_t capacity) {
  return std::make_shared<MemoryOutputStream>(capacity);
}

std::shared_ptr<InputStream> InputStream::withData(Data data) {
  return std::make_shared<DataInputStream>(std::move(data));
}

}  // namespace platform
