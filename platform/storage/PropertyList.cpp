#include "platform/storage/PropertyList.h"

#include <unistd.h>

#include <atomic>
#include <fstream>
#include <string>
#include <system_error>

#include "platform/storage/PropertyListCodec.h"
#include "platform/storage/StorageErrors.h"

namespace platform {
namespace {

Value pathInfo(const std::filesystem::path& path, const std::string& description) {
  return Value::dictionary({{Value(kLocalizedDescriptionKey), Value(description)},
                            {Value(kFilePathErrorKey), Value(path.string())}});
}

void fileError(Error* error, std::int64_t code, const std::filesystem::path& path,
               const std::string& what) {
  if (error) *error = Error(std::string(kCocoaErrorDomain), code, pathInfo(path, what));
}

}  // namespace

bool PropertyList::isPropertyList(const Value& value) {
  std::string what;
  return plistcodec::checkWritable(value, {}, &what);
}

std::optional<Value> PropertyList::read(std::span<const std::uint8_t> bytes, Error* error,
                                        PropertyListFormat* format) {
  return plistcodec::read(bytes, {}, format, error);
}

std::optional<Data> PropertyList::write(const Value& value, PropertyListFormat format,
                                        Error* error) {
  return plistcodec::write(value, format, {}, error);
}

std::optional<Value> PropertyList::readFile(const std::filesystem::path& path, Error* error,
                                            PropertyListFormat* format) {
  auto bytes = readFileBytes(path, error);
  if (!bytes) return std::nullopt;
  Error parseError;
  auto value = read(*bytes, &parseError, format);
  if (!value && error) {
    *error = Error(parseError.domain(), parseError.code(),
                   pathInfo(path, parseError.localizedDescription() + " (" + path.string() + ")"));
  }
  return value;
}

bool PropertyList::writeFile(const Value& value, const std::filesystem::path& path,
                             PropertyListFormat format, Error* error) {
  auto bytes = write(value, format, error);
  if (!bytes) return false;
  return writeFileBytesAtomically(path, *bytes, error);
}

std::optional<Data> readFileBytes(const std::filesystem::path& path, Error* error,
                                  std::uintmax_t maxBytes) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) {
    bool missing = !std::filesystem::exists(path, ec);
    fileError(error, missing ? kFileReadNoSuchFileError : kFileReadUnknownError, path,
              missing ? "The file does not exist." : "The path is no file.");
    return std::nullopt;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    fileError(error, kFileReadUnknownError, path, "The file could not be opened.");
    return std::nullopt;
  }
  Data bytes;
  char chunk[64 * 1024];
  while (in) {
    in.read(chunk, sizeof chunk);
    std::streamsize got = in.gcount();
    if (got <= 0) break;
    if (bytes.size() + static_cast<std::uintmax_t>(got) > maxBytes) {
      fileError(error, kFileReadTooLargeError, path, "The file is too large.");
      return std::nullopt;
    }
    bytes.insert(bytes.end(), chunk, chunk + got);
  }
  if (in.bad()) {
    fileError(error, kFileReadUnknownError, path, "The file could not be read.");
    return std::nullopt;
  }
  return bytes;
}

bool writeFileBytesAtomically(const std::filesystem::path& path,
                              std::span<const std::uint8_t> bytes, Error* error) {
  static std::atomic<unsigned> counter{0};
  std::error_code ec;
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
  std::filesystem::path temporary = path;
  temporary += ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    out.flush();
    if (!out) {
      out.close();
      std::filesystem::remove(temporary, ec);
      fileError(error, kFileWriteUnknownError, path, "The file could not be written.");
      return false;
    }
  }
  std::filesystem::rename(temporary, path, ec);
  if (ec) {
    std::filesystem::remove(temporary, ec);
    fileError(error, kFileWriteUnknownError, path, "The file could not be replaced.");
    return false;
  }
  return true;
}

}  // namespace platform
