// URLs and text encodings from outside (catalog entries, update feeds): a
// text is a URL or refused, escapes decode or are refused, bytes decode in
// each encoding or are refused, and decoded text encodes back.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "fuzz/FuzzCheck.h"
#include "platform/core/CharacterSet.h"
#include "platform/core/StringEncoding.h"
#include "platform/core/URL.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using platform::StringEncoding;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto url = platform::URL::fromString(text)) {
    (void)url->path();
    FUZZ_CHECK(platform::URL::fromString(url->absoluteString()));
  }
  for (StringEncoding encoding :
       {StringEncoding::UTF8, StringEncoding::ISOLatin1, StringEncoding::MacOSRoman,
        StringEncoding::ShiftJIS, StringEncoding::Unicode, StringEncoding::UTF16BigEndian,
        StringEncoding::WindowsCP1252}) {
    if (auto unescaped = platform::URL::removingPercentEscapes(text, encoding)) {
      (void)platform::URL::addingPercentEscapes(*unescaped, platform::CharacterSet::urlAllowed());
    }
    if (auto decoded = platform::decodeString(std::span(data, size), encoding)) {
      FUZZ_CHECK(platform::encodeString(*decoded, StringEncoding::UTF8));
    }
  }
  return 0;
}
