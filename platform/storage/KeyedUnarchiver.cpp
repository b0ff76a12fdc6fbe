/*
 * Checks the frame of a keyed archive in create and then decodes objects on demand from its
 * "$objects" table. A decode call looks its key up in the innermost record of `records`;
 * decodeReference resolves the UID, checks the class against the allowed names and passes records
 * on to decodeRecord. For an object that runs a factory, which calls back into the same unarchiver
 * with its own record on top. Collections are decoded anew at each reference and objects once, so
 * counters bound the expansion. The first failure is kept and makes later decode calls answer nil
 * or zero values.
 */
#include "platform/storage/KeyedUnarchiver.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>
#include <utility>
#include <vector>

#include "platform/core/Object.h"
#include "platform/storage/ArchiveFormat.h"
#include "platform/storage/Coding.h"
#include "platform/storage/PropertyList.h"
#include "platform/storage/PropertyListCodec.h"
#include "platform/storage/StorageErrors.h"

namespace platform {
namespace {

std::string listOf(const ClassNameSet& names) {
  std::string out;
  for (const std::string& n : names) {
    if (!out.empty()) out += ", ";
    out += "'" + n + "'";
  }
  return "{" + out + "}";
}

using plistcodec::ArchiveUID;

// A field of a record; nil when absent or when `record` is no dictionary.
Value fieldOf(const Value& record, std::string_view key) { return record[Value(key)]; }

// What the registry says of one class name. An archive names few classes
// and refers to them many times, so a decoding asks once per name.
struct ClassFacts {
  bool known = false;
  bool propertyList = false;
  std::vector<std::string> chain;  // the class and its superclasses
  std::string family;  // the property-list class it belongs to (NSMutableArray: NSArray)
};

class ClassFactsCache {
 public:
  // The reference stays valid while more names are added, because std::map does not move its
  // entries. isAllowed relies on this when it holds one entry and looks up others. Unknown names
  // are cached too.
  const ClassFacts& of(std::string_view name) {
    auto it = facts_.find(name);
    if (it != facts_.end()) return it->second;
    ClassFacts f;
    f.known = ArchiveClassRegistry::isKnown(name);
    f.propertyList = ArchiveClassRegistry::isPropertyListClass(name);
    f.chain = ArchiveClassRegistry::classChain(name);
    // The last match wins. With the class first and its superclasses after it, NSMutableArray,
    // NSArray, NSObject gives the family NSArray.
    for (const std::string& c : f.chain) {
      if (ArchiveClassRegistry::isPropertyListClass(c)) f.family = c;
    }
    return facts_.emplace(std::string(name), std::move(f)).first->second;
  }

  // Tries three ways in: a property-list class inside a collection, a listed class somewhere in
  // the chain, and a listed class of the same family. With only NSMutableArray listed, an NSArray
  // record passes the third way, as both have the family NSArray. The third way is closed to
  // classes that are not property-list classes, so listing a subclass does not admit its
  // superclass.
  bool isAllowed(const std::string& name, const ClassNameSet& allowed, bool insideCollection) {
    const ClassFacts& f = of(name);
    if (insideCollection && f.propertyList) return true;
    for (const std::string& c : f.chain) {
      if (allowed.count(c)) return true;
    }
    if (!f.propertyList) return false;
    for (const std::string& a : allowed) {
      const ClassFacts& listed = of(a);
      if (listed.propertyList && listed.family == f.family) return true;
    }
    return false;
  }

 private:
  std::map<std::string, ClassFacts, std::less<>> facts_;
};

}  // namespace

struct KeyedUnarchiver::State {
  Value root;
  ClassFactsCache classes;
  Array objects;
  std::vector<Value> records;  // front: "$top"
  // Finished objects by UID, so that all references to one object share one instance. Collections,
  // text and data are not kept here.
  std::map<std::uint64_t, Value> decodedObjects;
  // One flag per entry of `objects`, set while the factory for that entry runs. This is how a
  // cycle is noticed.
  std::vector<bool> inProgress;
  // Counts references followed plus the values that factories report, over the whole life of the
  // unarchiver.
  std::uint64_t steps = 0;
  std::uint64_t decodedBytes = 0;
  std::optional<Error> failure;
  KeyedUnarchiver* owner = nullptr;

