// The binary property-list format ("bplist00"): a header, the objects, a
// table of their offsets and a 32-byte trailer naming the sizes, the object
// count, the top object and where the table starts. Containers hold object
// references, so one object may be shared by many containers.
//
// Reading decodes every object once (shared objects are shared, not copied)
// without recursion, and checks, before a container is built, how large the
// value would be with every shared reference expanded: more than
// kPropertyListMaxNodes values, kPropertyListMaxExpandedBytes bytes of text
// and data, or kPropertyListMaxDepth levels is refused.

#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/storage/PropertyListCodec.h"

namespace platform::plistcodec {
namespace {

// The last two characters are the format version, so comparing all eight bytes also refuses other
// versions.
constexpr std::string_view kBinaryHeader = "bplist00";
// Bytes 0 to 5 are not read; then come the offset size at 6, the reference size at 7, and three
// 8-byte numbers: the object count at 8, the top object at 16 and the table's start at 24.
constexpr std::size_t kTrailerSize = 32;

// The high nibble names the type. The low nibble holds a count (0x53 is an ASCII string of 3
// bytes), a power of two for a number's width (0x12 is an integer of 1 << 2 = 4 bytes), or, for a
// UID, the width minus one. Null, false, true and fill are whole markers that share the high
// nibble 0.
enum Marker : std::uint8_t {
  kMarkerNull = 0x00,
  kMarkerFalse = 0x08,
  kMarkerTrue = 0x09,
  kMarkerFill = 0x0F,
  kMarkerInt = 0x10,
  kMarkerReal = 0x20,
  kMarkerDate = 0x33,
  kMarkerData = 0x40,
  kMarkerAscii = 0x50,
  kMarkerUtf16 = 0x60,
  kMarkerUid = 0x80,
  kMarkerArray = 0xA0,
  kMarkerOrderedSet = 0xB0,
  kMarkerSet = 0xC0,
  kMarkerDict = 0xD0,
};

// The caller must have checked that `width` bytes are there. A width above 8 would shift the first
// bytes out of the result. The bytes 01 02 give 1 * 256 + 2 = 258.
std::uint64_t readBigEndian(const std::uint8_t* p, std::size_t width) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < width; ++i) v = (v << 8) | p[i];
  return v;
}

double readDouble(const std::uint8_t* p) { return std::bit_cast<double>(readBigEndian(p, 8)); }

// Decodes UTF-16BE units to UTF-8; lone surrogates are refused.
std::optional<std::string> utf8FromUtf16BigEndian(const std::uint8_t* p, std::size_t units) {
  std::string out;
  out.reserve(units);
  for (std::size_t i = 0; i < units; ++i) {
    // The units D83D DE00 are a lead and a trail surrogate: they join into U+1F600, which becomes
    // four bytes of UTF-8.
    UChar32 c = static_cast<UChar32>((p[2 * i] << 8) | p[2 * i + 1]);
    if (U16_IS_SURROGATE(c)) {
      // A lead in the last unit must be refused before the trail is fetched, or the read would run
      // past the string.
      if (!U16_IS_SURROGATE_LEAD(c) || i + 1 == units) return std::nullopt;
      UChar32 trail = static_cast<UChar32>((p[2 * i + 2] << 8) | p[2 * i + 3]);
      if (!U16_IS_TRAIL(trail)) return std::nullopt;
      c = U16_GET_SUPPLEMENTARY(c, trail);
      ++i;
    }
    // The macro checks no bounds. Four bytes are enough, because joined surrogates reach at most
    // U+10FFFF.
    char buffer[4];
    std::int32_t length = 0;
    U8_APPEND_UNSAFE(buffer, length, c);
    out.append(buffer, static_cast<std::size_t>(length));
  }
  return out;
}

// Good for one run() only, since the result is moved out of `entries_` at the end. The input bytes
// and the options are held by reference and must outlive the reader. An object without an entry
// has not been visited yet.
class BinaryReader {
 public:
  BinaryReader(std::span<const std::uint8_t> bytes, const Options& options, Error* error)
      : b_(bytes), options_(options), error_(error) {}

