/*
 * Turns property-list bytes into libplist nodes and nodes into Values, and back again. On the way
 * in, parse picks binary or XML by the first bytes, runs the matching structural check and only
 * then lets libplist build a tree, which toValue copies into a Value. On the way out, fromValue
 * builds the tree and serialize writes it. Both conversions recurse with a level counter, and one
 * bad element fails the whole list. Nodes made here are owned by Node until a parent container
 * takes them over.
 */
#include "platform/storage/PlistBridge.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/storage/StorageErrors.h"

namespace platform::plistbridge {
namespace {

constexpr std::string_view kBinaryMagic = "bplist";
constexpr std::size_t kTrailerSize = 32;

// Returns nothing, so the bool checks below write `return corrupt(...), false`.
void corrupt(Error* error, std::string why) {
  setStorageError(error, kPropertyListReadCorruptError, "The property list is damaged: " + why);
}

void invalid(Error* error, std::string why) {
  setStorageError(error, kPropertyListWriteInvalidError, "The value is no property list: " + why);
}

// The first byte is the most significant: 01 02 gives 258. The caller ensures that `width` is at
// most 8 and that the bytes lie inside the buffer.
std::uint64_t readBigEndian(const std::uint8_t* p, std::size_t width) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < width; ++i) v = (v << 8) | p[i];
  return v;
}

