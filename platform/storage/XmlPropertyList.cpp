// The XML property-list format. libxml2 parses (encodings from the byte-order
// mark or the declaration, character references, well-formedness); its SAX
// interface hands us elements and text, which become values on an explicit
// stack, so nesting costs no native stack. Entity declarations are refused,
// and no external DTD or network resource is ever loaded.
//
// Every value element is read as the format defines it, or refused with the
// element and its line named: integers are decimal (or 0x hexadecimal) with
// an optional sign, within the signed and unsigned 64-bit ranges; dates are
// "YYYY-MM-DDTHH:MM:SSZ" with an optional fraction of a second; data is
// base64; a <key> stands only directly inside a <dict>, each followed by its
// value.
//
// Dates keep their fraction exactly: the writer puts out the shortest decimal
// that reads back as the same double, the reader rounds the exact decimal
// value once.

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <unicode/utf8.h>

#include <array>
#include <charconv>
#include <climits>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/storage/PropertyListCodec.h"

namespace platform::plistcodec {
namespace {

// Leap seconds are not counted, which fits dateValue refusing a second of 60.
constexpr std::int64_t kSecondsPerDay = 86400;
// Days from 1970-01-01 to the reference date 2001-01-01.
constexpr std::int64_t kReferenceDateDays = 11323;
// dictionaryValue recognises an archive reference by this key. XmlWriter::write spells the same
// key out in its last case, so the two must stay equal.
constexpr std::string_view kUidKey = "CF$UID";

bool isXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The answer is a view into the same text, not a copy, and lives no longer than that text does.
std::string_view trimmed(std::string_view s) {
  while (!s.empty() && isXmlSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && isXmlSpace(s.back())) s.remove_suffix(1);
  return s;
}

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  // Years are counted from March here, which puts the leap day at the very end of a year. January
  // and February belong to the year before.
  y -= m <= 2;
  // Rounds down for negative years too: year -1 belongs to era -1, where plain division would say
  // 0.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  // The month term gives the days before a month, counted from March: 0 for March, 31 for April,
  // 61 for May.
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // An era of 400 years has 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01.
  // For 2001-01-01 the era is 5, yoe 0 and doy 306, so the answer is 730485 + 306 - 719468 =
  // 11323, which is kReferenceDateDays.
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// Month and day count from 1. The year may be zero or negative, year 0 being the one before year
// 1.
struct CivilDate {
  std::int64_t year;
  unsigned month, day;
};

// Undoes daysFromCivil step by step: 11323 becomes 730791, which is era 5 and day 306 of it, and
// that comes out as month 1, day 1 of 2001.
CivilDate civilFromDays(std::int64_t z) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  // Leap days are taken out before dividing, so that the last day of a cycle stays in its year:
  // day 146096 gives (146096 - 100 + 4 - 1) / 365 = 399, not 400.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  return {static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2), m, d};
}

// The month must lie in 1 to 12, since it indexes the table. 2000 is a leap year, 1900 is not.
unsigned daysInMonth(std::int64_t year, unsigned month) {
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
  return month == 2 && leap ? 29 : kDays[month - 1];
}

// 1 - 0.<digits>, as digits (the input has no trailing zeros and is not all
// zeros, so neither has the answer).
std::string complementFraction(std::string_view digits) {
  std::string out(digits);
  std::size_t i = out.size();
  while (i > 0 && out[i - 1] == '0') --i;
  if (i == 0) return out;
  // The last digit that is not zero is taken from 10 and those before it from 9, so nothing has to
  // be borrowed: "25" becomes "75", and "125" becomes "875".
  out[i - 1] = static_cast<char>('0' + (10 - (out[i - 1] - '0')));
  for (std::size_t j = 0; j + 1 < i; ++j) out[j] = static_cast<char>('0' + (9 - (out[j] - '0')));
  return out;
}

// The time `seconds` + 0.<fraction>, rounded once from the exact decimal.
double timeFromParts(std::int64_t seconds, std::string_view fraction) {
  if (fraction.empty()) return static_cast<double>(seconds);
  std::string text;
  if (seconds >= 0) {
    text = std::to_string(seconds) + "." + std::string(fraction);
  } else {
    // `seconds` is rounded down, so the fraction counts upwards from it: -3 and "25" mean -2.75,
    // written as magnitude 3 less one and the complement "75". The magnitude is formed unsigned
    // because the least 64-bit integer has no positive counterpart.
    std::uint64_t magnitude = 0 - static_cast<std::uint64_t>(seconds);
    text = "-" + std::to_string(magnitude - 1) + "." + complementFraction(fraction);
  }
  double t = 0;
  std::from_chars(text.data(), text.data() + text.size(), t);
  return t;
}

constexpr std::string_view kBase64Alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Each byte's value as a base64 digit; 64: no digit. A table rather than a
// search of the alphabet: a signed catalog list carries ~200 KB of base64.
constexpr std::array<std::uint8_t, 256> kBase64Values = [] {
  std::array<std::uint8_t, 256> values{};
  values.fill(64);
  for (std::size_t i = 0; i < kBase64Alphabet.size(); ++i)
    values[static_cast<unsigned char>(kBase64Alphabet[i])] = static_cast<std::uint8_t>(i);
  return values;
}();

std::optional<Data> decodeBase64(std::string_view text) {
  // Whitespace goes first, because base64 in a property list is usually broken into indented
  // lines; the length is checked on what remains. Empty text gives empty data, not a failure.
  std::string compact;
  compact.reserve(text.size());
  for (char c : text) {
    if (!isXmlSpace(c)) compact.push_back(c);
  }
  if (compact.size() % 4 != 0) return std::nullopt;
  Data out;
  out.reserve(compact.size() / 4 * 3);
  for (std::size_t i = 0; i < compact.size(); i += 4) {
    std::uint32_t group = 0;
    int padding = 0;
    for (int j = 0; j < 4; ++j) {
      char c = compact[i + j];
      std::uint32_t v = 0;
      if (c == '=') {
        // Padding only closes the last group, and only its last two places.
        if (i + 4 != compact.size() || j < 2) return std::nullopt;
        ++padding;
      } else {
        // Once a '=' was seen, only another '=' may follow in the group: "TQ=A" is refused.
        if (padding) return std::nullopt;
        v = kBase64Values[static_cast<unsigned char>(c)];
        if (v == 64) return std::nullopt;
      }
      // A padding place shifts in zero bits, so the bytes before it keep their position. "TQ=="
      // gives the digits 19 and 16 and two zeros; the top byte is 77, "M", and the padding count
      // of 2 holds back the other two.
      group = (group << 6) | v;
    }
    out.push_back(static_cast<std::uint8_t>(group >> 16));
    if (padding < 2) out.push_back(static_cast<std::uint8_t>(group >> 8));
    if (padding < 1) out.push_back(static_cast<std::uint8_t>(group));
  }
  return out;
}

std::string encodeBase64(const Data& data) {
  std::string out;
  // Every started group of three bytes takes four characters: 4 bytes need (4 + 2) / 3 * 4 = 8.
  out.reserve((data.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < data.size(); i += 3) {
    std::uint32_t group = std::uint32_t{data[i]} << 16;
    if (i + 1 < data.size()) group |= std::uint32_t{data[i + 1]} << 8;
    if (i + 2 < data.size()) group |= data[i + 2];
    out.push_back(kBase64Alphabet[(group >> 18) & 63]);
    out.push_back(kBase64Alphabet[(group >> 12) & 63]);
    // One byte left over makes two digits and "==", two bytes make three digits and "=".
    out.push_back(i + 1 < data.size() ? kBase64Alphabet[(group >> 6) & 63] : '=');
    out.push_back(i + 2 < data.size() ? kBase64Alphabet[group & 63] : '=');
  }
  return out;
}

// What a text shows of itself in an error: the first characters, quoted.
std::string excerptOf(std::string_view text) {
  constexpr std::size_t kShown = 40;
  std::string out = "'";
  if (text.size() <= kShown) {
    out.append(text);
  } else {
    // text[cut] is the first byte left out. While it is a UTF-8 continuation byte the cut moves
    // back, so no character is split in the message.
    std::size_t cut = kShown;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    out.append(text.substr(0, cut)).append("…");
  }
  return out + "'";
}

// Turns one document into one value. libxml2 calls the static handlers; each open element is a
// Frame on stack_ that gathers its text or children, and closing it builds the value and hands it
// to the frame below. The first failure stops the parser and decides the answer. Nothing is reset
// after a run, so an object serves for one document.
class XmlReader {
 public:
  // The options are held by reference and must outlive the reader.
  XmlReader(const Options& options, Error* error) : options_(options), error_(error) {}

  std::optional<Value> run(std::span<const std::uint8_t> bytes) {
    // libxml2 takes the length of a chunk as an int.
    if (bytes.size() > static_cast<std::size_t>(INT_MAX)) {
      setCorrupt(error_, "it is too large");
      return std::nullopt;
    }
    xmlSAXHandler sax;
    // A callback left null is not called, so libxml2's own tree-building handlers stay out of it
    // and comments are passed over.
    std::memset(&sax, 0, sizeof sax);
    // Without this mark libxml2 would ignore the namespace-aware element handlers and the
    // structured error handler set below.
    sax.initialized = XML_SAX2_MAGIC;
    sax.startElementNs = &XmlReader::onStartElement;
    sax.endElementNs = &XmlReader::onEndElement;
    sax.characters = &XmlReader::onCharacters;
    // A CDATA section counts as ordinary text, and so does whitespace that libxml2 would set
    // apart; a <string> thus keeps all its characters.
    sax.cdataBlock = &XmlReader::onCharacters;
    sax.ignorableWhitespace = &XmlReader::onCharacters;
    sax.entityDecl = &XmlReader::onEntityDeclaration;
    sax.reference = &XmlReader::onReference;
    sax.serror = &XmlReader::onError;
    const char* data = reinterpret_cast<const char*>(bytes.data());
    const int size = static_cast<int>(bytes.size());
    const int head = std::min(size, 4);  // enough to detect the encoding
    ctxt_ = xmlCreatePushParserCtxt(&sax, this, data, head, nullptr);
    if (!ctxt_) {
      setCorrupt(error_, "the XML parser could not start");
      return std::nullopt;
    }
    // No network, no external DTD; nesting is limited by our own count, so
    // lift libxml2's lower one.
    xmlCtxtUseOptions(ctxt_, XML_PARSE_NONET | XML_PARSE_HUGE);
    // The first bytes went in when the context was made, and the rest follows as one chunk. The
    // final 1 says that the document ends here, which turns an element left open into an error.
    xmlParseChunk(ctxt_, data + head, size - head, 1);
    // Must be read before the context is freed.
    bool wellFormed = ctxt_->wellFormed != 0;
    // libxml2 may start a document for declarations in a DOCTYPE even when
    // no tree is built; it stays ours to free.
    if (ctxt_->myDoc) xmlFreeDoc(ctxt_->myDoc);
    xmlFreeParserCtxt(ctxt_);
    ctxt_ = nullptr;
    // Asked before well-formedness: fail has already stored the exact reason, and the general
    // message must not take its place.
    if (failed_) return std::nullopt;
    if (!wellFormed) return fail("the XML is not well-formed"), std::nullopt;
    if (!result_) return fail("it holds no value"), std::nullopt;
    return std::move(*result_);
  }

 private:
  enum class Kind { Plist, Array, Dict, Leaf };
  // One open element. Its kind decides which of the fields below are in use; a <key> is a leaf
  // too.
  struct Frame {
    Kind kind = Kind::Leaf;
    std::string element;
    int line = 0;
    std::string text;             // a leaf's content
    Array items;                  // an array's elements
    Dictionary entries;           // a dictionary's entries
    std::optional<Value> key;     // a dictionary's key waiting for its value
    std::optional<Value> single;  // a <plist>'s value
  };

  // The context pointer is the `this` that run gave to xmlCreatePushParserCtxt.
  static XmlReader& self(void* ctx) { return *static_cast<XmlReader*>(ctx); }

  // Only the first reason is kept: failed_ is set before the parser is stopped, and later calls
  // return at once. ctxt_ is null while the context is being made and after run has freed it, so
  // there is then nothing to stop.
  void fail(const std::string& why) {
    if (failed_) return;
    failed_ = true;
    setCorrupt(error_, why);
    if (ctxt_) xmlStopParser(ctxt_);
  }

  int line() const { return ctxt_ && ctxt_->input ? ctxt_->input->line : 0; }

  std::string at(const Frame& frame) const {
    return "<" + frame.element + "> on line " + std::to_string(frame.line);
  }

  static void onStartElement(void* ctx, const xmlChar* localname, const xmlChar* prefix,
                             const xmlChar* uri, int, const xmlChar**, int, int, const xmlChar**) {
    XmlReader& r = self(ctx);
    if (r.failed_) return;
    std::string name(reinterpret_cast<const char*>(localname));
    // The changed name matches no known element, so startElement refuses it as unknown. A default
    // namespace (xmlns without a prefix) is caught as well, through its URI.
    if (prefix || uri) name = "a namespaced element " + name;
    r.startElement(std::move(name));
  }

  // Checks whether the element may stand here before anything is pushed, so endElement can rely on
  // the order of keys, values and parents.
  void startElement(std::string name) {
    std::string where = "<" + name + "> on line " + std::to_string(line());
    Kind kind;
    if (name == "array") {
      kind = Kind::Array;
    } else if (name == "dict") {
      kind = Kind::Dict;
    } else if (name == "plist") {
      if (!stack_.empty() || result_) return fail(where + " is not the document's root");
      kind = Kind::Plist;
    } else if (name == "key" || name == "string" || name == "integer" || name == "real" ||
               name == "true" || name == "false" || name == "date" || name == "data") {
      kind = Kind::Leaf;
    } else {
      return fail("unknown element " + where);
    }
    if (!stack_.empty()) {
      Frame& parent = stack_.back();
      if (parent.kind == Kind::Leaf) return fail(where + " stands inside " + at(parent));
      // A dictionary takes keys and values by turns: parent.key is filled by a closed <key> and
      // emptied by the value after it. A second key in a row and a value without a key are both
      // refused here.
      if (parent.kind == Kind::Dict) {
        if (name == "key" && parent.key)
          return fail("key " + excerptOf(parent.key->asString()) + " in " + at(parent) +
                      " has no value");
        if (name != "key" && !parent.key)
          return fail(where + " in a dictionary has no key before it");
      } else if (name == "key") {
        return fail(where + " stands outside a dictionary");
      } else if (parent.kind == Kind::Plist && parent.single) {
        return fail(where + ": <plist> holds more than one value");
      }
    } else if (result_) {
      return fail(where + " follows the document's value");
    } else if (name == "key") {
      return fail(where + " stands outside a dictionary");
    }
    // The order of the tests matters: the depth is raised only for arrays and dictionaries, and
    // endElement lowers it for the same two. A <plist> adds no level.
    if (kind != Kind::Leaf && kind != Kind::Plist && ++containerDepth_ > kPropertyListMaxDepth) {
      return fail("it is nested deeper than " + std::to_string(kPropertyListMaxDepth) +
                  " levels (the nesting limit)");
    }
    // A <key> counts as well as its value, so a dictionary of ten entries adds 21.
    if (kind != Kind::Plist && ++values_ > kPropertyListMaxNodes) {
      return fail("it holds more than " + std::to_string(kPropertyListMaxNodes) +
                  " values (the value limit)");
    }
    Frame frame;
    frame.kind = kind;
    frame.element = std::move(name);
    frame.line = line();
    stack_.push_back(std::move(frame));
  }

  // One text may arrive in several calls, for example around a character reference. A leaf
  // therefore only gathers it here and is read when it closes; between the elements of a container
  // only whitespace may stand.
  static void onCharacters(void* ctx, const xmlChar* ch, int length) {
    XmlReader& r = self(ctx);
    if (r.failed_ || r.stack_.empty()) return;
    Frame& frame = r.stack_.back();
    std::string_view text(reinterpret_cast<const char*>(ch), static_cast<std::size_t>(length));
    if (frame.kind == Kind::Leaf) {
      frame.text.append(text);
    } else if (!trimmed(text).empty()) {
      r.fail("text " + excerptOf(trimmed(text)) + " stands inside " + r.at(frame));
    }
  }

  static void onEndElement(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) {
    XmlReader& r = self(ctx);
    if (r.failed_ || r.stack_.empty()) return;
    // The frame is taken off the stack first, so that stack_.back() is the parent when endElement
    // runs.
    Frame frame = std::move(r.stack_.back());
    r.stack_.pop_back();
    r.endElement(std::move(frame));
  }

  void endElement(Frame frame) {
    std::optional<Value> value;
    switch (frame.kind) {
      case Kind::Plist:
        // An empty <plist/> is refused rather than read as an empty value.
        if (!frame.single) return fail(at(frame) + " holds no value");
        result_ = std::move(frame.single);
        return;
      case Kind::Array:
        --containerDepth_;
        value = Value(std::move(frame.items));
        break;
      case Kind::Dict:
        --containerDepth_;
        if (frame.key)
          return fail("key " + excerptOf(frame.key->asString()) + " in " + at(frame) +
                      " has no value");
        value = dictionaryValue(std::move(frame.entries));
        break;
      case Kind::Leaf:
        if (frame.element == "key") {
          if (!isWellFormedUtf8(frame.text)) return fail(at(frame) + " is no text");
          // startElement let the <key> in only directly inside a dictionary with no key waiting,
          // so there is a parent and no key is overwritten. The text is kept as it stands,
          // whitespace included.
          stack_.back().key = Value(std::move(frame.text));
          return;
        }
        value = leafValue(frame);
        if (!value) return;
        break;
    }
    // The root need not be a <plist>: a bare <dict> or <string> is accepted as the document's
    // value.
    if (stack_.empty()) {
      result_ = std::move(value);
      return;
    }
    Frame& parent = stack_.back();
    if (parent.kind == Kind::Dict) {
      // The key is present, since startElement refuses a value without one. When a key is
      // repeated, the later value replaces the earlier.
      parent.entries[std::move(*parent.key)] = std::move(*value);
      parent.key.reset();
    } else if (parent.kind == Kind::Array) {
      parent.items.push_back(std::move(*value));
    } else {
      parent.single = std::move(value);
    }
  }

  // A dictionary {"CF$UID": n} is an archive reference where references are asked for.
  Value dictionaryValue(Dictionary entries) {
    if (options_.archiveReferences && entries.size() == 1) {
      const auto& [key, item] = *entries.begin();
      // {"CF$UID": 5} becomes a reference; a negative number, a boolean or a second entry leaves
      // it an ordinary dictionary. The unsigned kind is asked for first because its values lie
      // above the signed range.
      if (key.isString() && key.asString() == kUidKey && item.isInteger() && !item.isBool() &&
          (item.kind() == Value::Kind::Unsigned || item.integerValue() >= 0)) {
        return ArchiveUID::make(item.unsignedIntegerValue());
      }
    }
    return Value(std::move(entries));
  }

  std::optional<Value> leafValue(const Frame& frame) {
    const std::string& e = frame.element;
    if (e == "string") {
      if (!isWellFormedUtf8(frame.text)) return fail(at(frame) + " is no text"), std::nullopt;
      // A string is not trimmed: leading and trailing whitespace belongs to it.
      return Value(frame.text);
    }
    if (e == "true" || e == "false") {
      if (!trimmed(frame.text).empty())
        return fail(at(frame) + " holds " + excerptOf(trimmed(frame.text))), std::nullopt;
      return Value(e == "true");
    }
    if (e == "integer") return integerValue(frame);
    if (e == "real") return realValue(frame);
    if (e == "date") return dateValue(frame);
    // Only <data> is left at this point: startElement admits no other leaf names, and endElement
    // deals with <key> itself.
    auto data = decodeBase64(frame.text);
    if (!data) return fail(at(frame) + " is no base64 data"), std::nullopt;
    return Value(std::move(*data));
  }

  std::optional<Value> integerValue(const Frame& frame) {
    std::string_view text = trimmed(frame.text);
    std::string_view digits = text;
    bool negative = false;
    if (!digits.empty() && (digits.front() == '-' || digits.front() == '+')) {
      negative = digits.front() == '-';
      digits.remove_prefix(1);
    }
    int base = 10;
    // More than two characters are asked for, so a bare "0x" is read as decimal, stops at the "x"
    // and is refused. The sign is already off: "-0x10" is -16.
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
      base = 16;
      digits.remove_prefix(2);
    }
    std::uint64_t magnitude = 0;
    // Read as unsigned, so a second sign is no digit and is refused.
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude, base);
    // A number out of range still has all its digits consumed. That keeps the two messages apart:
    // "12a" is no integer, while twenty nines pass here and are refused below for their size.
    if (digits.empty() || end != digits.data() + digits.size() ||
        (ec != std::errc() && ec != std::errc::result_out_of_range)) {
      return fail(at(frame) + ": " + excerptOf(text) + " is no integer"), std::nullopt;
    }
    const std::uint64_t signedLimit = std::uint64_t{1} << 63;
    if (ec == std::errc::result_out_of_range || (negative && magnitude > signedLimit)) {
      return fail(at(frame) + ": " + excerptOf(text) + " lies outside the 64-bit range"),
             std::nullopt;
    }
    // The subtraction wraps: a magnitude of 2^63 turns into the bits of the least 64-bit integer,
    // which could not be reached by negating a signed number.
    if (negative) return Value(static_cast<std::int64_t>(0 - magnitude));
    // Values from 2^63 up stay unsigned; 9223372036854775807 and below become signed integers.
    if (magnitude >= signedLimit) return Value(magnitude);
    return Value(static_cast<std::int64_t>(magnitude));
  }