  std::optional<Value> run() {
    // At least one object byte must stand between header and trailer, so 41 bytes is the minimum.
    // This also keeps the subtractions of the trailer size below from wrapping.
    if (b_.size() < kBinaryHeader.size() + 1 + kTrailerSize) return fail("it is too short");
    if (std::memcmp(b_.data(), kBinaryHeader.data(), kBinaryHeader.size()) != 0)
      return fail("unknown binary format version");
    const std::uint8_t* trailer = b_.data() + b_.size() - kTrailerSize;
    offsetSize_ = trailer[6];
    refSize_ = trailer[7];
    objectCount_ = readBigEndian(trailer + 8, 8);
    std::uint64_t top = readBigEndian(trailer + 16, 8);
    tableOffset_ = readBigEndian(trailer + 24, 8);
    const std::uint64_t tableLimit = b_.size() - kTrailerSize;
    if (offsetSize_ < 1 || offsetSize_ > 8 || refSize_ < 1 || refSize_ > 8)
      return fail("the trailer names impossible sizes");
    // Dividing the room by the offset size, instead of multiplying the claimed count, cannot
    // overflow: 10 bytes of table with 2-byte offsets allow at most 5 objects. The sizes were
    // checked just before, so there is no division by zero, and the earlier terms keep the
    // subtraction from wrapping.
    if (objectCount_ == 0 || top >= objectCount_ || tableOffset_ < kBinaryHeader.size() ||
        tableOffset_ > tableLimit || objectCount_ > (tableLimit - tableOffset_) / offsetSize_) {
      return fail("the trailer does not fit the data");
    }
    // A scalar at the top is finished by this call and leaves the stack empty, so the loop is
    // skipped.
    if (!visit(top)) return std::nullopt;
    while (!stack_.empty()) {
      Frame& frame = stack_.back();
      // Every child is done at this point, so the container can be built. The index is copied
      // first because popping the frame ends the life of `frame`.
      if (frame.next == frame.refCount) {
        std::uint64_t index = frame.index;
        if (!finishContainer(frame)) return std::nullopt;
        stack_.pop_back();
        entries_[index].state = kDone;
        continue;
      }
      std::uint64_t child =
          readBigEndian(b_.data() + frame.refsStart + frame.next * refSize_, refSize_);
      // Advanced before visit(), which may push onto `stack_` and move the frames in memory.
      ++frame.next;
      if (child >= objectCount_) return fail("an object reference lies outside the table");
      // An open entry belongs to a container still on the stack, which makes the child its own
      // ancestor. A done entry needs no work here: finishContainer() fetches its value later,
      // which is how a shared object is decoded only once.
      auto it = entries_.find(child);
      if (it != entries_.end() && it->second.state == kOpen)
        return fail("a container contains itself");
      if (it == entries_.end() && !visit(child)) return std::nullopt;  // `frame` is stale now
    }
    return std::move(entries_[top].value);
  }

 private:
  enum State : std::uint8_t { kOpen, kDone };
  struct Entry {
    Value value;
    std::uint64_t nodes = 1;  // values with every shared reference expanded
    std::uint64_t bytes = 0;  // text and data bytes, likewise
    int depth = 0;            // levels of containers
    State state = kDone;
  };
  // A dictionary stores all its key references before its value references: with 3 entries,
  // references 0 to 2 are keys and 3 to 5 their values.
  struct Frame {
    std::uint64_t index;
    std::uint8_t type;
    std::size_t refsStart;
    std::uint64_t count;     // elements or entries
    std::uint64_t refCount;  // references to read (twice the entries of a dictionary)
    std::uint64_t next = 0;
  };

  // The nullopt result converts to whichever optional the caller returns. Functions returning bool
  // write `return fail(...), false` to report and give up in one statement.
  std::nullopt_t fail(const std::string& why) {
    setCorrupt(error_, why);
    return std::nullopt;
  }