// libplist follows shared references by copying, and frees and converts
// recursively, so a small binary list can expand exponentially or nest deep
// enough to exhaust the stack. This walks the object graph first, once per
// object, and refuses what would exceed the limits.
bool checkBinary(std::span<const std::uint8_t> b, Error* error) {
  const std::size_t size = b.size();
  // An 8-byte header, at least one byte of content and the trailer make 41 bytes. Anything shorter
  // would put the trailer pointer before the buffer or over the header.
  if (size < 8 + kTrailerSize + 1) return corrupt(error, "too short"), false;
  const std::uint8_t* trailer = b.data() + size - kTrailerSize;
  const std::size_t offsetSize = trailer[6];
  const std::size_t refSize = trailer[7];
  const std::uint64_t objectCount = readBigEndian(trailer + 8, 8);
  const std::uint64_t top = readBigEndian(trailer + 16, 8);
  const std::uint64_t tableOffset = readBigEndian(trailer + 24, 8);
  const std::size_t tableLimit = size - kTrailerSize;
  if (offsetSize < 1 || offsetSize > 8 || refSize < 1 || refSize > 8)
    return corrupt(error, "bad sizes"), false;
  // The order matters: tableOffset is compared with tableLimit before the subtraction, which would
  // otherwise wrap. Dividing instead of multiplying keeps a huge objectCount from overflowing.
  // With tableLimit 68, tableOffset 60 and 1-byte offsets, at most 8 objects pass. This also
  // bounds the vectors sized by objectCount below.
  if (objectCount == 0 || top >= objectCount || tableOffset < 8 || tableOffset > tableLimit ||
      objectCount > (tableLimit - tableOffset) / offsetSize) {
    return corrupt(error, "bad trailer"), false;
  }

  // Needs index < objectCount, which keeps the table read in bounds. An object must start after
  // the header and before the offset table.
  auto objectOffset = [&](std::uint64_t index) -> std::optional<std::size_t> {
    std::uint64_t offset = readBigEndian(b.data() + tableOffset + index * offsetSize, offsetSize);
    if (offset < 8 || offset >= tableOffset) return std::nullopt;
    return static_cast<std::size_t>(offset);
  };

  struct Container {
    std::size_t refsStart = 0;
    std::size_t refCount = 0;
  };
  // A container's references, or no container (a leaf).
  auto containerAt = [&](std::size_t offset,
                         Container* out) -> int {  // -1 corrupt, 0 leaf, 1 container
    std::uint8_t marker = b[offset];
    std::uint8_t type = marker >> 4;
    // The high half of the marker is the type: 0xA an array, 0xC a set, 0xD a dictionary. Other
    // types refer to no objects and count as leaves; their contents are left to libplist.
    if (type != 0xA && type != 0xC && type != 0xD) return 0;
    std::size_t pos = offset + 1;
    std::uint64_t count = marker & 0xF;
    if (count == 0xF) {
      // A low half of 0xF means the count follows as an integer object of 1, 2, 4 or 8 bytes. For
      // AF 10 14 the width is 1, the count is 20 and the references start three bytes after the
      // marker.
      if (pos >= tableOffset || (b[pos] >> 4) != 0x1 || (b[pos] & 0xF) > 3) return -1;
      std::size_t width = std::size_t{1} << (b[pos] & 0xF);
      if (pos + 1 + width > tableOffset) return -1;
      count = readBigEndian(b.data() + pos + 1, width);
      pos += 1 + width;
    }
    // A dictionary stores a key reference and a value reference for each entry. Doubling a huge
    // count may wrap, but the test of `count` itself comes first and refuses it. `pos` is at most
    // tableOffset here, so the subtraction cannot wrap.
    std::uint64_t refs = type == 0xD ? count * 2 : count;
    if (count > tableOffset || refs > (tableOffset - pos) / refSize) return -1;
    out->refsStart = pos;
    out->refCount = static_cast<std::size_t>(refs);
    return 1;
  };

  // kOpen marks a container still on the stack, an ancestor of whatever is being visited; kDone
  // means its totals are final and can be reused.
  enum : std::uint8_t { kUnseen, kOpen, kDone };
  std::vector<std::uint8_t> state(objectCount, kUnseen);
  // Values under an object once every shared reference is copied out, itself included, and the
  // height of its tree, a leaf being 1.
  std::vector<std::uint64_t> nodes(objectCount, 0);
  std::vector<int> depth(objectCount, 0);
  struct Frame {
    std::uint64_t index;
    Container container;
    std::size_t next;
  };
  std::vector<Frame> stack;

  // Starts an object seen for the first time. A leaf is finished at once; a container is pushed
  // and finished by the loop below. The caller tells the two apart by the state left behind.
  auto open = [&](std::uint64_t index) -> bool {
    auto offset = objectOffset(index);
    if (!offset) return corrupt(error, "bad object offset"), false;
    Container c;
    int kind = containerAt(*offset, &c);
    if (kind < 0) return corrupt(error, "bad container"), false;
    if (kind == 0) {
      state[index] = kDone;
      nodes[index] = 1;
      depth[index] = 1;
      return true;
    }
    if (stack.size() >= static_cast<std::size_t>(kPropertyListMaxDepth)) {
      return corrupt(error, "nested too deep"), false;
    }
    state[index] = kOpen;
    nodes[index] = 1;
    depth[index] = 1;
    stack.push_back({index, c, 0});
    return true;
  };

  // Adds a finished child to its parent's totals.
  auto addChild = [&](std::uint64_t parent, std::uint64_t child) -> bool {
    // Added once for each reference, not once for each object: a leaf counts 1, an array naming it
    // twice 3, an array naming that one twice 7, and so on, doubling at each step. Both terms are
    // within the limit beforehand, and the cap at one past it keeps the total small.
    nodes[parent] =
        std::min<std::uint64_t>(nodes[parent] + nodes[child], kPropertyListMaxNodes + 1);
    depth[parent] = std::max(depth[parent], depth[child] + 1);
    if (nodes[parent] > kPropertyListMaxNodes) return corrupt(error, "too many values"), false;
    if (depth[parent] > kPropertyListMaxDepth) return corrupt(error, "nested too deep"), false;
    return true;
  };

  // When the top object is a leaf the stack stays empty and the loop is skipped.
  if (!open(top)) return false;
  while (!stack.empty()) {
    Frame& f = stack.back();
    std::uint64_t parent = f.index;
    // All references are visited, so the totals are final and go to the container below on the
    // stack. `parent` was copied out because pop_back destroys the frame `f` refers to.
    if (f.next == f.container.refCount) {
      state[parent] = kDone;
      stack.pop_back();
      if (!stack.empty() && !addChild(stack.back().index, parent)) return false;
      continue;
    }
    std::uint64_t child =
        readBigEndian(b.data() + f.container.refsStart + f.next * refSize, refSize);
    ++f.next;
    if (child >= objectCount) return corrupt(error, "bad reference"), false;
    // An open child is one of this container's own ancestors, or the container itself, so copying
    // it out would never end.
    if (state[child] == kOpen) return corrupt(error, "reference cycle"), false;
    if (state[child] == kUnseen) {
      if (!open(child)) return false;  // may push a frame: `f` is stale from here
      // A container just pushed is walked first and added when it is popped. A leaf, or an object
      // finished earlier through another reference, is added right away.
      if (state[child] == kOpen) continue;
    }
    if (!addChild(parent, child)) return false;
  }
  return true;
}