  std::optional<Value> realValue(const Frame& frame) {
    std::string_view text = trimmed(frame.text);
    std::string_view number = text;
    // from_chars takes no leading '+', yet the writer puts one before "infinity".
    if (!number.empty() && number.front() == '+') number.remove_prefix(1);
    double v = 0;
    auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), v);
    bool ok = !number.empty() && number.front() != '+' && end == number.data() + number.size() &&
              (ec == std::errc() || ec == std::errc::result_out_of_range);
    if (!ok) return fail(at(frame) + ": " + excerptOf(text) + " is no number"), std::nullopt;
    if (ec == std::errc::result_out_of_range) {
      // Too small is zero and too large infinite, as strtod answers; in the
      // C locale, whatever locale the process runs in.
      static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", nullptr);
      // strtod_l needs a terminated string, which a view into the text is not. from_chars left `v`
      // unchanged: 1e400 becomes infinity here and 1e-400 zero.
      std::string copy(number);
      v = strtod_l(copy.c_str(), nullptr, cLocale);
    }
    return Value(v);
  }

  std::optional<Value> dateValue(const Frame& frame) {
    std::string_view text = trimmed(frame.text);
    auto bad = [&](const char* why) {
      fail(at(frame) + ": " + excerptOf(text) + " " + why);
      return std::nullopt;
    };
    std::size_t pos = 0;
    // Reads a run of digits at `pos` and moves past it. A run shorter than the minimum fails, and
    // so does one that goes on after the maximum, so a month of "011" is not taken as "01" with a
    // digit left over.
    auto number = [&](std::size_t minDigits, std::size_t maxDigits, std::int64_t* out) -> bool {
      std::size_t start = pos;
      while (pos < text.size() && pos - start < maxDigits && text[pos] >= '0' && text[pos] <= '9')
        ++pos;
      if (pos - start < minDigits) return false;
      if (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') return false;
      std::from_chars(text.data() + start, text.data() + pos, *out);
      return true;
    };
    auto literal = [&](char c) {
      if (pos >= text.size() || text[pos] != c) return false;
      ++pos;
      return true;
    };
    bool negativeYear = literal('-');
    std::int64_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    // Up to twelve digits of year are taken, because seconds in 64 bits reach to about the year
    // 292 billion, which writeDate can put out.
    if (!number(4, 12, &year) || !literal('-') || !number(2, 2, &month) || !literal('-') ||
        !number(2, 2, &day) || !literal('T') || !number(2, 2, &hour) || !literal(':') ||
        !number(2, 2, &minute) || !literal(':') || !number(2, 2, &second)) {
      return bad("is no date of the form YYYY-MM-DDTHH:MM:SSZ");
    }
    std::string_view fraction;
    if (literal('.')) {
      std::size_t start = pos;
      while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') ++pos;
      if (pos == start) return bad("has an empty fraction of a second");
      // Zeros at the end say nothing and are dropped, as complementFraction asks for; ".500"
      // becomes "5" and ".000" an empty fraction.
      fraction = text.substr(start, pos - start);
      while (!fraction.empty() && fraction.back() == '0') fraction.remove_suffix(1);
    }
    if (!literal('Z') || pos != text.size())
      return bad("is no date of the form YYYY-MM-DDTHH:MM:SSZ");
    if (negativeYear) year = -year;
    // The month is checked before daysInMonth is called with it. Its place in this chain must not
    // change.
    if (month < 1 || month > 12 || day < 1 ||
        day > static_cast<std::int64_t>(daysInMonth(year, static_cast<unsigned>(month))) ||
        hour > 23 || minute > 59 || second > 59) {
      return bad("names no time that exists");
    }
    // A year of twelve digits can give more seconds than 64 bits hold, so the sum is made in 128
    // bits and compared before it is narrowed.
    __int128 seconds = static_cast<__int128>(daysFromCivil(year, static_cast<unsigned>(month),
                                                           static_cast<unsigned>(day)) -
                                             kReferenceDateDays) *
                           kSecondsPerDay +
                       hour * 3600 + minute * 60 + second;
    if (seconds < std::numeric_limits<std::int64_t>::min() ||
        seconds > std::numeric_limits<std::int64_t>::max()) {
      return bad("lies outside the dates a property list can hold");
    }
    // 2000-12-31T23:59:59.25Z is day -1 from the reference date, so its seconds are -86400 + 86399
    // = -1, and with the fraction "25" the time is -0.75.
    return Value(Date{timeFromParts(static_cast<std::int64_t>(seconds), fraction)});
  }

  // The declaration alone is enough to refuse the document, whether the entity is used or not.
  static void onEntityDeclaration(void* ctx, const xmlChar* name, int, const xmlChar*,
                                  const xmlChar*, xmlChar*) {
    self(ctx).fail("it declares the entity '" + std::string(reinterpret_cast<const char*>(name)) +
                   "'; property lists use none");
  }

  static void onReference(void* ctx, const xmlChar* name) {
    self(ctx).fail("it refers to the undeclared entity '" +
                   std::string(reinterpret_cast<const char*>(name)) + "'");
  }

  static void onError(void* ctx, xmlErrorPtr e) {
    // Warnings are let through; every error ends the reading, those included that libxml2 could
    // recover from.
    if (!e || e->level < XML_ERR_ERROR) return;
    std::string message = e->message ? e->message : "malformed XML";
    while (!message.empty() && (message.back() == '\n' || message.back() == ' '))
      message.pop_back();
    self(ctx).fail("XML error on line " + std::to_string(e->line) + ": " + message);
  }

  const Options& options_;
  Error* error_;
  xmlParserCtxtPtr ctxt_ = nullptr;
  std::vector<Frame> stack_;
  std::optional<Value> result_;
  int containerDepth_ = 0;
  std::size_t values_ = 0;
  bool failed_ = false;
};