  void fail(std::string why) {
    if (failure) return;
    Error e;
    setStorageError(&e, kCoderReadCorruptError, "The archive could not be read: " + why);
    failure = std::move(e);
  }

  // Looks only in the innermost record, so a factory sees its own fields and not those of the
  // object around it. The key is escaped as KeyedArchiver escapes it when writing.
  Value field(std::string_view key) const {
    if (records.empty()) return Value();
    return fieldOf(records.back(), archive::escapeKey(key));
  }

  // The bounds check here is what lets other code index `objects` and `inProgress` with the answer
  // unchecked. With 3 objects, UID 2 passes and UID 3 fails.
  std::optional<std::uint64_t> uidOf(const Value& node) {
    auto uid = ArchiveUID::of(node);
    if (!uid) {
      fail("an object reference is missing or malformed");
      return std::nullopt;
    }
    if (*uid >= objects.size()) {
      fail("an object reference lies outside the archive");
      return std::nullopt;
    }
    return uid;
  }

  std::optional<std::string> classNameOf(const Value& record) {
    auto classUid = uidOf(fieldOf(record, archive::kClassKey));
    if (!classUid) return std::nullopt;
    // An entry that is no dictionary gives nil here and so ends as a malformed class record.
    Value name = fieldOf(objects[*classUid], archive::kClassNameKey);
    if (!name.isString()) {
      fail("a class record is malformed");
      return std::nullopt;
    }
    return name.asString();
  }

  // Text and data are copied at each reference to them: count what the
  // copies add up to, so that shared references cannot expand without bound.
  std::optional<Value> counted(Value value) {
    std::uint64_t size =
        value.isString() ? value.asString().size() : (value.isData() ? value.asData().size() : 0);
    // Numbers and booleans add 0. A 1000-byte string referred to 50 times adds 50000, although the
    // archive stores it once.
    decodedBytes += size;
    if (decodedBytes > kPropertyListMaxExpandedBytes) {
      fail("with its shared objects expanded it holds more than " +
           std::to_string(kPropertyListMaxExpandedBytes) +
           " bytes of text and data (the size limit)");
      return std::nullopt;
    }
    return value;
  }

  bool count(std::uint64_t values) {
    // Capping the addend at one past the limit keeps a huge count from wrapping `steps` round to a
    // small number, and still pushes it over the limit.
    steps += std::min(values, kPropertyListMaxNodes + 1);
    if (steps <= kPropertyListMaxNodes) return true;
    fail("with its shared objects expanded it holds more than " +
         std::to_string(kPropertyListMaxNodes) + " objects (the value limit)");
    return false;
  }

  // Resolves one reference that uidOf has checked. An empty optional means failure, while an
  // optional holding a nil Value means the reference was to nil; callers have to keep the two
  // apart.
  std::optional<Value> decodeReference(std::uint64_t uid, const ClassNameSet& allowed,
                                       bool insideCollection, const std::string& key) {
    // Counted before the cache is consulted, so repeated references to one finished object use up
    // the limit as well.
    if (failure || !count(1)) return std::nullopt;
    if (records.size() > static_cast<std::size_t>(kPropertyListMaxDepth)) {
      fail("objects are nested deeper than " + std::to_string(kPropertyListMaxDepth) +
           " levels (the nesting limit)");
      return std::nullopt;
    }
    const Value& node = objects[uid];
    std::string className;
    switch (node.kind()) {
      case Value::Kind::String:
        // Only entry 0 means nil. The same text at another index is an ordinary string.
        if (uid == 0 && node.asString() == archive::kNullString) return Value();
        className = "NSString";
        break;
      case Value::Kind::Bool:
      case Value::Kind::Integer:
      case Value::Kind::Unsigned:
      case Value::Kind::Real:
        className = "NSNumber";
        break;
      case Value::Kind::Data:
        className = "NSData";
        break;
      case Value::Kind::Dictionary: {
        auto name = classNameOf(node);
        if (!name) return std::nullopt;
        className = std::move(*name);
        break;
      }
      default:
        fail("an object has an unknown form");
        return std::nullopt;
    }
    if (!classes.of(className).known) {
      fail("value for key '" + key + "' is of the unknown class '" + className + "'");
      return std::nullopt;
    }
    // Checked at each reference and ahead of the cache in decodeRecord, so an object decoded under
    // one allow-list is not handed to a caller whose list leaves it out.
    if (!classes.isAllowed(className, allowed, insideCollection)) {
      fail("value for key '" + key + "' was of unexpected class '" + className +
           "'; allowed classes are " + listOf(allowed));
      return std::nullopt;
    }
    if (!node.isDictionary()) return counted(node);
    return decodeRecord(uid, node, className, allowed, key);
  }