// Needs at <= b.size(), or the unsigned subtraction wraps.
bool startsWith(std::span<const std::uint8_t> b, std::size_t at, std::string_view s) {
  return b.size() - at >= s.size() && std::memcmp(b.data() + at, s.data(), s.size()) == 0;
}

// libplist's XML reader is iterative, but its tree is freed recursively: keep
// the nesting of containers bounded. Tags inside comments count as well,
// which can only refuse, never let through, a list.
bool checkXml(std::span<const std::uint8_t> b, Error* error) {
  int level = 0;
  for (std::size_t i = 0; i < b.size(); ++i) {
    if (b[i] != '<') continue;
    bool closing = startsWith(b, i, "</array") || startsWith(b, i, "</dict");
    bool opening = startsWith(b, i, "<array") || startsWith(b, i, "<dict");
    if (closing) {
      // A stray closing tag leaves the level at 0. Going negative would let later tags nest deeper
      // than the limit unnoticed.
      if (level > 0) --level;
      continue;
    }
    if (!opening) continue;
    // The length of "<array" or "<dict". The next character must end the name, so "<dictionary>"
    // is not counted.
    std::size_t nameEnd = i + (startsWith(b, i, "<array") ? 6 : 5);
    if (nameEnd < b.size() && b[nameEnd] != '>' && b[nameEnd] != '/' && b[nameEnd] != ' ' &&
        b[nameEnd] != '\t' && b[nameEnd] != '\n' && b[nameEnd] != '\r') {
      continue;
    }
    // Looks for the end of the tag, past any attributes. A tag that closes itself holds nothing
    // and leaves the level alone; an unterminated one is counted.
    std::size_t close = nameEnd;
    while (close < b.size() && b[close] != '>') ++close;
    if (close < b.size() && b[close - 1] == '/') continue;  // <array/>
    if (++level > kPropertyListMaxDepth) return corrupt(error, "nested too deep"), false;
  }
  return true;
}

// libplist allocates the text, so it is copied and then released with libplist's own function.
// Empty when nothing was written.
std::string xmlOf(plist_t node) {
  char* xml = nullptr;
  std::uint32_t length = 0;
  plist_to_xml(node, &xml, &length);
  std::string text = xml ? std::string(xml, length) : std::string();
  if (xml) plist_to_xml_free(xml);
  return text;
}

// `level` is 0 for the root and grows by one for each container entered. A nullopt from any depth
// is passed straight up, with the error already set where it arose.
std::optional<Value> toValueAt(plist_t node, int level, Error* error) {
  if (level > kPropertyListMaxDepth) {
    corrupt(error, "nested too deep");
    return std::nullopt;
  }
  switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
      std::uint8_t v = 0;
      plist_get_bool_val(node, &v);
      return Value(v != 0);
    }
    case PLIST_UINT:
      return integerValue(node);
    case PLIST_REAL: {
      double v = 0;
      plist_get_real_val(node, &v);
      return Value(v);
    }
    case PLIST_STRING:
    case PLIST_KEY: {
      std::uint64_t length = 0;
      // The pointer belongs to the node, so the text is copied. Using the length rather than the
      // terminator keeps any NUL inside it.
      const char* s = plist_get_string_ptr(node, &length);
      return Value(std::string(s ? s : "", s ? length : 0));
    }
    case PLIST_DATA: {
      std::uint64_t length = 0;
      const char* p = plist_get_data_ptr(node, &length);
      const auto* bytes = reinterpret_cast<const std::uint8_t*>(p);
      return Value(Data(bytes, bytes + (p ? length : 0)));
    }
    case PLIST_DATE:
      return Value(dateValue(node));
    case PLIST_ARRAY: {
      Array items;
      std::uint32_t n = plist_array_get_size(node);
      items.reserve(n);
      for (std::uint32_t i = 0; i < n; ++i) {
        auto item = toValueAt(plist_array_get_item(node, i), level + 1, error);
        if (!item) return std::nullopt;
        items.push_back(std::move(*item));
      }
      return Value(std::move(items));
    }
    case PLIST_DICT: {
      Dictionary entries;
      plist_dict_iter it = nullptr;
      plist_dict_new_iter(node, &it);
      // A failure ends the loop through this flag rather than by returning, so the current key and
      // the iterator, both allocated by libplist, are still freed. The items stay the node's own.
      bool ok = true;
      while (ok) {
        char* key = nullptr;
        plist_t item = nullptr;
        plist_dict_next_item(node, it, &key, &item);
        if (!item) {
          std::free(key);
          break;
        }
        auto v = toValueAt(item, level + 1, error);
        if (v) {
          entries[Value(std::string(key ? key : ""))] = std::move(*v);
        } else {
          ok = false;
        }
        std::free(key);
      }
      std::free(it);
      if (!ok) return std::nullopt;
      return Value(std::move(entries));
    }
    case PLIST_UID:
      corrupt(error, "unexpected archive reference");
      return std::nullopt;
    default:
      corrupt(error, "unknown value type");
      return std::nullopt;
  }
}