// Characters XML 1.0 cannot carry at all (NUL, most C0 controls, U+FFFE,
// U+FFFF). Carriage returns can be carried, but only as a reference, since
// parsers turn a literal one into a line feed.
bool isXmlCharacter(UChar32 c) {
  if (c < 0x20) return c == '\t' || c == '\n' || c == '\r';
  return c != 0xFFFE && c != 0xFFFF;
}

// Appends a value, and by recursion all it contains, to the caller's string. The value must have
// passed checkWritable. When write answers false, `what` holds the reason and the string an
// unfinished piece that has to be thrown away, as writeXml does.
class XmlWriter {
 public:
  explicit XmlWriter(std::string* out) : out_(*out) {}

  bool write(const Value& value, int level, std::string* what) {
    indent(level);
    switch (value.kind()) {
      case Value::Kind::Bool:
        out_ += value.boolValue() ? "<true/>\n" : "<false/>\n";
        return true;
      case Value::Kind::Integer:
        out_ += "<integer>" + std::to_string(value.integerValue()) + "</integer>\n";
        return true;
      case Value::Kind::Unsigned:
        out_ += "<integer>" + std::to_string(value.unsignedIntegerValue()) + "</integer>\n";
        return true;
      case Value::Kind::Real:
        out_ += "<real>" + realText(value.doubleValue()) + "</real>\n";
        return true;
      case Value::Kind::String:
        out_ += "<string>";
        if (!escaped(value.asString(), what)) return false;
        out_ += "</string>\n";
        return true;
      case Value::Kind::Data:
        writeData(value.asData(), level);
        return true;
      case Value::Kind::Date:
        return writeDate(value.asDate().timeIntervalSinceReferenceDate, what);
      case Value::Kind::Array:
        if (value.asArray().empty()) {
          out_ += "<array/>\n";
          return true;
        }
        out_ += "<array>\n";
        for (const Value& item : value.asArray()) {
          // A failure further down ends every level above it at once.
          if (!write(item, level + 1, what)) return false;
        }
        indent(level);
        out_ += "</array>\n";
        return true;
      case Value::Kind::Dictionary:
        if (value.asDictionary().empty()) {
          out_ += "<dict/>\n";
          return true;
        }
        out_ += "<dict>\n";
        for (const auto& [key, item] : value.asDictionary()) {
          indent(level + 1);
          out_ += "<key>";
          if (!escaped(key.asString(), what)) return false;
          out_ += "</key>\n";
          if (!write(item, level + 1, what)) return false;
        }
        indent(level);
        out_ += "</dict>\n";
        return true;
      default:  // an archive reference (checkWritable let nothing else through)
        // The same form that dictionaryValue reads back as a reference when the options ask for
        // references.
        out_ += "<dict>\n";
        indent(level + 1);
        out_ += "<key>CF$UID</key>\n";
        indent(level + 1);
        out_ += "<integer>" + std::to_string(ArchiveUID::of(value).value_or(0)) + "</integer>\n";
        indent(level);
        out_ += "</dict>\n";
        return true;
    }
  }