  // Reads a count that follows a marker: the low nibble, or an integer object
  // after it when the nibble is 0xF. `pos` moves past what was read.
  std::optional<std::uint64_t> readCount(std::uint8_t marker, std::size_t* pos) {
    // The bytes 5F 10 14 show the long form: nibble F, then an integer object of one byte, holding
    // 20. `pos` then moves on by 2, to the first character.
    std::uint64_t count = marker & 0xF;
    if (count != 0xF) return count;
    // The bound is tested first, so the byte at `pos` is read only inside the object area. The
    // exponent may be at most 3, which gives widths of 1, 2, 4 or 8 bytes.
    if (*pos >= tableOffset_ || (b_[*pos] & 0xF0) != kMarkerInt || (b_[*pos] & 0xF) > 3) {
      fail("an object's length is malformed");
      return std::nullopt;
    }
    std::size_t width = std::size_t{1} << (b_[*pos] & 0xF);
    if (*pos + 1 + width > tableOffset_) {
      fail("an object's length runs past the objects");
      return std::nullopt;
    }
    count = readBigEndian(b_.data() + *pos + 1, width);
    *pos += 1 + width;
    return count;
  }

  // Whether `length` bytes from `pos` lie inside the object area.
  bool fits(std::size_t pos, std::uint64_t length) const {
    // Subtracting instead of adding `length` to `pos` keeps a huge claimed length from wrapping
    // round to a small sum.
    return pos <= tableOffset_ && length <= tableOffset_ - pos;
  }

  // Expects an index below the object count that has no entry yet. A scalar is decoded at once; a
  // container is only opened and pushed, and run() then walks its references. On false the error
  // has been set.
  bool visit(std::uint64_t index) {
    std::uint64_t offset =
        readBigEndian(b_.data() + tableOffset_ + index * offsetSize_, offsetSize_);
    // Guarantees that the marker byte read next lies between the header and the table.
    if (offset < kBinaryHeader.size() || offset >= tableOffset_)
      return fail("an object offset lies outside the objects"), false;
    auto pos = static_cast<std::size_t>(offset);
    std::uint8_t marker = b_[pos++];
    std::uint8_t type = marker & 0xF0;
    if (type == kMarkerArray || type == kMarkerDict || type == kMarkerSet ||
        type == kMarkerOrderedSet) {
      if (type == kMarkerSet || type == kMarkerOrderedSet)
        return fail("it holds a set, which property lists here cannot hold"), false;
      auto count = readCount(marker, &pos);
      if (!count) return false;
      // The doubling can wrap: a count of 2^63 gives 0 references, which would pass the room
      // check. The test of `count` itself on the next line refuses such a value first.
      std::uint64_t refs = type == kMarkerDict ? *count * 2 : *count;
      if (*count > tableOffset_ || refs > (tableOffset_ - pos) / refSize_)
        return fail("a container runs past the objects"), false;
      // Bounds the stack of open containers while descending. finishContainer() checks depth
      // again, because a shared container that is already done adds levels without being on the
      // stack.
      if (stack_.size() >= static_cast<std::size_t>(kPropertyListMaxDepth))
        return depthExceeded(), false;
      Entry& entry = entries_[index];
      // Must be set before the children are read, since run() recognises a cycle by this state.
      entry.state = kOpen;
      stack_.push_back(Frame{index, type, pos, *count, refs});
      return true;
    }
    auto leaf = readLeaf(marker, pos);
    if (!leaf) return false;
    Entry& entry = entries_[index];
    // The size has to be taken before the next statement moves the leaf away.
    entry.bytes =
        leaf->isString() ? leaf->asString().size() : (leaf->isData() ? leaf->asData().size() : 0);
    entry.value = std::move(*leaf);
    // A scalar at the top never passes through finishContainer(), so its size is checked here.
    if (entry.bytes > kPropertyListMaxExpandedBytes) return expandedTooLarge(), false;
    return true;
  }

