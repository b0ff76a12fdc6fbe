/*
 * Flattens a graph of values into the "$objects" table and writes it as a binary property list.
 * encodeObject hands a value to State::encode, which adds it, or a record for it, to the table and
 * answers its index, the UID stored under the key in the current record. An object's
 * encodeWithCoder calls back into the same archiver, and the `records` stack decides which record
 * those calls fill. The first failure sticks: later encodes do nothing and encodedData reports it.
 * encodedData has to come last, since it moves the table out.
 */
#include "platform/storage/KeyedArchiver.h"

#include <utility>

#include "platform/core/Object.h"
#include "platform/storage/ArchiveFormat.h"
#include "platform/storage/Coding.h"
#include "platform/storage/PropertyList.h"
#include "platform/storage/PropertyListCodec.h"
#include "platform/storage/StorageErrors.h"

namespace platform {

using plistcodec::ArchiveUID;

struct KeyedArchiver::State {
  Array objects;                     // "$objects"; index 0 is "$null"
  // Raw pointers to `top` and to locals of encodeObject, so each must be popped before its
  // Dictionary goes out of scope. The size of the stack doubles as the nesting depth.
  std::vector<Dictionary*> records;  // records being written; front is "$top"
  Dictionary top;
  std::map<std::string, std::uint64_t, std::less<>> classUids;
  // Keyed by address: a second reference to one object answers the first UID, while equal but
  // separate objects get entries of their own.
  std::map<const Object*, std::uint64_t> objectUids;
  std::vector<std::shared_ptr<Object>> keptAlive;  // so no address is reused while archiving
  std::optional<Error> failure;
  bool finished = false;
  KeyedArchiver* owner = nullptr;

  // The marker has to be added first to land at index 0, the UID that encode answers for nil.
  State() {
    objects.emplace_back(archive::kNullString);
    records.push_back(&top);
  }

  void fail(std::string why) {
    if (failure) return;
    Error e;
    setStorageError(&e, kCoderInvalidValueError, std::move(why));
    failure = std::move(e);
  }

  bool usable() const { return !failure && !finished; }

  // Writes to the innermost record. KeyedUnarchiver looks fields up through the same escapeKey, so
  // both sides must change together. A key written twice keeps the later value.
  void set(std::string_view key, Value value) {
    (*records.back())[Value(archive::escapeKey(key))] = std::move(value);
  }

  std::uint64_t add(Value value) {
    objects.push_back(std::move(value));
    return objects.size() - 1;
  }

  // Takes a slot whose UID is fixed while the children are still being added. The caller fills it
  // through objects[uid] afterwards; a reference held across the adds could dangle as the array
  // grows.
  std::uint64_t reserve() { return add(Value()); }

  // Adds one class record per name and shares it between all instances. A name for which the
  // registry has no chain is written as a direct subclass of NSObject.
  std::uint64_t classUid(const std::string& name) {
    auto it = classUids.find(name);
    if (it != classUids.end()) return it->second;
    Array chain;
    std::vector<std::string> names = ArchiveClassRegistry::classChain(name);
    if (names.empty()) names = {name, "NSObject"};
    for (const std::string& n : names) chain.emplace_back(n);
    std::uint64_t uid = add(Value::dictionary({{Value(archive::kClassNameKey), Value(name)},
                                               {Value(archive::kClassesKey), Value(chain)}}));
    classUids.emplace(name, uid);
    return uid;
  }

  // A record {"$class": …} for a built-in class; the caller adds its fields.
  Dictionary classRecord(const std::string& className) {
    Dictionary record;
    record[Value(archive::kClassKey)] = ArchiveUID::make(classUid(className));
    return record;
  }

  // Encodes a value into "$objects" and answers its UID (0 for nil).
  std::optional<std::uint64_t> encode(const Value& value) {
    if (!usable()) return std::nullopt;
    // The stack starts with one entry, so a root value is tested at size 1 and the items of a root
    // array at size 2. The test also bounds the recursion of encode.
    if (records.size() > static_cast<std::size_t>(kPropertyListMaxDepth)) {
      fail("The value is nested too deep to archive.");
      return std::nullopt;
    }
    switch (value.kind()) {
      case Value::Kind::None:
        return 0;
      case Value::Kind::Bool:
      case Value::Kind::Integer:
      case Value::Kind::Unsigned:
      case Value::Kind::Real:
      case Value::Kind::String:
      case Value::Kind::Data: {
        if (value.isString() && value.asString() == archive::kNullString) {
          // The marker string itself goes into a string record so that it
          // never reads back as nil.
          Dictionary record = classRecord("NSString");
          record[Value(archive::kStringKey)] = Value(archive::kNullString);
          return add(Value(std::move(record)));
        }
        std::string what;
        if (!plistcodec::checkWritable(value, {}, &what)) {
          fail("The value cannot be archived: " + what + ".");
          return std::nullopt;
        }
        // Plain values are not merged: encoding the same string twice adds two entries.
        return add(value);
      }
      case Value::Kind::Date: {
        Dictionary record = classRecord("NSDate");
        record[Value(archive::kTimeKey)] = Value(value.asDate().timeIntervalSinceReferenceDate);
        return add(Value(std::move(record)));
      }
      case Value::Kind::Null:
        return add(Value(classRecord("NSNull")));
      case Value::Kind::Array: {
        // For the array ["a"] in a fresh archiver the array reserves UID 1, "a" becomes 2 and the
        // NSArray class record 3. Slot 1 is then filled with the item list [2] and the class
        // reference 3.
        std::uint64_t uid = reserve();
        Array items;
        for (const Value& item : value.asArray()) {
          auto child = encodeNested(item);
          // The reserved slot stays empty here, but the recorded failure keeps encodedData from
          // writing the table.
          if (!child) return std::nullopt;
          items.push_back(ArchiveUID::make(*child));
        }
        Dictionary record = classRecord("NSArray");
        record[Value(archive::kObjectsKey)] = Value(std::move(items));
        objects[uid] = Value(std::move(record));
        return uid;
      }
      case Value::Kind::Dictionary: {
        std::uint64_t uid = reserve();
        Array keys;
        Array items;
        for (const auto& [key, item] : value.asDictionary()) {
          auto keyUid = encodeNested(key);
          if (!keyUid) return std::nullopt;
          auto itemUid = encodeNested(item);
          if (!itemUid) return std::nullopt;
          // Index 0 is taken by the marker, so UID 0 can only mean nil and one test covers both
          // the key and the item.
          if (*keyUid == 0 || *itemUid == 0) {
            fail("A dictionary holds nil.");
            return std::nullopt;
          }
          keys.push_back(ArchiveUID::make(*keyUid));
          items.push_back(ArchiveUID::make(*itemUid));
        }
        Dictionary record = classRecord("NSDictionary");
        record[Value(archive::kKeysKey)] = Value(std::move(keys));
        record[Value(archive::kObjectsKey)] = Value(std::move(items));
        objects[uid] = Value(std::move(record));
        return uid;
      }
      case Value::Kind::Object:
        return encodeObject(value.asObject());
      default:
        fail("The value " + value.description() + " cannot be archived.");
        return std::nullopt;
    }
  }

