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
#include "platform/storage/PlistBridge.h"
#include "platform/storage/PropertyList.h"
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

std::string stringOf(plist_t node) {
  std::uint64_t length = 0;
  const char* s = plist_get_string_ptr(node, &length);
  return s ? std::string(s, length) : std::string();
}

bool isType(plist_t node, plist_type type) { return node && plist_get_node_type(node) == type; }

// The property-list class a mutable one belongs to (NSMutableArray: NSArray).
std::string propertyListFamily(std::string_view name) {
  std::string family;
  for (const std::string& c : ArchiveClassRegistry::classChain(name)) {
    if (ArchiveClassRegistry::isPropertyListClass(c)) family = c;
  }
  return family;
}

bool isAllowed(const std::string& name, const ClassNameSet& allowed, bool insideCollection) {
  if (insideCollection && ArchiveClassRegistry::isPropertyListClass(name)) return true;
  for (const std::string& c : ArchiveClassRegistry::classChain(name)) {
    if (allowed.count(c)) return true;
  }
  if (!ArchiveClassRegistry::isPropertyListClass(name)) return false;
  std::string family = propertyListFamily(name);
  for (const std::string& a : allowed) {
    if (ArchiveClassRegistry::isPropertyListClass(a) && propertyListFamily(a) == family)
      return true;
  }
  return false;
}

}  // namespace

struct KeyedUnarchiver::State {
  plistbridge::Node root;
  std::vector<plist_t> objects;
  std::vector<plist_t> records;  // front: "$top"
  std::map<std::uint64_t, Value> decodedObjects;
  std::vector<bool> inProgress;
  std::size_t steps = 0;
  std::optional<Error> failure;
  KeyedUnarchiver* owner = nullptr;

  void fail(std::string why) {
    if (failure) return;
    Error e;
    setStorageError(&e, kCoderReadCorruptError, "The archive could not be read: " + why);
    failure = std::move(e);
  }

  plist_t field(std::string_view key) const {
    if (records.empty()) return nullptr;
    return plist_dict_get_item(records.back(), archive::escapeKey(key).c_str());
  }

  plist_t fieldOf(plist_t record, const char* key) const {
    return plist_dict_get_item(record, key);
  }

  std::optional<std::uint64_t> uidOf(plist_t node) {
    if (!isType(node, PLIST_UID)) {
      fail("an object reference is missing or malformed");
      return std::nullopt;
    }
    std::uint64_t uid = 0;
    plist_get_uid_val(node, &uid);
    if (uid >= objects.size()) {
      fail("an object reference lies outside the archive");
      return std::nullopt;
    }
    return uid;
  }

  std::optional<std::string> classNameOf(plist_t record) {
    auto classUid = uidOf(fieldOf(record, archive::kClassKey));
    if (!classUid) return std::nullopt;
    plist_t classRecord = objects[*classUid];
    plist_t name =
        isType(classRecord, PLIST_DICT) ? fieldOf(classRecord, archive::kClassNameKey) : nullptr;
    if (!isType(name, PLIST_STRING)) {
      fail("a class record is malformed");
      return std::nullopt;
    }
    return stringOf(name);
  }

  std::optional<Value> decodeReference(std::uint64_t uid, const ClassNameSet& allowed,
                                       bool insideCollection, const std::string& key) {
    if (failure) return std::nullopt;
    if (++steps > kPropertyListMaxNodes) {
      fail("it holds too many objects");
      return std::nullopt;
    }
    if (records.size() > static_cast<std::size_t>(kPropertyListMaxDepth)) {
      fail("objects are nested too deep");
      return std::nullopt;
    }
    plist_t node = objects[uid];
    std::string className;
    switch (plist_get_node_type(node)) {
      case PLIST_STRING:
        if (uid == 0 && stringOf(node) == archive::kNullString) return Value();
        className = "NSString";
        break;
      case PLIST_BOOLEAN:
      case PLIST_UINT:
      case PLIST_REAL:
        className = "NSNumber";
        break;
      case PLIST_DATA:
        className = "NSData";
        break;
      case PLIST_DICT: {
        auto name = classNameOf(node);
        if (!name) return std::nullopt;
        className = std::move(*name);
        break;
      }
      default:
        fail("an object has an unknown form");
        return std::nullopt;
    }
    if (!ArchiveClassRegistry::isKnown(className)) {
      fail("value for key '" + key + "' is of the unknown class '" + className + "'");
      return std::nullopt;
    }
    if (!isAllowed(className, allowed, insideCollection)) {
      fail("value for key '" + key + "' was of unexpected class '" + className +
           "'; allowed classes are " + listOf(allowed));
      return std::nullopt;
    }
    if (plist_get_node_type(node) != PLIST_DICT) {
      Error error;
      auto value = plistbridge::toValue(node, &error);
      if (!value) fail(error.localizedDescription());
      return value;
    }
    return decodeRecord(uid, node, className, allowed, key);
  }