  // `pos` points just behind the marker. A marker that fits no case breaks out of the switch and
  // ends as an object of unknown type.
  std::optional<Value> readLeaf(std::uint8_t marker, std::size_t pos) {
    std::uint8_t type = marker & 0xF0;
    std::uint8_t low = marker & 0x0F;
    switch (type) {
      case 0x00:
        if (marker == kMarkerFalse) return Value(false);
        if (marker == kMarkerTrue) return Value(true);
        if (marker == kMarkerNull || marker == kMarkerFill)
          return fail("it holds a null or fill object, which property lists cannot hold");
        break;
      case kMarkerInt:
        return readInteger(low, pos);
      case kMarkerReal: {
        // Only 4-byte and 8-byte reals are accepted: nibble 2 gives 1 << 2 = 4, nibble 3 gives 8.
        if (low != 2 && low != 3) break;
        std::size_t width = std::size_t{1} << low;
        if (!fits(pos, width)) return fail("a number runs past the objects");
        if (low == 3) return Value(readDouble(b_.data() + pos));
        // The 32 bits must be reinterpreted as a float before widening; widening the integer would
        // give an unrelated number.
        auto bits = static_cast<std::uint32_t>(readBigEndian(b_.data() + pos, 4));
        return Value(static_cast<double>(std::bit_cast<float>(bits)));
      }
      case 0x30: {
        if (marker != kMarkerDate) break;
        if (!fits(pos, 8)) return fail("a date runs past the objects");
        double t = readDouble(b_.data() + pos);
        if (!std::isfinite(t)) return fail("a date is not finite");
        return Value(Date{t});
      }
      case kMarkerData: {
        auto count = readCount(marker, &pos);
        if (!count) return std::nullopt;
        if (!fits(pos, *count)) return fail("data runs past the objects");
        const std::uint8_t* p = b_.data() + pos;
        return Value(Data(p, p + *count));
      }
      case kMarkerAscii: {
        auto count = readCount(marker, &pos);
        if (!count) return std::nullopt;
        if (!fits(pos, *count)) return fail("a string runs past the objects");
        std::string text(reinterpret_cast<const char*>(b_.data() + pos), *count);
        // Some writers put UTF-8 in ASCII strings; anything else is damage.
        if (!isWellFormedUtf8(text)) return fail("an ASCII string holds bytes that are no text");
        return Value(std::move(text));
      }
      case kMarkerUtf16: {
        auto count = readCount(marker, &pos);
        if (!count) return std::nullopt;
        // The count is in 16-bit units, so twice as many bytes are needed. The first test keeps
        // that doubling from wrapping.
        if (*count > tableOffset_ / 2 || !fits(pos, *count * 2))
          return fail("a string runs past the objects");
        auto text = utf8FromUtf16BigEndian(b_.data() + pos, *count);
        if (!text) return fail("a UTF-16 string holds a lone surrogate");
        return Value(std::move(*text));
      }
      case kMarkerUid: {
        // Unlike integers, the nibble is the width minus one: 0x80 has one byte, 0x83 has four. A
        // nibble can claim up to 16 bytes, hence the check against 8 below.
        std::size_t width = low + 1u;
        if (!options_.archiveReferences)
          return fail("it holds an archive reference, which property lists cannot hold");
        if (width > 8) return fail("an archive reference is too wide");
        if (!fits(pos, width)) return fail("an archive reference runs past the objects");
        return ArchiveUID::make(readBigEndian(b_.data() + pos, width));
      }
      default:
        break;
    }
    return fail("it holds an object of unknown type");
  }