 private:
  void indent(int level) { out_.append(static_cast<std::size_t>(level), '\t'); }

  // The names for NaN and the infinities are ones realValue reads back. Otherwise to_chars, given
  // no precision, writes the shortest text that gives the same double again.
  static std::string realText(double v) {
    if (std::isnan(v)) return "nan";
    if (std::isinf(v)) return v > 0 ? "+infinity" : "-infinity";
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v);
    return std::string(buffer, end);
  }

  bool escaped(const std::string& text, std::string* what) {
    const auto length = static_cast<std::int64_t>(text.size());
    std::int64_t i = 0;
    while (i < length) {
      char c = text[static_cast<std::size_t>(i)];
      switch (c) {
        case '<':
          out_ += "&lt;";
          ++i;
          continue;
        case '>':
          out_ += "&gt;";
          ++i;
          continue;
        case '&':
          out_ += "&amp;";
          ++i;
          continue;
        case '\r':
          out_ += "&#13;";
          ++i;
          continue;
        default:
          break;
      }
      // The macro counts in 32 bits, so each character is decoded from its own start with `pos` at
      // zero, while `i` keeps the place in the whole text in 64 bits.
      std::int32_t pos = 0;
      UChar32 cp = 0;
      U8_NEXT_UNSAFE(text.data() + i, pos, cp);  // checked well-formed before writing
      if (!isXmlCharacter(cp)) {
        *what = "a string holds a character that XML cannot carry (U+" + hex(cp) +
                "); the binary form can";
        return false;
      }
      // Copies the character whole, with all its bytes.
      out_.append(text, static_cast<std::size_t>(i), static_cast<std::size_t>(pos));
      i += pos;
    }
    return true;
  }

  static std::string hex(UChar32 c) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%04X", static_cast<unsigned>(c));
    return buffer;
  }

  void writeData(const Data& data, int level) {
    // 68 characters are 17 groups of four, so a full line holds exactly 51 bytes and no group is
    // split between lines.
    constexpr std::size_t kLine = 68;
    std::string text = encodeBase64(data);
    out_ += "<data>\n";
    for (std::size_t i = 0; i < text.size(); i += kLine) {
      indent(level);
      out_.append(text, i, kLine);
      out_ += '\n';
    }
    indent(level);
    out_ += "</data>\n";
  }

  bool writeDate(double t, std::string* what) {
    // Put as a negated range so that NaN, for which every comparison is false, is refused too.
    // Within -2^63 to 2^63 the whole seconds below fit 64 bits.
    if (!(t >= -9223372036854775808.0 && t < 9223372036854775808.0)) {
      *what = "a date lies outside the years the XML form can write";
      return false;
    }
    // The shortest decimal that reads back as `t`, split into whole seconds
    // (rounded down) and the digits of the fraction.
    char buffer[1200];
    // The fixed form has no exponent, so the text can be split at the point. The buffer is long
    // because tiny values start with hundreds of zeros: 5e-324 has 324 decimals.
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, t, std::chars_format::fixed);
    std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
    bool negative = !text.empty() && text.front() == '-';
    if (negative) text.remove_prefix(1);
    std::string_view whole = text.substr(0, text.find('.'));
    std::string fraction(text.size() > whole.size() ? text.substr(whole.size() + 1) : "");
    while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
    std::uint64_t magnitude = 0;
    std::from_chars(whole.data(), whole.data() + whole.size(), magnitude);
    std::int64_t seconds = 0;
    if (!negative) {
      seconds = static_cast<std::int64_t>(magnitude);
    } else if (fraction.empty()) {
      seconds = static_cast<std::int64_t>(0 - magnitude);
    } else {
      // Rounds down below zero, the reverse of timeFromParts: -0.75 has magnitude 0 and fraction
      // "75", which become second -1 and fraction "25".
      seconds = static_cast<std::int64_t>(0 - magnitude - 1);
      fraction = complementFraction(fraction);
    }
    std::int64_t days = seconds / kSecondsPerDay;
    std::int64_t rest = seconds % kSecondsPerDay;
    // Division rounds towards zero, so a negative rest is moved into the day before: second -1
    // gives day 0 and rest -1, then day -1 and rest 86399, which is 23:59:59 on 2000-12-31.
    if (rest < 0) {
      rest += kSecondsPerDay;
      --days;
    }
    CivilDate date = civilFromDays(days + kReferenceDateDays);
    char stamp[64];
    // The sign is written separately so that the padding to four digits counts digits only: year
    // -5 becomes "-0005".
    std::snprintf(stamp, sizeof stamp, "%s%04lld-%02u-%02uT%02lld:%02lld:%02lld",
                  date.year < 0 ? "-" : "", static_cast<long long>(std::llabs(date.year)),
                  date.month, date.day, static_cast<long long>(rest / 3600),
                  static_cast<long long>(rest / 60 % 60), static_cast<long long>(rest % 60));
    out_ += "<date>";
    out_ += stamp;
    if (!fraction.empty()) out_ += "." + fraction;
    out_ += "Z</date>\n";
    return true;
  }

  std::string& out_;
};

}  // namespace

std::optional<Value> readXml(std::span<const std::uint8_t> bytes, const Options& options,
                             Error* error) {
  return XmlReader(options, error).run(bytes);
}

std::optional<Data> writeXml(const Value& value, const Options& options, Error* error) {
  std::string what;
  // Comes before any writing, because XmlWriter counts on it: strings are decoded without checks
  // of their form, and the last case of write takes whatever reaches it for an archive reference.
  if (!checkWritable(value, options, &what)) {
    setInvalid(error, what);
    return std::nullopt;
  }
  std::string out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
      "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
      "<plist version=\"1.0\">\n";
  // A string with a character XML cannot carry, or a date out of range, shows up only here; the
  // text written so far is dropped.
  if (!XmlWriter(&out).write(value, 0, &what)) {
    setInvalid(error, what);
    return std::nullopt;
  }
  out += "</plist>\n";
  return Data(out.begin(), out.end());
}

}  // namespace platform::plistcodec