  std::optional<Value> decodeRecord(std::uint64_t uid, plist_t record, const std::string& className,
                                    const ClassNameSet& allowed, const std::string& key) {
    std::string family = propertyListFamily(className);
    if (family == "NSArray") {
      plist_t items = fieldOf(record, archive::kObjectsKey);
      if (!isType(items, PLIST_ARRAY)) return fail("an array record is malformed"), std::nullopt;
      Array out;
      std::uint32_t n = plist_array_get_size(items);
      out.reserve(std::min<std::uint32_t>(n, 1024));
      Nesting nesting(*this, record);
      for (std::uint32_t i = 0; i < n; ++i) {
        auto item = decodeElement(plist_array_get_item(items, i), allowed, key);
        if (!item) return std::nullopt;
        out.push_back(std::move(*item));
      }
      return Value(std::move(out));
    }
    if (family == "NSDictionary") {
      plist_t keys = fieldOf(record, archive::kKeysKey);
      plist_t items = fieldOf(record, archive::kObjectsKey);
      if (!isType(keys, PLIST_ARRAY) || !isType(items, PLIST_ARRAY) ||
          plist_array_get_size(keys) != plist_array_get_size(items)) {
        return fail("a dictionary record is malformed"), std::nullopt;
      }
      Dictionary out;
      Nesting nesting(*this, record);
      std::uint32_t n = plist_array_get_size(keys);
      for (std::uint32_t i = 0; i < n; ++i) {
        auto k = decodeElement(plist_array_get_item(keys, i), allowed, key);
        if (!k) return std::nullopt;
        auto v = decodeElement(plist_array_get_item(items, i), allowed, key);
        if (!v) return std::nullopt;
        out[std::move(*k)] = std::move(*v);
      }
      return Value(std::move(out));
    }
    if (family == "NSDate") {
      plist_t time = fieldOf(record, archive::kTimeKey);
      if (!isType(time, PLIST_REAL)) return fail("a date record is malformed"), std::nullopt;
      double t = 0;
      plist_get_real_val(time, &t);
      return Value(Date{t});
    }
    if (family == "NSNull") return Value::null();
    if (family == "NSString") {
      plist_t s = fieldOf(record, archive::kStringKey);
      if (!isType(s, PLIST_STRING)) return fail("a string record is malformed"), std::nullopt;
      return Value(stringOf(s));
    }
    if (!family.empty()) return fail("a " + className + " record is malformed"), std::nullopt;

    auto cached = decodedObjects.find(uid);
    if (cached != decodedObjects.end()) return cached->second;
    if (inProgress[uid])
      return fail("an object refers to itself while being decoded"), std::nullopt;
    auto factory = ArchiveClassRegistry::factory(className);
    if (!factory) return fail("the class '" + className + "' cannot be decoded"), std::nullopt;
    inProgress[uid] = true;
    std::shared_ptr<Object> object;
    {
      Nesting nesting(*this, record);
      object = factory(*owner);
    }
    inProgress[uid] = false;
    if (failure) return std::nullopt;
    if (!object)
      return fail("an object of class '" + className + "' could not be decoded"), std::nullopt;
    Value value(std::move(object));
    decodedObjects.emplace(uid, value);
    return value;
  }

  // Collection elements: references to non-nil values.
  std::optional<Value> decodeElement(plist_t node, const ClassNameSet& allowed,
                                     const std::string& key) {
    auto uid = uidOf(node);
    if (!uid) return std::nullopt;
    auto value = decodeReference(*uid, allowed, true, key);
    if (value && value->isNone()) return fail("a collection holds nil"), std::nullopt;
    return value;
  }

  // Keeps the record being decoded current for the factory and counts nesting.
  struct Nesting {
    State& state;
    Nesting(State& s, plist_t record) : state(s) { state.records.push_back(record); }
    ~Nesting() { state.records.pop_back(); }
  };
};

KeyedUnarchiver::KeyedUnarchiver() : state_(std::make_unique<State>()) { state_->owner = this; }

KeyedUnarchiver::~KeyedUnarchiver() = default;

std::unique_ptr<KeyedUnarchiver> KeyedUnarchiver::create(std::span<const std::uint8_t> data,
                                                         Error* error) {
  auto notAnArchive = [&](const std::string& why) {
    setStorageError(error, kCoderReadCorruptError, "The data is no keyed archive: " + why);
    return nullptr;
  };
  Error parseError;
  plistbridge::Node root = plistbridge::parse(data, nullptr, &parseError);
  if (!root) return notAnArchive(parseError.localizedDescription());
  if (!isType(root.get(), PLIST_DICT)) return notAnArchive("its root is no dictionary");
  plist_t archiver = plist_dict_get_item(root.get(), archive::kArchiverKey);
  plist_t version = plist_dict_get_item(root.get(), archive::kVersionKey);
  plist_t top = plist_dict_get_item(root.get(), archive::kTopKey);
  plist_t objects = plist_dict_get_item(root.get(), archive::kObjectsArrayKey);
  if (!isType(archiver, PLIST_STRING) || stringOf(archiver) != archive::kArchiverName) {
    return notAnArchive("unknown archiver");
  }
  std::uint64_t versionNumber = 0;
  if (isType(version, PLIST_UINT)) plist_get_uint_val(version, &versionNumber);
  if (versionNumber != archive::kVersion) return notAnArchive("unknown version");
  if (!isType(top, PLIST_DICT)) return notAnArchive("no top-level record");
  if (!isType(objects, PLIST_ARRAY) || plist_array_get_size(objects) == 0)
    return notAnArchive("no objects");

  std::unique_ptr<KeyedUnarchiver> unarchiver(new KeyedUnarchiver());
  State& s = *unarchiver->state_;
  plist_array_iter it = nullptr;
  plist_array_new_iter(objects, &it);
  for (;;) {
    plist_t item = nullptr;
    plist_array_next_item(objects, it, &item);
    if (!item) break;
    s.objects.push_back(item);
  }
  std::free(it);
  s.inProgress.assign(s.objects.size(), false);
  s.records.push_back(top);
  s.root = std::move(root);
  return unarchiver;
}

