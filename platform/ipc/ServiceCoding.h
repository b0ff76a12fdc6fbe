// Archivable forms of the core types that cross service connections: errors
// (archive class "NSError") and URLs ("NSURL"). Values are turned into their
// archivable form before sending and back after decoding.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/core/Error.h"
#include "platform/core/Object.h"
#include "platform/core/URL.h"
#include "platform/core/Value.h"
#include "platform/storage/Coding.h"

namespace platform {

class CodedError : public Object, public Coding {
 public:
  // Keeps the user info's property-list values and underlying errors; other
  // objects in it do not travel.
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

// Registers the classes above with ArchiveClassRegistry (once).
void registerServiceCodingClasses();

// The value with every object replaced by what `transform` answers for it
// (nil drops the element or entry), at any depth of arrays and dictionaries.
Value mapObjectsInValue(const Value& value, const std::function<Value(const std::shared_ptr<Object>&)>& transform);

// Errors to CodedError and back, at any depth; other objects stay.
Value archivableErrors(const Value& value);
Value unarchivedErrors(const Value& value);

}  // namespace platform