  std::optional<Value> readInteger(std::uint8_t low, std::size_t pos) {
    if (low > 4) return fail("an integer has an impossible width");
    std::size_t width = std::size_t{1} << low;
    if (!fits(pos, width)) return fail("an integer runs past the objects");
    const std::uint8_t* p = b_.data() + pos;
    // Integers of 1, 2 and 4 bytes are unsigned: the single byte FF is 255, not -1. Only from 8
    // bytes on is the value read as two's complement, where eight FF bytes are -1.
    if (width < 8) return Value(static_cast<std::int64_t>(readBigEndian(p, width)));
    if (width == 8) return Value(static_cast<std::int64_t>(readBigEndian(p, 8)));
    // 128 bits: the writers use it for unsigned values above the signed range.
    std::uint64_t high = readBigEndian(p, 8);
    std::uint64_t lowBits = readBigEndian(p + 8, 8);
    // Only values above the signed maximum become unsigned, so a small number written with 16
    // bytes compares and prints like one written with fewer.
    if (high == 0) {
      if (lowBits > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return Value(lowBits);
      return Value(static_cast<std::int64_t>(lowBits));
    }
    // A high half of all ones is the sign extension of a negative number, and bit 63 of the low
    // half must agree. Without that test, a value below the signed 64-bit minimum would turn into
    // a positive one.
    if (high == ~std::uint64_t{0} && (lowBits >> 63) == 1)
      return Value(static_cast<std::int64_t>(lowBits));
    return fail("an integer lies outside the 64-bit range");
  }

  bool depthExceeded() {
    fail("it is nested deeper than " + std::to_string(kPropertyListMaxDepth) +
         " levels (the nesting limit)");
    return false;
  }

  bool expandedTooLarge() {
    fail("with its shared references expanded it holds more than " +
         std::to_string(kPropertyListMaxExpandedBytes) +
         " bytes of text and data (the size limit)");
    return false;
  }

  // Adds up the children's totals, checks them, then builds the container.
  bool finishContainer(const Frame& frame) {
    // Requires that run() has visited each reference of the frame, so childAt() finds finished
    // entries. The count starts at 1 for the container itself.
    std::uint64_t nodes = 1;
    std::uint64_t bytes = 0;
    int depth = 1;
    auto childAt = [&](std::uint64_t i) -> Entry& {
      return entries_[readBigEndian(b_.data() + frame.refsStart + i * refSize_, refSize_)];
    };
    for (std::uint64_t i = 0; i < frame.refCount; ++i) {
      const Entry& child = childAt(i);
      // Sums stop at one above the limit, so repeated doubling through shared references cannot
      // overflow. If x is a scalar, [x, x] counts 1 + 1 + 1 = 3 values, and an array holding that
      // array twice counts 1 + 3 + 3 = 7, though only three objects are stored.
      nodes = std::min(nodes + child.nodes, kPropertyListMaxNodes + 1);
      bytes = std::min(bytes + child.bytes, kPropertyListMaxExpandedBytes + 1);
      depth = std::max(depth, child.depth + 1);
    }
    if (nodes > kPropertyListMaxNodes) {
      fail("with its shared references expanded it holds more than " +
           std::to_string(kPropertyListMaxNodes) + " values (the value limit)");
      return false;
    }
    if (bytes > kPropertyListMaxExpandedBytes) return expandedTooLarge();
    // A container may be finished at a shallow place and then be referenced from a deeper one;
    // only the sum of levels reveals that.
    if (depth > kPropertyListMaxDepth) return depthExceeded();
    Value built;
    if (frame.type == kMarkerArray) {
      Array items;
      items.reserve(frame.count);
      // Copied, not moved: another container may refer to the same child later.
      for (std::uint64_t i = 0; i < frame.count; ++i) items.push_back(childAt(i).value);
      built = Value(std::move(items));
    } else {
      Dictionary entries;
      for (std::uint64_t i = 0; i < frame.count; ++i) {
        const Value& key = childAt(i).value;
        // Keys must be strings. When a key occurs twice, the later value replaces the earlier one.
        if (!key.isString()) return fail("a dictionary key is no string"), false;
        // The value of key i lies `count` references further on, behind the last key.
        entries[key] = childAt(frame.count + i).value;
      }
      built = Value(std::move(entries));
    }
    Entry& entry = entries_[frame.index];
    entry.value = std::move(built);
    entry.nodes = nodes;
    entry.bytes = bytes;
    entry.depth = depth;
    return true;
  }

  std::span<const std::uint8_t> b_;
  const Options& options_;
  Error* error_;
  // These four come straight from the trailer and hold unchecked claims until run() has tested
  // them.
  std::size_t offsetSize_ = 0;
  std::size_t refSize_ = 0;
  std::uint64_t objectCount_ = 0;
  std::uint64_t tableOffset_ = 0;
  // Only objects reachable from the top get an entry, so memory follows what
  // is read, not the counts the trailer claims.
  std::unordered_map<std::uint64_t, Entry> entries_;
  std::vector<Frame> stack_;
};

// Writing: objects are laid out in the order first met, scalars stored once
// however often they occur (keys repeat in every record of an archive).
class BinaryWriter {
 public:
  // add() gives the root index 0, because it is stored or reserved before anything else. The whole
  // object list must exist before output starts, since the reference width depends on its length.
  Data run(const Value& root) {
    add(root);
    // The width follows the highest index, not the count: 256 objects end at index 255 and still
    // need only one byte.
    std::size_t refSize = widthFor(objects_.size() - 1);
    Data out(kBinaryHeader.begin(), kBinaryHeader.end());
    std::vector<std::uint64_t> offsets;
    offsets.reserve(objects_.size());
    for (const WrittenObject& object : objects_) {
      offsets.push_back(out.size());
      // An empty array or dictionary has no children either, so the marker is what tells it from a
      // scalar.
      if (object.children.empty() && object.containerMarker == 0) {
        out.insert(out.end(), object.bytes.begin(), object.bytes.end());
        continue;
      }
      std::uint64_t count = object.containerMarker == kMarkerDict ? object.children.size() / 2
                                                                  : object.children.size();
      appendMarkerAndCount(out, object.containerMarker, count);
      for (std::uint64_t child : object.children) appendBigEndian(out, child, refSize);
    }
    std::uint64_t tableOffset = out.size();
    // Each object starts before the table, so a width that holds the table's offset holds the
    // others too.
    std::size_t offsetSize = widthFor(tableOffset);
    for (std::uint64_t offset : offsets) appendBigEndian(out, offset, offsetSize);
    // Starts the trailer: 6 zero bytes, 2 size bytes and three 8-byte numbers make the 32 that the
    // reader expects.
    out.insert(out.end(), 6, 0);
    out.push_back(static_cast<std::uint8_t>(offsetSize));
    out.push_back(static_cast<std::uint8_t>(refSize));
    appendBigEndian(out, objects_.size(), 8);
    // The top object is the root, at index 0.
    appendBigEndian(out, 0, 8);
    appendBigEndian(out, tableOffset, 8);
    return out;
  }

