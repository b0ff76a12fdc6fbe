/*
 * Converts text between UTF-8 and other encodings by way of UTF-16 and an ICU converter opened for
 * each call. Encoding and decoding both look up the converter's name, open it, choose what happens
 * to unconvertible input, and convert in one step into a buffer sized for the worst case.
 * externalRepresentation() builds on encodeString() and puts a byte-order mark in front where the
 * encoding calls for one. Failures come back as nullopt.
 */
#include "platform/core/StringEncoding.h"

#include "platform/core/IcuText.h"

#include <unicode/ucnv.h>
#include <unicode/unistr.h>

#include <memory>

namespace platform {
namespace {

// The names are those ICU knows its converters by. A number outside the enum, cast to it by a
// caller, matches no case and gives null, which the callers turn into a failed conversion.
const char* converterName(StringEncoding encoding) {
  switch (encoding) {
    case StringEncoding::ASCII:
      return "US-ASCII";
    case StringEncoding::JapaneseEUC:
      return "EUC-JP";
    case StringEncoding::UTF8:
      return "UTF-8";
    case StringEncoding::ISOLatin1:
      return "ISO-8859-1";
    case StringEncoding::ShiftJIS:
      return "Shift_JIS";
    case StringEncoding::ISOLatin2:
      return "ISO-8859-2";
    case StringEncoding::Unicode:
      return "UTF-16";
    case StringEncoding::WindowsCP1251:
      return "windows-1251";
    case StringEncoding::WindowsCP1252:
      return "windows-1252";
    case StringEncoding::WindowsCP1253:
      return "windows-1253";
    case StringEncoding::WindowsCP1254:
      return "windows-1254";
    case StringEncoding::WindowsCP1250:
      return "windows-1250";
    case StringEncoding::MacOSRoman:
      return "macintosh";
    case StringEncoding::UTF16BigEndian:
      return "UTF-16BE";
    case StringEncoding::UTF16LittleEndian:
      return "UTF-16LE";
    case StringEncoding::UTF32:
      return "UTF-32";
    case StringEncoding::UTF32BigEndian:
      return "UTF-32BE";
    case StringEncoding::UTF32LittleEndian:
      return "UTF-32LE";
  }
  return nullptr;
}

// Lets a unique_ptr close the converter on every return path.
struct ConverterCloser {
  void operator()(UConverter* converter) const { ucnv_close(converter); }
};
using ConverterPtr = std::unique_ptr<UConverter, ConverterCloser>;

ConverterPtr openConverter(const char* name) {
  UErrorCode status = U_ZERO_ERROR;
  ConverterPtr converter(ucnv_open(name, &status));
  // Only errors count: U_FAILURE is false for ICU's warnings, so a converter opened with a warning
  // is still used.
  if (U_FAILURE(status)) return nullptr;
  return converter;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> encodeString(std::string_view utf8,
                                                      StringEncoding encoding,
                                                      std::optional<char> lossByte) {
  const char* name = converterName(encoding);
  if (!name) return std::nullopt;
  // The byte-order-free forms are written as their big-endian kin here;
  // externalRepresentation() adds the mark and the host order.
  if (encoding == StringEncoding::Unicode) name = "UTF-16BE";
  // ICU's plain "UTF-16" and "UTF-32" converters write a mark of their own, which the fixed-order
  // names avoid: "A" in Unicode becomes 00 41.
  if (encoding == StringEncoding::UTF32) name = "UTF-32BE";
  ConverterPtr converter = openConverter(name);
  if (!converter) return std::nullopt;

  UErrorCode status = U_ZERO_ERROR;
  if (lossByte) {
    // The Unicode forms hold every character and take no one-byte substitute.
    UErrorCode substStatus = U_ZERO_ERROR;
    // The result goes to a status of its own because ICU functions do nothing when given a status
    // that already holds an error; a refused substitute must not stop the conversion.
    ucnv_setSubstChars(converter.get(), &*lossByte, 1, &substStatus);
    ucnv_setFromUCallBack(converter.get(), UCNV_FROM_U_CALLBACK_SUBSTITUTE, nullptr, nullptr,
                          nullptr, &status);
  } else {
    // ICU substitutes by default, so stopping has to be asked for. "é" in ASCII then fails, while
    // with the loss byte '?' it becomes 3F.
    ucnv_setFromUCallBack(converter.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr,
                          &status);
  }
  if (U_FAILURE(status)) return std::nullopt;

  const icu::UnicodeString text = icutext::fromUtf8(utf8);
  // The macro allows for ten characters more than the text has, times the largest character size:
  // three letters in ASCII give (3 + 10) * 1 = 13. The byte added below leaves room for a
  // terminator, and the resize after the conversion cuts the buffer to what was written.
  const int32_t capacity =
      UCNV_GET_MAX_BYTES_FOR_STRING(text.length(), ucnv_getMaxCharSize(converter.get()));
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(capacity) + 1);
  const int32_t written =
      ucnv_fromUChars(converter.get(), reinterpret_cast<char*>(bytes.data()),
                      static_cast<int32_t>(bytes.size()), text.getBuffer(), text.length(), &status);
  if (U_FAILURE(status)) return std::nullopt;
  bytes.resize(static_cast<std::size_t>(written));
  return bytes;
}

std::optional<std::vector<std::uint8_t>> externalRepresentation(std::string_view utf8,
                                                                StringEncoding encoding,
                                                                std::optional<char> lossByte) {
  if (encoding == StringEncoding::Unicode) {
    auto bytes = encodeString(utf8, StringEncoding::UTF16LittleEndian, lossByte);
    // "A" comes out as FF FE 41 00. Naming the little-endian form in the call above keeps
    // encodeString from choosing big-endian.
    if (bytes) bytes->insert(bytes->begin(), {0xFF, 0xFE});
    return bytes;
  }
  if (encoding == StringEncoding::UTF32) {
    auto bytes = encodeString(utf8, StringEncoding::UTF32LittleEndian, lossByte);
    // "A" comes out as FF FE 00 00 41 00 00 00.
    if (bytes) bytes->insert(bytes->begin(), {0xFF, 0xFE, 0x00, 0x00});
    return bytes;
  }
  return encodeString(utf8, encoding, lossByte);
}

std::optional<std::string> decodeString(std::span<const std::uint8_t> bytes,
                                        StringEncoding encoding) {
  // The plain "UTF-16" and "UTF-32" names stay as they are here: ICU then reads the byte order
  // from a leading mark and takes big-endian without one, so it reads the output of both functions
  // above.
  const char* name = converterName(encoding);
  if (!name) return std::nullopt;
  ConverterPtr converter = openConverter(name);
  if (!converter) return std::nullopt;

  UErrorCode status = U_ZERO_ERROR;
  // Without this ICU would put U+FFFD in place of invalid bytes and report success.
  ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  if (U_FAILURE(status)) return std::nullopt;

  // Every input byte gives at most two UTF-16 units (plus a byte-order mark).
  std::u16string units(bytes.size() * 2 + 2, u'\0');
  const int32_t length = ucnv_toUChars(
      converter.get(), reinterpret_cast<UChar*>(units.data()), static_cast<int32_t>(units.size()),
      reinterpret_cast<const char*>(bytes.data()), static_cast<int32_t>(bytes.size()), &status);
  if (U_FAILURE(status)) return std::nullopt;
  return icutext::toUtf8(icu::UnicodeString(reinterpret_cast<const UChar*>(units.data()), length));
}

}  // namespace platform