std::optional<Value> KeyedUnarchiver::unarchivedObject(std::span<const std::uint8_t> data,
                                                       const ClassNameSet& allowedClasses,
                                                       Error* error) {
  auto unarchiver = create(data, error);
  if (!unarchiver) return std::nullopt;
  if (!unarchiver->containsValueForKey(archive::kRootKey)) {
    setStorageError(error, kCoderValueNotFoundError, "The archive holds no root object.");
    return std::nullopt;
  }
  Value value = unarchiver->decodeObjectOfClasses(archive::kRootKey, allowedClasses);
  if (unarchiver->state_->failure) {
    if (error) *error = *unarchiver->state_->failure;
    return std::nullopt;
  }
  return value;
}

bool KeyedUnarchiver::containsValueForKey(std::string_view key) const {
  return state_->field(key) != nullptr;
}

Value KeyedUnarchiver::decodeObjectOfClasses(std::string_view key,
                                             const ClassNameSet& allowedClasses) {
  State& s = *state_;
  if (s.failure) return Value();
  plist_t field = s.field(key);
  if (!field) return Value();
  auto uid = s.uidOf(field);
  if (!uid) return Value();
  auto value = s.decodeReference(*uid, allowedClasses, false, std::string(key));
  return value ? std::move(*value) : Value();
}

Value KeyedUnarchiver::decodeObjectOfClass(std::string_view key, std::string_view className) {
  return decodeObjectOfClasses(key, ClassNameSet{std::string(className)});
}

bool KeyedUnarchiver::decodeBool(std::string_view key) {
  plist_t field = state_->field(key);
  if (!field || state_->failure) return false;
  if (isType(field, PLIST_BOOLEAN)) {
    std::uint8_t v = 0;
    plist_get_bool_val(field, &v);
    return v != 0;
  }
  if (isType(field, PLIST_UINT)) return plistbridge::integerValue(field).integerValue() != 0;
  state_->fail("the value for key '" + std::string(key) + "' is no boolean");
  return false;
}

std::int64_t KeyedUnarchiver::decodeInt64(std::string_view key) {
  plist_t field = state_->field(key);
  if (!field || state_->failure) return 0;
  if (isType(field, PLIST_UINT)) {
    Value v = plistbridge::integerValue(field);
    if (v.kind() == Value::Kind::Integer) return v.integerValue();
  } else if (isType(field, PLIST_BOOLEAN)) {
    std::uint8_t v = 0;
    plist_get_bool_val(field, &v);
    return v;
  } else if (isType(field, PLIST_REAL)) {
    double d = 0;
    plist_get_real_val(field, &d);
    if (std::isfinite(d) && d >= -9223372036854775808.0 && d < 9223372036854775808.0) {
      return static_cast<std::int64_t>(d);
    }
  }
  state_->fail("the value for key '" + std::string(key) + "' is no 64-bit integer");
  return 0;
}

double KeyedUnarchiver::decodeDouble(std::string_view key) {
  plist_t field = state_->field(key);
  if (!field || state_->failure) return 0;
  if (isType(field, PLIST_REAL)) {
    double d = 0;
    plist_get_real_val(field, &d);
    return d;
  }
  if (isType(field, PLIST_UINT)) return plistbridge::integerValue(field).doubleValue();
  state_->fail("the value for key '" + std::string(key) + "' is no number");
  return 0;
}

Data KeyedUnarchiver::decodeBytes(std::string_view key) {
  plist_t field = state_->field(key);
  if (!field || state_->failure) return {};
  if (!isType(field, PLIST_DATA)) {
    state_->fail("the value for key '" + std::string(key) + "' is no data");
    return {};
  }
  std::uint64_t length = 0;
  const char* p = plist_get_data_ptr(field, &length);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(p);
  return p ? Data(bytes, bytes + length) : Data();
}

void KeyedUnarchiver::failWithError(Error error) {
  if (!state_->failure) state_->failure = std::move(error);
}

const std::optional<Error>& KeyedUnarchiver::error() const { return state_->failure; }

}  // namespace platform
