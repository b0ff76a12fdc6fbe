#include "platform/ipc/ServiceCoding.h"

#include <mutex>

#include "platform/storage/KeyedArchiver.h"
#include "platform/storage/KeyedUnarchiver.h"

namespace platform {
namespace {

constexpr const char* kDomainKey = "NSDomain";
constexpr const char* kCodeKey = "NSCode";
constexpr const char* kUserInfoKey = "NSUserInfo";
constexpr const char* kRelativeKey = "NS.relative";

Value keepTravellingObjects(const std::shared_ptr<Object>& object) {
  if (auto error = std::dynamic_pointer_cast<Error>(object)) return Value(std::make_shared<CodedError>(*error));
  if (dynamic_cast<const Coding*>(object.get())) return Value(object);
  return Value();
}

}  // namespace

CodedError::CodedError(const Error& error)
    : error_(Error::create(error.domain(), error.code(), mapObjectsInValue(error.userInfo(), keepTravellingObjects))) {}

void CodedError::encodeWithCoder(KeyedArchiver& coder) const {
  coder.encodeObject(Value(error_->domain()), kDomainKey);
  coder.encodeInt64(error_->code(), kCodeKey);
  coder.encodeObject(error_->userInfo(), kUserInfoKey);
}

void CodedURL::encodeWithCoder(KeyedArchiver& coder) const {
  coder.encodeObject(Value(url_.absoluteString()), kRelativeKey);
}

void registerServiceCodingClasses() {
  static std::once_flag once;
  std::call_once(once, [] {
    ArchiveClassRegistry::registerClass("NSError", "", [](KeyedUnarchiver& coder) -> std::shared_ptr<Object> {
      Value domain = coder.decodeObjectOfClass(kDomainKey, "NSString");
      std::int64_t code = coder.decodeInt64(kCodeKey);
      Value info = coder.decodeObjectOfClasses(kUserInfoKey, {"NSDictionary", "NSError"});
      if (!domain.isString() || (info && !info.isDictionary())) return nullptr;
      return std::make_shared<CodedError>(Error(domain.asString(), code, unarchivedErrors(info)));
    });
    ArchiveClassRegistry::registerClass("NSURL", "", [](KeyedUnarchiver& coder) -> std::shared_ptr<Object> {
      Value text = coder.decodeObjectOfClass(kRelativeKey, "NSString");
      auto url = text.isString() ? URL::fromString(text.asString()) : std::nullopt;
      if (!url) return nullptr;
      return std::make_shared<CodedURL>(std::move(*url));
    });
  });
}

Value mapObjectsInValue(const Value& value, const std::function<Value(const std::shared_ptr<Object>&)>& transform) {
  if (value.isObject()) return transform(value.asObject());
  if (value.isArray()) {
    Array out;
    for (const Value& item : value.asArray()) {
      Value mapped = mapObjectsInValue(item, transform);
      if (mapped) out.push_back(std::move(mapped));
    }
    return Value(std::move(out));
  }
  if (value.isDictionary()) {
    Dictionary out;
    for (const auto& [k, v] : value.asDictionary()) {
      Value mapped = mapObjectsInValue(v, transform);
      if (mapped) out.emplace(k, std::move(mapped));
    }
    return Value(std::move(out));
  }
  return value;
}

Value archivableErrors(const Value& value) {
  return mapObjectsInValue(value, [](const std::shared_ptr<Object>& object) {
    if (auto error = std::dynamic_pointer_cast<Error>(object)) return Value(std::make_shared<CodedError>(*error));
    return Value(object);
  });
}

Value unarchivedErrors(const Value& value) {
  return mapObjectsInValue(value, [](const std::shared_ptr<Object>& object) {
    if (auto coded = std::dynamic_pointer_cast<CodedError>(object)) return Value(coded->error());
    return Value(object);
  });
}

}  // namespace platform
