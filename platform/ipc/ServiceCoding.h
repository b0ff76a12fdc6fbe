// Archivable forms of the core types that cross service connections: errors
// (archive class "NSError"), URLs ("NSURL") and boxed points, sizes, rects,
// ranges and process serial numbers ("NSValue"). Values are turned into their
// archivable form before sending and back after decoding.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/core/Error.h"
#include "platform/core/Object.h"
#include "platform/core/URL.h"
#include "platform/core/Value.h"
#include "platform/storage/Coding.h"

namespace platform {

class CodedError : public Object, public Coding {
 public:
  // Encodes the user info's property-list values, boxed values, underlying
  // errors and archivable objects; other objects in it do not travel.
  explicit CodedError(const Error& error);
  std::shared_ptr<Error> error() const { return error_; }
  std::string archiveClassName() const override { return "NSError"; }
  void encodeWithCoder(KeyedArchiver& coder) const override;

 private:
  std::shared_ptr<Error> error_;
};

class CodedURL : public Object, public Coding {
 public:
  explicit CodedURL(URL url) : url_(std::move(url)) {}
  const URL& url() const { return url_; }
  std::string archiveClassName() const override { return "NSURL"; }
  void encodeWithCoder(KeyedArchiver& coder) const override;

 private:
  URL url_;
};

class CodedBoxedValue : public Object, public Coding {
 public:
  // `value` is one of the boxed kinds.
  explicit CodedBoxedValue(Value value) : value_(std::move(value)) {}
  const Value& value() const { return value_; }
  std::string archiveClassName() const override { return "NSValue"; }
  void encodeWithCoder(KeyedArchiver& coder) const override;

 private:
  Value value_;
};

// Registers the classes above with ArchiveClassRegistry (once).
void registerServiceCodingClasses();

// The value with every object replaced by what `transform` answers for it
// (nil drops the element or entry), at any depth of arrays and dictionaries.
Value mapObjectsInValue(const Value& value,
                        const std::function<Value(const std::shared_ptr<Object>&)>& transform);

// Errors and boxed values to their coded forms and back, at any depth; other
// objects stay.
Value archivableServiceValue(const Value& value);
Value unarchivedServiceValue(const Value& value);

}  // namespace platform