// The reverse of toValueAt; null means failure, with the error set for the cases refused here.
// Early returns free the partly built tree through its Node.
Node fromValueAt(const Value& value, int level, Error* error) {
  if (level > kPropertyListMaxDepth) {
    invalid(error, "nested too deep");
    return nullptr;
  }
  switch (value.kind()) {
    case Value::Kind::Bool:
      return Node(plist_new_bool(value.boolValue() ? 1 : 0));
    case Value::Kind::Integer:
    case Value::Kind::Unsigned:
      return newInteger(value);
    case Value::Kind::Real:
      return Node(plist_new_real(value.doubleValue()));
    case Value::Kind::String: {
      const std::string& s = value.asString();
      // libplist takes a C string here, so everything after the NUL would be lost silently.
      if (s.find('\0') != std::string::npos) {
        invalid(error, "string with a NUL character");
        return nullptr;
      }
      return Node(plist_new_string(s.c_str()));
    }
    case Value::Kind::Data: {
      const Data& d = value.asData();
      return Node(plist_new_data(reinterpret_cast<const char*>(d.data()), d.size()));
    }
    case Value::Kind::Date:
      return newDate(value.asDate(), error);
    case Value::Kind::Array: {
      Node array(plist_new_array());
      for (const Value& item : value.asArray()) {
        Node child = fromValueAt(item, level + 1, error);
        if (!child) return nullptr;
        // The array now owns the child; without release() it would be freed twice.
        plist_array_append_item(array.get(), child.release());
      }
      return array;
    }
    case Value::Kind::Dictionary: {
      Node dict(plist_new_dict());
      for (const auto& [key, item] : value.asDictionary()) {
        // Keys are also passed as C strings: "a\0b" would be stored as "a" and could collide with
        // another key.
        if (!key.isString() || key.asString().find('\0') != std::string::npos) {
          invalid(error, "dictionary key " + key.description() + " is no string");
          return nullptr;
        }
        Node child = fromValueAt(item, level + 1, error);
        if (!child) return nullptr;
        plist_dict_set_item(dict.get(), key.asString().c_str(), child.release());
      }
      return dict;
    }
    default:
      invalid(error, "cannot store " + value.description());
      return nullptr;
  }
}

}  // namespace

// `format` is written only on success.
Node parse(std::span<const std::uint8_t> bytes, PropertyListFormat* format, Error* error) {
  if (bytes.empty()) {
    corrupt(error, "no data");
    return nullptr;
  }
  // libplist takes a 32-bit length. Unchecked, the cast below would cut a size of 4 GiB plus 10
  // bytes to 10.
  if (bytes.size() > std::numeric_limits<std::uint32_t>::max()) {
    corrupt(error, "too large");
    return nullptr;
  }
  bool binary = startsWith(bytes, 0, kBinaryMagic);
  // Must come before libplist sees the bytes: its own parsing is what the limits protect. Whatever
  // lacks the binary magic is treated as XML.
  if (binary ? !checkBinary(bytes, error) : !checkXml(bytes, error)) return nullptr;
  plist_t root = nullptr;
  const char* p = reinterpret_cast<const char*>(bytes.data());
  auto length = static_cast<std::uint32_t>(bytes.size());
  if (binary) {
    plist_from_bin(p, length, &root);
  } else {
    plist_from_xml(p, length, &root);
  }
  if (!root) {
    corrupt(error, binary ? "unreadable binary property list" : "unreadable XML property list");
    return nullptr;
  }
  if (format) *format = binary ? PropertyListFormat::Binary : PropertyListFormat::Xml;
  return Node(root);
}

