#include "platform/storage/KeyedArchiver.h"

#include <utility>

#include "platform/core/Object.h"
#include "platform/storage/ArchiveFormat.h"
#include "platform/storage/Coding.h"
#include "platform/storage/PlistBridge.h"
#include "platform/storage/PropertyList.h"
#include "platform/storage/StorageErrors.h"

namespace platform {

using plistbridge::Node;

struct KeyedArchiver::State {
  std::vector<Node> objects;     // "$objects"; index 0 is "$null"
  std::vector<plist_t> records;  // records being written; front is "$top"
  Node top{plist_new_dict()};
  std::map<std::string, std::uint64_t, std::less<>> classUids;
  std::map<const Object*, std::uint64_t> objectUids;
  std::vector<std::shared_ptr<Object>> keptAlive;  // so no address is reused while archiving
  std::optional<Error> failure;
  bool finished = false;
  KeyedArchiver* owner = nullptr;

  State() {
    objects.emplace_back(plist_new_string(archive::kNullString));
    records.push_back(top.get());
  }

  void fail(std::string why) {
    if (failure) return;
    Error e;
    setStorageError(&e, kCoderInvalidValueError, std::move(why));
    failure = std::move(e);
  }

  bool usable() const { return !failure && !finished; }

  void set(std::string_view key, Node node) {
    if (!node) return;
    plist_dict_set_item(records.back(), archive::escapeKey(key).c_str(), node.release());
  }

  std::uint64_t add(Node node) {
    objects.push_back(std::move(node));
    return objects.size() - 1;
  }

  std::uint64_t reserve() { return add(nullptr); }

  std::uint64_t classUid(const std::string& name) {
    auto it = classUids.find(name);
    if (it != classUids.end()) return it->second;
    Node record(plist_new_dict());
    plist_dict_set_item(record.get(), archive::kClassNameKey, plist_new_string(name.c_str()));
    Node chain(plist_new_array());
    std::vector<std::string> names = ArchiveClassRegistry::classChain(name);
    if (names.empty()) names = {name, "NSObject"};
    for (const std::string& n : names)
      plist_array_append_item(chain.get(), plist_new_string(n.c_str()));
    plist_dict_set_item(record.get(), archive::kClassesKey, chain.release());
    std::uint64_t uid = add(std::move(record));
    classUids.emplace(name, uid);
    return uid;
  }

  // A record {"$class": …} for a built-in class; the caller adds its fields.
  Node classRecord(const std::string& className) {
    Node record(plist_new_dict());
    plist_dict_set_item(record.get(), archive::kClassKey, plist_new_uid(classUid(className)));
    return record;
  }

  // Encodes a value into "$objects" and answers its UID (0 for nil).
  std::optional<std::uint64_t> encode(const Value& value) {
    if (!usable()) return std::nullopt;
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
          Node record = classRecord("NSString");
          plist_dict_set_item(record.get(), archive::kStringKey,
                              plist_new_string(archive::kNullString));
          return add(std::move(record));
        }
        Error error;
        Node node = plistbridge::fromValue(value, &error);
        if (!node) {
          fail(error.localizedDescription());
          return std::nullopt;
        }
        return add(std::move(node));
      }
      case Value::Kind::Date: {
        Node record = classRecord("NSDate");
        plist_dict_set_item(record.get(), archive::kTimeKey,
                            plist_new_real(value.asDate().timeIntervalSinceReferenceDate));
        return add(std::move(record));
      }
      case Value::Kind::Null:
        return add(classRecord("NSNull"));
      case Value::Kind::Array: {
        std::uint64_t uid = reserve();
        Node items(plist_new_array());
        for (const Value& item : value.asArray()) {
          auto child = encodeNested(item);
          if (!child) return std::nullopt;
          plist_array_append_item(items.get(), plist_new_uid(*child));
        }
        Node record = classRecord("NSArray");
        plist_dict_set_item(record.get(), archive::kObjectsKey, items.release());
        objects[uid] = std::move(record);
        return uid;
      }
      case Value::Kind::Dictionary: {
        std::uint64_t uid = reserve();
        Node keys(plist_new_array());
        Node items(plist_new_array());
        for (const auto& [key, item] : value.asDictionary()) {
          auto keyUid = encodeNested(key);
          if (!keyUid) return std::nullopt;
          auto itemUid = encodeNested(item);
          if (!itemUid) return std::nullopt;
          if (*keyUid == 0 || *itemUid == 0) {
            fail("A dictionary holds nil.");
            return std::nullopt;
          }
          plist_array_append_item(keys.get(), plist_new_uid(*keyUid));
          plist_array_append_item(items.get(), plist_new_uid(*itemUid));
        }
        Node record = classRecord("NSDictionary");
        plist_dict_set_item(record.get(), archive::kKeysKey, keys.release());
        plist_dict_set_item(record.get(), archive::kObjectsKey, items.release());
        objects[uid] = std::move(record);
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
  objectUids.emplace(object.get(), uid);
  keptAlive.push_back(object);
  Node record(plist_new_dict());
  records.push_back(record.get());
  coding->encodeWithCoder(*owner);
  records.pop_back();
  if (failure) return std::nullopt;
  plist_dict_set_item(record.get(), archive::kClassKey, plist_new_uid(classUid(className)));
  objects[uid] = std::move(record);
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
  if (!state_->usable() || value.isNone()) return;
  auto uid = state_->encode(value);
  if (uid) state_->set(key, Node(plist_new_uid(*uid)));
}

void KeyedArchiver::encodeBool(bool value, std::string_view key) {
  if (state_->usable()) state_->set(key, Node(plist_new_bool(value ? 1 : 0)));
}

void KeyedArchiver::encodeInt64(std::int64_t value, std::string_view key) {
  if (state_->usable()) state_->set(key, plistbridge::newInteger(Value(value)));
}

void KeyedArchiver::encodeDouble(double value, std::string_view key) {
  if (state_->usable()) state_->set(key, Node(plist_new_real(value)));
}

void KeyedArchiver::encodeBytes(const Data& bytes, std::string_view key) {
  if (state_->usable()) {
    state_->set(key,
                Node(plist_new_data(reinterpret_cast<const char*>(bytes.data()), bytes.size())));
  }
}

bool KeyedArchiver::failed() const { return state_->failure.has_value(); }

std::optional<Data> KeyedArchiver::encodedData(Error* error) {
  State& s = *state_;
  if (s.finished && !s.failure) {
    setStorageError(error, kCoderInvalidValueError, "The archive was already finished.");
    return std::nullopt;
  }
  s.finished = true;
  if (s.failure) {
    if (error) *error = *s.failure;
    return std::nullopt;
  }
  Node root(plist_new_dict());
  plist_dict_set_item(root.get(), archive::kArchiverKey, plist_new_string(archive::kArchiverName));
  plist_dict_set_item(root.get(), archive::kVersionKey, plist_new_uint(archive::kVersion));
  plist_dict_set_item(root.get(), archive::kTopKey, s.top.release());
  Node objects(plist_new_array());
  for (Node& node : s.objects) plist_array_append_item(objects.get(), node.release());
  s.objects.clear();
  plist_dict_set_item(root.get(), archive::kObjectsArrayKey, objects.release());
  return plistbridge::serialize(root.get(), PropertyListFormat::Binary, error);
}

}  // namespace platform
