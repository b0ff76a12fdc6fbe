/*
 * Turns requests and replies into binary property lists and back, so that the two ends of the
 * connection share one wire format. A request is one flat dictionary whose step list has already
 * been serialized into bytes of its own; decoding hands those bytes on unparsed. A reply is
 * wrapped twice: its fields go into a keyed archive, and the archive's bytes into a property list,
 * so decoding unwraps in the reverse order and checks the type at each layer. A failed decode
 * returns nullopt, with the cause left to the reader that failed or to malformed().
 */
#include "QNKit/PrivilegedHelpers/QNPrivilegedScriptMessages.h"

#include <memory>
#include <utility>

#include "platform/ipc/ServiceCoding.h"
#include "platform/storage/KeyedArchiver.h"
#include "platform/storage/KeyedUnarchiver.h"
#include "platform/storage/PropertyList.h"
#include "platform/storage/StorageErrors.h"

using platform::Data;
using platform::Dictionary;
using platform::Error;
using platform::Value;

const char kQNPrivilegedHelperLabel[] = "com.quenlark.qncatalog.helper";
const char kQNPrivilegedScriptRequestType[] = "executeQNCatalogScript";

namespace {

// Encoders and decoders share these keys, so changing one breaks the exchange with a peer still
// built with the old text.
constexpr const char* kRequestTypeKey = "type";
constexpr const char* kRequestDataKey = "data";
constexpr const char* kReplyDataKey = "replyData";
constexpr const char* kSuccessKey = "success";
constexpr const char* kIndexKey = "errorScriptStepIndex";
constexpr const char* kErrorKey = "error";

// What a reply's archive may hold: its dictionary, numbers, and an error
// record with its user info.
const platform::ClassNameSet& replyClasses() {
  // A new kind of object in the reply's archive needs its class added here, since decode() passes
  // this set to the unarchiver.
  static const platform::ClassNameSet classes{"NSDictionary", "NSArray", "NSString", "NSNumber",
                                              "NSData",       "NSDate",  "NSError"};
  return classes;
}

// T appears only in the return type and cannot be deduced, so each caller names it.
template <typename T>
std::optional<T> malformed(Error* error, const std::string& why) {
  platform::setStorageError(error, platform::kCoderReadCorruptError,
                            "malformed privileged script message: " + why);
  return std::nullopt;
}

Data binaryPropertyList(const Value& value) {
  // Texts, numbers and data only: writing cannot fail.
  return platform::PropertyList::write(value, platform::PropertyListFormat::Binary, nullptr)
      .value_or(Data{});
}

}  // namespace

std::optional<QNPrivilegedScriptRequest> QNPrivilegedScriptRequest::withSteps(
    const platform::Array& steps, Error* error) {
  std::optional<Data> bytes =
      platform::PropertyList::write(Value(steps), platform::PropertyListFormat::Binary, error);
  if (!bytes) return std::nullopt;
  QNPrivilegedScriptRequest request;
  request.data = std::move(*bytes);
  return request;
}

Data QNPrivilegedScriptRequest::encoded() const {
  Dictionary root;
  root[Value(kRequestTypeKey)] = Value(type);
  // Without data the key is left out altogether, which decode() reads back as nullopt.
  if (data) root[Value(kRequestDataKey)] = Value(*data);
  return binaryPropertyList(Value(std::move(root)));
}

std::optional<QNPrivilegedScriptRequest> QNPrivilegedScriptRequest::decode(
    std::span<const std::uint8_t> bytes, Error* error) {
  std::optional<Value> root = platform::PropertyList::read(bytes, error);
  if (!root) return std::nullopt;
  if (!root->isDictionary()) return malformed<QNPrivilegedScriptRequest>(error, "no dictionary");
  const Value type = (*root)[Value(kRequestTypeKey)];
  const Value data = (*root)[Value(kRequestDataKey)];
  if (!type.isString()) return malformed<QNPrivilegedScriptRequest>(error, "no type");
  if (data && !data.isData()) return malformed<QNPrivilegedScriptRequest>(error, "bad data");
  QNPrivilegedScriptRequest request;
  // Any text passes as the type; comparing it with kQNPrivilegedScriptRequestType is left to the
  // caller.
  request.type = type.asString();
  if (data) request.data = data.asData();
  return request;
}

Data QNPrivilegedScriptReply::encoded() const {
  Dictionary reply;
  reply[Value(kSuccessKey)] = Value(success);
  reply[Value(kIndexKey)] = Value(errorScriptStepIndex);
  if (error) reply[Value(kErrorKey)] = Value(std::make_shared<Error>(*error));
  std::optional<Data> archive = platform::KeyedArchiver::archivedData(
      platform::archivableServiceValue(Value(std::move(reply))), nullptr);
  if (!archive && error) {
    // An error whose user info cannot travel still travels by domain and code.
    QNPrivilegedScriptReply plain = *this;
    // The copy keeps success and the step index; only the user info is cut down, to the localized
    // description.
    plain.error = Error(error->domain(), error->code(),
                        Value::dictionary({{Value(platform::kLocalizedDescriptionKey),
                                            Value(error->localizedDescription())}}));
    return plain.encoded();
  }
  Dictionary root;
  root[Value(kReplyDataKey)] = Value(archive.value_or(Data{}));
  return binaryPropertyList(Value(std::move(root)));
}

std::optional<QNPrivilegedScriptReply> QNPrivilegedScriptReply::decode(
    std::span<const std::uint8_t> bytes, Error* error) {
  std::optional<Value> root = platform::PropertyList::read(bytes, error);
  if (!root) return std::nullopt;
  // A root of another type becomes an empty Value, so the one test below covers both a wrong root
  // and a missing key.
  const Value archive = root->isDictionary() ? (*root)[Value(kReplyDataKey)] : Value();
  if (!archive.isData()) return malformed<QNPrivilegedScriptReply>(error, "no reply data");
  platform::registerServiceCodingClasses();
  std::optional<Value> decoded =
      platform::KeyedUnarchiver::unarchivedObject(archive.asData(), replyClasses(), error);
  if (!decoded) return std::nullopt;
  // Undoes the archivableServiceValue() step of encoded(), so the dictionary test has to come
  // after it.
  const Value dictionary = platform::unarchivedServiceValue(*decoded);
  if (!dictionary.isDictionary()) {
    return malformed<QNPrivilegedScriptReply>(error, "the reply is no dictionary");
  }
  QNPrivilegedScriptReply reply;
  reply.success = dictionary[Value(kSuccessKey)].boolValue();
  const Value index = dictionary[Value(kIndexKey)];
  // An index of another type also reads as -1, so a malformed one does not fail the decode.
  reply.errorScriptStepIndex = index.isNumber() ? index.integerValue() : -1;
  // The `error` parameter reports a failed decode, while reply.error carries what the tool
  // recorded. An entry that is not an Error is dropped and the reply still decodes.
  if (auto recorded = dictionary[Value(kErrorKey)].asObject<Error>()) reply.error = *recorded;
  return reply;
}