// The node stays the caller's. libplist's buffer is copied into Data and given back through the
// free function that matches the writer used.
std::optional<Data> serialize(plist_t node, PropertyListFormat format, Error* error) {
  char* out = nullptr;
  std::uint32_t length = 0;
  if (format == PropertyListFormat::Binary) {
    plist_to_bin(node, &out, &length);
  } else {
    plist_to_xml(node, &out, &length);
  }
  if (!out) {
    invalid(error, "could not be serialised");
    return std::nullopt;
  }
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(out);
  Data data(bytes, bytes + length);
  if (format == PropertyListFormat::Binary) {
    plist_to_bin_free(out);
  } else {
    plist_to_xml_free(out);
  }
  return data;
}

Node fromValue(const Value& value, Error* error) { return fromValueAt(value, 0, error); }

std::optional<Value> toValue(plist_t node, Error* error) { return toValueAt(node, 0, error); }

// Only values from 9223372036854775808 (2^63) up take the detour through XML; all others are made
// directly.
Node newInteger(const Value& value) {
  if (value.kind() == Value::Kind::Unsigned &&
      value.unsignedIntegerValue() >
          static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    // libplist makes its 128-bit (unsigned) integers only when reading one.
    std::string xml = "<plist version=\"1.0\"><integer>" +
                      std::to_string(value.unsignedIntegerValue()) + "</integer></plist>";
    plist_t node = nullptr;
    plist_from_xml(xml.data(), static_cast<std::uint32_t>(xml.size()), &node);
    if (node) return Node(node);
  }
  // The cast keeps the bit pattern of a negative number: -1 goes in as 64 ones.
  return Node(plist_new_uint(static_cast<std::uint64_t>(value.integerValue())));
}

Value integerValue(plist_t node) {
  std::uint64_t bits = 0;
  plist_get_uint_val(node, &bits);
  // Up to 2^63 - 1 both readings agree, which spares ordinary integers the XML round trip below.
  // For -5 the bits lie above that bound, the XML shows "<integer>-5", and the cast brings -5
  // back.
  if (bits <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return Value(static_cast<std::int64_t>(bits));
  }
  // The same bits are a negative number or a large unsigned one; only the
  // node's width tells, and libplist shows it in the XML it writes.
  bool negative = xmlOf(node).find("<integer>-") != std::string::npos;
  if (negative) return Value(static_cast<std::int64_t>(bits));
  return Value(bits);
}

// Splits the time into whole seconds, rounded down, and microseconds that are never negative:
// -1.25 becomes -2 and 750000, which dateValue adds up to -1.25 again. Both sides count from the
// same reference date, so nothing is shifted.
Node newDate(Date date, Error* error) {
  double t = date.timeIntervalSinceReferenceDate;
  double seconds = std::floor(t);
  // Tested before the casts, since converting a NaN or an out-of-range double to an integer is
  // undefined.
  if (!std::isfinite(t) || seconds < std::numeric_limits<std::int32_t>::min() ||
      seconds > std::numeric_limits<std::int32_t>::max()) {
    invalid(error, "date out of range");
    return nullptr;
  }
  auto sec = static_cast<std::int64_t>(seconds);
  auto usec = static_cast<std::int64_t>(std::llround((t - seconds) * 1e6));
  // Rounding can reach a full second: 5.9999997 gives 1000000 microseconds, carried over to 6 and
  // 0. At the largest 32-bit second there is no room to carry, so the fraction stops at 999999.
  if (usec >= 1000000) {
    if (sec == std::numeric_limits<std::int32_t>::max()) {
      usec = 999999;
    } else {
      ++sec;
      usec -= 1000000;
    }
  }
  return Node(plist_new_date(static_cast<std::int32_t>(sec), static_cast<std::int32_t>(usec)));
}

// The inverse of newDate, exact to the microsecond at best. Both parts start at 0, the result if
// libplist fills in nothing.
Date dateValue(plist_t node) {
  std::int32_t sec = 0, usec = 0;
  plist_get_date_val(node, &sec, &usec);
  return Date{static_cast<double>(sec) + static_cast<double>(usec) / 1e6};
}

}  // namespace platform::plistbridge