  std::optional<Value> decodeRecord(std::uint64_t uid, const Value& record,
                                    const std::string& className, const ClassNameSet& allowed,
                                    const std::string& key) {
    // The family picks the decoder, so a mutable class and its immutable counterpart take the same
    // branch.
    const std::string family = classes.of(className).family;
    if (family == "NSArray") {
      Value items = fieldOf(record, archive::kObjectsKey);
      if (!items.isArray()) return fail("an array record is malformed"), std::nullopt;
      Array out;
      // The cap limits what is allocated ahead on the word of the archive; longer arrays grow as
      // their elements decode.
      out.reserve(std::min<std::size_t>(items.count(), 1024));
      // An array that contains itself never reaches the `inProgress` test below. This entry makes
      // each round one level deeper, until the nesting or value limit ends it.
      Nesting nesting(*this, record);
      for (const Value& element : items.asArray()) {
        auto item = decodeElement(element, allowed, key);
        if (!item) return std::nullopt;
        out.push_back(std::move(*item));
      }
      return Value(std::move(out));
    }
    if (family == "NSDictionary") {
      Value keys = fieldOf(record, archive::kKeysKey);
      Value items = fieldOf(record, archive::kObjectsKey);
      // Keys and items are parallel lists, and the loop below indexes both with one counter, so
      // their lengths must match.
      if (!keys.isArray() || !items.isArray() || keys.count() != items.count()) {
        return fail("a dictionary record is malformed"), std::nullopt;
      }
      Dictionary out;
      Nesting nesting(*this, record);
      for (std::size_t i = 0; i < keys.count(); ++i) {
        auto k = decodeElement(keys.asArray()[i], allowed, key);
        if (!k) return std::nullopt;
        auto v = decodeElement(items.asArray()[i], allowed, key);
        if (!v) return std::nullopt;
        // When a key occurs twice, the later pair replaces the earlier one.
        out[std::move(*k)] = std::move(*v);
      }
      return Value(std::move(out));
    }
    if (family == "NSDate") {
      Value time = fieldOf(record, archive::kTimeKey);
      // isNumber alone would let a boolean through, hence the second test.
      if (!time.isNumber() || time.isBool())
        return fail("a date record is malformed"), std::nullopt;
      return Value(Date{time.doubleValue()});
    }
    if (family == "NSNull") return Value::null();
    // Strings and data in a record of their own, as archivers write the
    // mutable classes (and the string "$null").
    if (family == "NSString") {
      Value text = fieldOf(record, archive::kStringKey);
      if (!text.isString()) return fail("a string record is malformed"), std::nullopt;
      return counted(std::move(text));
    }
    if (family == "NSData") {
      Value bytes = fieldOf(record, archive::kDataKey);
      if (!bytes.isData()) return fail("a data record is malformed"), std::nullopt;
      return counted(std::move(bytes));
    }
    // Property-list classes without a branch above stop here, such as a number written as a
    // record. What follows is only for classes that have a factory.
    if (!family.empty()) return fail("a " + className + " record is malformed"), std::nullopt;

    auto cached = decodedObjects.find(uid);
    if (cached != decodedObjects.end()) return cached->second;
    // Reached when the factory for this entry, directly or through other objects, asks for the
    // entry again. There is no finished object to answer yet.
    if (inProgress[uid])
      return fail("an object refers to itself while being decoded"), std::nullopt;
    auto factory = ArchiveClassRegistry::factory(className);
    if (!factory) return fail("the class '" + className + "' cannot be decoded"), std::nullopt;
    inProgress[uid] = true;
    std::shared_ptr<Object> object;
    {
      // The scope ends with the factory call, so the record is popped before anything else is
      // decoded. The factory reads through `owner`, whose calls see this record as the innermost.
      Nesting nesting(*this, record);
      object = factory(*owner);
    }
    inProgress[uid] = false;
    // Tested before the object is looked at: a factory may answer an object even though one of its
    // reads failed, and that object must not enter the cache.
    if (failure) return std::nullopt;
    if (!object)
      return fail("an object of class '" + className + "' could not be decoded"), std::nullopt;
    Value value(std::move(object));
    decodedObjects.emplace(uid, value);
    return value;
  }