  // Collections count toward the nesting limit like objects do.
  std::optional<std::uint64_t> encodeNested(const Value& value) {
    // Pushes the current record a second time, so the depth grows although the collection has no
    // record that set() could write to.
    records.push_back(records.back());
    auto uid = encode(value);
    records.pop_back();
    return uid;
  }

  std::optional<std::uint64_t> encodeObject(const std::shared_ptr<Object>& object);
};

std::optional<std::uint64_t> KeyedArchiver::State::encodeObject(
    const std::shared_ptr<Object>& object) {
  auto known = objectUids.find(object.get());
  if (known != objectUids.end()) return known->second;
  const auto* coding = dynamic_cast<const Coding*>(object.get());
  if (!coding) {
    fail("The object " + object->description() + " cannot be archived.");
    return std::nullopt;
  }
  std::string className = coding->archiveClassName();
  std::uint64_t uid = reserve();
  // Registered before encodeWithCoder runs, so an object that reaches itself again gets this UID
  // instead of recursing without end. KeyedUnarchiver fails when decoding follows such a cycle.
  objectUids.emplace(object.get(), uid);
  keptAlive.push_back(object);
  Dictionary record;
  records.push_back(&record);
  coding->encodeWithCoder(*owner);
  records.pop_back();
  if (failure) return std::nullopt;
  // Stored directly, not through set(), because the class key is part of the format and must not
  // be escaped like a field name.
  record[Value(archive::kClassKey)] = ArchiveUID::make(classUid(className));
  objects[uid] = Value(std::move(record));
  return uid;
}

KeyedArchiver::KeyedArchiver() : state_(std::make_unique<State>()) { state_->owner = this; }

KeyedArchiver::~KeyedArchiver() = default;

std::optional<Data> KeyedArchiver::archivedData(const Value& rootObject, Error* error) {
  KeyedArchiver archiver;
  archiver.encodeObject(rootObject, archive::kRootKey);
  return archiver.encodedData(error);
}

void KeyedArchiver::encodeObject(const Value& value, std::string_view key) {
  // Leaving the key out is enough for nil, since the unarchiver answers nil for a missing key.
  if (!state_->usable() || value.isNone()) return;
  auto uid = state_->encode(value);
  if (uid) state_->set(key, ArchiveUID::make(*uid));
}

// Scalars and bytes are stored inline in the record, with no entry in "$objects". The matching
// decode methods expect them there and not behind a UID.
void KeyedArchiver::encodeBool(bool value, std::string_view key) {
  if (state_->usable()) state_->set(key, Value(value));
}

void KeyedArchiver::encodeInt64(std::int64_t value, std::string_view key) {
  if (state_->usable()) state_->set(key, Value(value));
}

void KeyedArchiver::encodeDouble(double value, std::string_view key) {
  if (state_->usable()) state_->set(key, Value(value));
}

void KeyedArchiver::encodeBytes(const Data& bytes, std::string_view key) {
  if (state_->usable()) state_->set(key, Value(bytes));
}

bool KeyedArchiver::failed() const { return state_->failure.has_value(); }

std::optional<Data> KeyedArchiver::encodedData(Error* error) {
  State& s = *state_;
  // A failed archiver passes this test, so asking again repeats its first failure instead of
  // complaining about a finished archive.
  if (s.finished && !s.failure) {
    setStorageError(error, kCoderInvalidValueError, "The archive was already finished.");
    return std::nullopt;
  }
  s.finished = true;
  if (s.failure) {
    if (error) *error = *s.failure;
    return std::nullopt;
  }
  Value root = Value::dictionary({
      {Value(archive::kArchiverKey), Value(archive::kArchiverName)},
      {Value(archive::kVersionKey), Value(archive::kVersion)},
      {Value(archive::kTopKey), Value(std::move(s.top))},
      {Value(archive::kObjectsArrayKey), Value(std::move(s.objects))},
  });
  s.objects.clear();
  // KeyedUnarchiver::create reads with the same archiveReferences option, which the UIDs in the
  // tree depend on.
  return plistcodec::writeBinary(root, plistcodec::Options{.archiveReferences = true}, error);
}

}  // namespace platform