 private:
  // Either a scalar, with `bytes` filled and marker 0, or a container, with a marker and the
  // indexes of its children. Containers are encoded in run(), once the reference width is known.
  struct WrittenObject {
    std::string bytes;  // a scalar's encoding
    std::uint8_t containerMarker = 0;
    std::vector<std::uint64_t> children;
  };

  // Returns powers of two only, because integer markers store the width as an exponent.
  static std::size_t widthFor(std::uint64_t v) {
    if (v <= 0xFF) return 1;
    if (v <= 0xFFFF) return 2;
    if (v <= 0xFFFFFFFF) return 4;
    return 8;
  }

  template <typename Out>
  static void appendBigEndian(Out& out, std::uint64_t v, std::size_t width) {
    for (std::size_t i = width; i-- > 0;) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }

  template <typename Out>
  static void appendMarkerAndCount(Out& out, std::uint8_t marker, std::uint64_t count) {
    // 15 is the nibble that announces a separate count, so 14 is the largest count that fits the
    // marker. For 20 ASCII characters the output is 5F 10 14.
    if (count < 15) {
      out.push_back(static_cast<std::uint8_t>(marker | count));
      return;
    }
    out.push_back(static_cast<std::uint8_t>(marker | 0xF));
    std::size_t width = widthFor(count);
    // The number of trailing zero bits is the exponent: widths 1, 2, 4 and 8 give 0, 1, 2 and 3.
    out.push_back(static_cast<std::uint8_t>(kMarkerInt | std::countr_zero(width)));
    appendBigEndian(out, count, width);
  }

  static std::string encodeInteger(const Value& value) {
    std::string out;
    // Eight bytes would be read back as negative, so such values take 16 bytes with a zero high
    // half, the form readInteger() turns into an unsigned value.
    if (value.kind() == Value::Kind::Unsigned &&
        value.unsignedIntegerValue() >
            static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      out.push_back(static_cast<char>(kMarkerInt | 4));
      appendBigEndian(out, 0, 8);
      appendBigEndian(out, value.unsignedIntegerValue(), 8);
      return out;
    }
    std::int64_t v = value.integerValue();
    // Negative numbers need the full 8 bytes, as shorter integers are read as unsigned. The value
    // 200 takes one byte, -1 takes eight.
    std::size_t width = v < 0 ? 8 : widthFor(static_cast<std::uint64_t>(v));
    out.push_back(static_cast<char>(kMarkerInt | std::countr_zero(width)));
    appendBigEndian(out, static_cast<std::uint64_t>(v), width);
    return out;
  }