  // Collection elements: references to non-nil values.
  std::optional<Value> decodeElement(const Value& node, const ClassNameSet& allowed,
                                     const std::string& key) {
    // Passes insideCollection as true, which admits property-list classes without their being
    // listed. Other classes still need to be in `allowed`.
    auto uid = uidOf(node);
    if (!uid) return std::nullopt;
    auto value = decodeReference(*uid, allowed, true, key);
    if (value && value->isNone()) return fail("a collection holds nil"), std::nullopt;
    return value;
  }

  // Keeps the record being decoded current for the factory and counts nesting.
  struct Nesting {
    State& state;
    Nesting(State& s, const Value& record) : state(s) { state.records.push_back(record); }
    ~Nesting() { state.records.pop_back(); }
  };
};

KeyedUnarchiver::KeyedUnarchiver() : state_(std::make_unique<State>()) { state_->owner = this; }

KeyedUnarchiver::~KeyedUnarchiver() = default;

// Checks the parts that State takes for granted: a top record that is a dictionary and a non-empty
// object table. The entries themselves are checked only when a reference reaches them.
std::unique_ptr<KeyedUnarchiver> KeyedUnarchiver::create(std::span<const std::uint8_t> data,
                                                         Error* error) {
  auto notAnArchive = [&](const std::string& why) {
    setStorageError(error, kCoderReadCorruptError, "The data is no keyed archive: " + why);
    return nullptr;
  };
  Error parseError;
  auto root =
      plistcodec::read(data, plistcodec::Options{.archiveReferences = true}, nullptr, &parseError);
  if (!root) return notAnArchive(parseError.localizedDescription());
  if (!root->isDictionary()) return notAnArchive("its root is no dictionary");
  Value archiver = fieldOf(*root, archive::kArchiverKey);
  Value version = fieldOf(*root, archive::kVersionKey);
  Value top = fieldOf(*root, archive::kTopKey);
  Value objects = fieldOf(*root, archive::kObjectsArrayKey);
  if (!archiver.isString() || archiver.asString() != archive::kArchiverName) {
    return notAnArchive("unknown archiver");
  }
  // A boolean is ruled out by name because it can also count as an integer; the sign is tested
  // before the unsigned comparison.
  if (!version.isInteger() || version.isBool() || version.integerValue() < 0 ||
      version.unsignedIntegerValue() != archive::kVersion) {
    return notAnArchive("unknown version");
  }
  if (!top.isDictionary()) return notAnArchive("no top-level record");
  if (!objects.isArray() || objects.count() == 0) return notAnArchive("no objects");

  std::unique_ptr<KeyedUnarchiver> unarchiver(new KeyedUnarchiver());
  State& s = *unarchiver->state_;
  s.objects = objects.asArray();
  // Has to match the length of `objects`, since both are indexed by the same UID.
  s.inProgress.assign(s.objects.size(), false);
  s.records.push_back(top);
  s.root = std::move(*root);
  return unarchiver;
}

std::optional<Value> KeyedUnarchiver::unarchivedObject(std::span<const std::uint8_t> data,
                                                       const ClassNameSet& allowedClasses,
                                                       Error* error) {
  auto unarchiver = create(data, error);
  if (!unarchiver) return std::nullopt;
  // Separates a missing root from a nil one: a root that refers to UID 0 is present, passes this
  // test and decodes to a nil Value.
  if (!unarchiver->containsValueForKey(archive::kRootKey)) {
    setStorageError(error, kCoderValueNotFoundError, "The archive holds no root object.");
    return std::nullopt;
  }
  Value value = unarchiver->decodeObjectOfClasses(archive::kRootKey, allowedClasses);
  // The decode call answers nil both for nil and for a failure, so the failure has to be asked for
  // separately.
  if (unarchiver->state_->failure) {
    if (error) *error = *unarchiver->state_->failure;
    return std::nullopt;
  }
  return value;
}

bool KeyedUnarchiver::containsValueForKey(std::string_view key) const {
  return !state_->field(key).isNone();
}

// Starts with insideCollection false, so at this level even an array or a string needs its class
// listed. A caller tells nil from a failure through error().
Value KeyedUnarchiver::decodeObjectOfClasses(std::string_view key,
                                             const ClassNameSet& allowedClasses) {
  State& s = *state_;
  if (s.failure) return Value();
  Value field = s.field(key);
  if (field.isNone()) return Value();
  auto uid = s.uidOf(field);
  if (!uid) return Value();
  auto value = s.decodeReference(*uid, allowedClasses, false, std::string(key));
  return value ? std::move(*value) : Value();
}

Value KeyedUnarchiver::decodeObjectOfClass(std::string_view key, std::string_view className) {
  return decodeObjectOfClasses(key, ClassNameSet{std::string(className)});
}

bool KeyedUnarchiver::decodeBool(std::string_view key) {
  Value field = state_->field(key);
  // An earlier failure gives the default as well, so a factory can run to its end without testing
  // each read.
  if (field.isNone() || state_->failure) return false;
  if (field.isBool() || field.isInteger()) return field.integerValue() != 0;
  state_->fail("the value for key '" + std::string(key) + "' is no boolean");
  return false;
}

std::int64_t KeyedUnarchiver::decodeInt64(std::string_view key) {
  Value field = state_->field(key);
  if (field.isNone() || state_->failure) return 0;
  // An unsigned value is not accepted here, even though decodeBool and decodeDouble take integers
  // through isInteger.
  if (field.kind() == Value::Kind::Integer || field.isBool()) return field.integerValue();
  if (field.isReal()) {
    double d = field.doubleValue();
    // The upper bound is exclusive because 2^63 is one more than the largest int64, while -2^63
    // itself fits. The cast drops the fraction: 2.9 gives 2 and -2.9 gives -2. The finite test
    // keeps NaN and infinities from the cast.
    if (std::isfinite(d) && d >= -9223372036854775808.0 && d < 9223372036854775808.0) {
      return static_cast<std::int64_t>(d);
    }
  }
  state_->fail("the value for key '" + std::string(key) + "' is no 64-bit integer");
  return 0;
}

double KeyedUnarchiver::decodeDouble(std::string_view key) {
  Value field = state_->field(key);
  if (field.isNone() || state_->failure) return 0;
  // Integers are converted, but a boolean is refused, unlike in decodeInt64.
  if (field.isReal() || (field.isInteger() && !field.isBool())) return field.doubleValue();
  state_->fail("the value for key '" + std::string(key) + "' is no number");
  return 0;
}

Data KeyedUnarchiver::decodeBytes(std::string_view key) {
  Value field = state_->field(key);
  if (field.isNone() || state_->failure) return {};
  if (!field.isData()) {
    state_->fail("the value for key '" + std::string(key) + "' is no data");
    return {};
  }
  return field.asData();
}

// Adds to the same counter as decodeReference. After an earlier failure it answers false without
// counting, so a factory's loop can stop on the answer alone.
bool KeyedUnarchiver::countExpandedValues(std::uint64_t count) {
  return !state_->failure && state_->count(count);
}

void KeyedUnarchiver::failWithError(Error error) {
  if (!state_->failure) state_->failure = std::move(error);
}

const std::optional<Error>& KeyedUnarchiver::error() const { return state_->failure; }

}  // namespace platform