  static std::string encodeString(const std::string& text) {
    std::string out;
    bool ascii = std::all_of(text.begin(), text.end(),
                             [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii) {
      appendMarkerAndCount(out, kMarkerAscii, text.size());
      out += text;
      return out;
    }
    std::string units;
    std::int32_t i = 0;
    const auto length = static_cast<std::int32_t>(text.size());
    while (i < length) {
      UChar32 c = 0;
      U8_NEXT_UNSAFE(text.data(), i, c);  // checked well-formed before writing
      // Characters above U+FFFF take two units: U+1F600 is written as D83D DE00.
      if (c > 0xFFFF) {
        appendBigEndian(units, U16_LEAD(c), 2);
        appendBigEndian(units, U16_TRAIL(c), 2);
      } else {
        appendBigEndian(units, static_cast<std::uint64_t>(c), 2);
      }
    }
    // The count is in 16-bit units, not in bytes or characters.
    appendMarkerAndCount(out, kMarkerUtf16, units.size() / 2);
    out += units;
    return out;
  }

  // The result also serves as the key under which add() finds repeated scalars. It includes the
  // marker, so true, the integer 1 and the real 1.0 stay separate objects.
  std::string encodeScalar(const Value& value) {
    std::string out;
    switch (value.kind()) {
      case Value::Kind::Bool:
        out.push_back(static_cast<char>(value.boolValue() ? kMarkerTrue : kMarkerFalse));
        break;
      case Value::Kind::Integer:
      case Value::Kind::Unsigned:
        return encodeInteger(value);
      case Value::Kind::Real:
        out.push_back(static_cast<char>(kMarkerReal | 3));
        appendBigEndian(out, std::bit_cast<std::uint64_t>(value.doubleValue()), 8);
        break;
      case Value::Kind::Date:
        out.push_back(static_cast<char>(kMarkerDate));
        appendBigEndian(
            out, std::bit_cast<std::uint64_t>(value.asDate().timeIntervalSinceReferenceDate), 8);
        break;
      case Value::Kind::String:
        return encodeString(value.asString());
      case Value::Kind::Data: {
        const Data& d = value.asData();
        appendMarkerAndCount(out, kMarkerData, d.size());
        out.append(d.begin(), d.end());
        break;
      }
      default: {  // an archive reference: checkWritable let nothing else through
        std::uint64_t index = ArchiveUID::of(value).value_or(0);
        std::size_t width = widthFor(index);
        out.push_back(static_cast<char>(kMarkerUid | (width - 1)));
        appendBigEndian(out, index, width);
        break;
      }
    }
    return out;
  }

  // Returns the object's index. Only scalars are shared; equal containers are written out each
  // time they occur.
  std::uint64_t add(const Value& value) {
    if (value.isArray() || value.isDictionary()) {
      std::uint64_t index = objects_.size();
      objects_.emplace_back();
      // The children are collected in a local vector and the object is reached by index, because
      // the recursive calls grow `objects_` and would invalidate a reference into it.
      std::vector<std::uint64_t> children;
      if (value.isArray()) {
        for (const Value& item : value.asArray()) children.push_back(add(item));
        objects_[index].containerMarker = kMarkerArray;
      } else {
        const Dictionary& entries = value.asDictionary();
        // Keys first, then values in the same order, which is the layout finishContainer() reads.
        for (const auto& entry : entries) children.push_back(add(entry.first));
        for (const auto& entry : entries) children.push_back(add(entry.second));
        objects_[index].containerMarker = kMarkerDict;
      }
      objects_[index].children = std::move(children);
      return index;
    }
    std::string bytes = encodeScalar(value);
    // The map keeps its own copy of the bytes, so they can be moved into the object afterwards.
    // The index passed is the one the new object is about to get.
    auto [it, inserted] = scalars_.try_emplace(bytes, objects_.size());
    if (inserted) objects_.push_back(WrittenObject{std::move(bytes), 0, {}});
    return it->second;
  }

  std::vector<WrittenObject> objects_;
  std::unordered_map<std::string, std::uint64_t> scalars_;
};

}  // namespace

std::optional<Value> readBinary(std::span<const std::uint8_t> bytes, const Options& options,
                                Error* error) {
  return BinaryReader(bytes, options, error).run();
}

std::optional<Data> writeBinary(const Value& value, const Options& options, Error* error) {
  std::string what;
  // The writer has no way to report failure and decodes strings without checks, so unsuitable
  // values must be stopped here.
  if (!checkWritable(value, options, &what)) {
    setInvalid(error, what);
    return std::nullopt;
  }
  return BinaryWriter().run(value);
}

}  // namespace platform::plistcodec
