/*
 * Turns mediation messages into property-list text in distributed notifications and back, and
 * makes the access decisions. On the way out, a form function builds a dictionary, and post
 * encodes it and sends it under a name made from the resource and the kind. On the way in, receive
 * decodes and filters the text, the field readers pick values out, and requestTerms prepares an
 * access request for grantsAccess. Nothing is kept between calls: pressures, start times and
 * access levels come from the caller or the message.
 */
#include "QNKit/system/QNResourceMediationProtocol.h"

#include <unistd.h>

#include <array>
#include <span>
#include <utility>

#include "platform/core/Error.h"
#include "platform/core/Format.h"
#include "platform/core/Log.h"
#include "platform/storage/PropertyList.h"

namespace {

constexpr std::string_view kNamePrefix = "com.quenlark.resourcemediator.";

// Both directions use this table: notificationName looks up the text by kind, and
// kindOfNotificationName tries the rows in turn. A new kind needs a row here, or its names end in
// a bare dot and are not recognised.
constexpr std::array<std::pair<QNResourceMediationMessageKind, std::string_view>, 4> kKinds = {{
    {QNResourceMediationMessageKind::Scan, "scan"},
    {QNResourceMediationMessageKind::Status, "status"},
    {QNResourceMediationMessageKind::AccessRequest, "accessRequest"},
    {QNResourceMediationMessageKind::AccessResponse, "accessResponse"},
}};

std::string_view kindText(QNResourceMediationMessageKind kind) {
  for (const auto& [k, text] : kKinds)
    if (k == kind) return text;
  return {};
}

// Text from outside, cut for the log.
std::string bounded(std::string_view text) {
  // The limit counts bytes, not characters. Text of exactly 256 bytes passes unchanged; a text of
  // 300 keeps its first 256 and gains the ellipsis, so the result is slightly longer than the
  // limit.
  if (text.size() <= QNResourceMediationProtocol::kLoggedTextLimit) return std::string(text);
  return std::string(text.substr(0, QNResourceMediationProtocol::kLoggedTextLimit)) + "…";
}

platform::Value pidValue(std::int32_t pid) {
  return platform::Value(static_cast<std::int64_t>(pid));
}

// Anything but a dictionary, including a null value, becomes an empty string, so the broadcastInfo
// key is present in both status forms. A reader has to check the type before using it as a
// dictionary.
platform::Value broadcastInfoValue(const platform::Value& info) {
  return info.isDictionary() ? info : platform::Value(std::string());
}

}  // namespace

std::string QNResourceMediationProtocol::notificationName(std::string_view resourceIdentifier,
                                                          QNResourceMediationMessageKind kind) {
  return platform::format("%@%@.%@", kNamePrefix, resourceIdentifier, kindText(kind));
}

std::optional<QNResourceMediationMessageKind> QNResourceMediationProtocol::kindOfNotificationName(
    std::string_view resourceIdentifier, std::string_view name) {
  // Whole names are rebuilt and compared instead of splitting at dots, because an identifier may
  // contain dots itself. For resource "a", a name ending in "a.b.scan" matches no row, while one
  // ending in "a.scan" gives Scan.
  for (const auto& [kind, text] : kKinds)
    if (name == notificationName(resourceIdentifier, kind)) return kind;
  return std::nullopt;
}

// Without a targetPID the message passes the target test in receive for any participant.
platform::Value QNResourceMediationProtocol::broadcastScan(std::int32_t pid,
                                                           const std::string& resourceIdentifier) {
  return platform::Value::dictionary(
      {{"pid", pidValue(pid)}, {"resourceIdentifier", resourceIdentifier}});
}

platform::Value QNResourceMediationProtocol::targetedScan(std::int32_t pid, std::int32_t targetPID,
                                                          const std::string& resourceIdentifier) {
  return platform::Value::dictionary({{"pid", pidValue(pid)},
                                      {"targetPID", pidValue(targetPID)},
                                      {"resourceIdentifier", resourceIdentifier}});
}

// This is the status form that carries accessPressure. A short access request brings no pressure
// of its own, so the asked side depends on a value reported earlier, such as this one.
platform::Value QNResourceMediationProtocol::broadcastStatus(std::int32_t pid,
                                                             const std::string& resourceIdentifier,
                                                             std::uint64_t preferredAccess,
                                                             std::uint64_t actualAccess,
                                                             std::uint64_t accessPressure,
                                                             const platform::Value& broadcastInfo) {
  return platform::Value::dictionary({{"pid", pidValue(pid)},
                                      {"resourceIdentifier", resourceIdentifier},
                                      {"preferredAccess", preferredAccess},
                                      {"actualAccess", actualAccess},
                                      {"accessPressure", accessPressure},
                                      {"broadcastInfo", broadcastInfoValue(broadcastInfo)}});
}

// Leaves out accessPressure, so unsignedField returns nothing for it here. A reader must not take
// that absence for a reported pressure of 0.
platform::Value QNResourceMediationProtocol::targetedStatus(std::int32_t pid,
                                                            std::int32_t targetPID,
                                                            const std::string& resourceIdentifier,
                                                            std::uint64_t preferredAccess,
                                                            std::uint64_t actualAccess,
                                                            const platform::Value& broadcastInfo) {
  return platform::Value::dictionary({{"pid", pidValue(pid)},
                                      {"targetPID", pidValue(targetPID)},
                                      {"resourceIdentifier", resourceIdentifier},
                                      {"preferredAccess", preferredAccess},
                                      {"actualAccess", actualAccess},
                                      {"broadcastInfo", broadcastInfoValue(broadcastInfo)}});
}

// The start time travels as a plain double and grantsAccess compares it directly with the asked
// side's own, so both must be measured on the same clock.
platform::Value QNResourceMediationProtocol::fullAccessRequest(
    std::int32_t pid, std::int32_t targetPID, std::uint64_t accessPressure,
    platform::AbsoluteTime accessStartTime, const std::string& resourceIdentifier) {
  return platform::Value::dictionary({{"pid", pidValue(pid)},
                                      {"targetPID", pidValue(targetPID)},
                                      {"accessPressure", accessPressure},
                                      {"accessStartTime", static_cast<double>(accessStartTime)},
                                      {"resourceIdentifier", resourceIdentifier}});
}

platform::Value QNResourceMediationProtocol::shortAccessRequest(
    std::int32_t pid, std::int32_t targetPID, const std::string& resourceIdentifier) {
  // The fields are identical to those of a targeted scan; only the kind in the notification name
  // tells the two apart. The kind must therefore be settled from the name before the fields are
  // interpreted.
  return targetedScan(pid, targetPID, resourceIdentifier);
}

platform::Value QNResourceMediationProtocol::accessResponse(std::int32_t pid,
                                                            std::int32_t targetPID,
                                                            const std::string& resourceIdentifier,
                                                            std::uint64_t result) {
  return platform::Value::dictionary({{"pid", pidValue(pid)},
                                      {"targetPID", pidValue(targetPID)},
                                      {"resourceIdentifier", resourceIdentifier},
                                      {"result", result}});
}

std::optional<std::string> QNResourceMediationProtocol::encode(const platform::Value& fields) {
  platform::Error error;
  auto bytes = platform::PropertyList::write(fields, platform::PropertyListFormat::Xml, &error);
  if (!bytes) {
    platform::log(platform::format("Error serializing resource mediator userInfo '%@': %@",
                                   bounded(fields.description()), error.description()));
    return std::nullopt;
  }
  return std::string(bytes->begin(), bytes->end());
}

bool QNResourceMediationProtocol::post(std::string_view resourceIdentifier,
                                       QNResourceMediationMessageKind kind,
                                       const platform::Value& fields) {
  auto payload = encode(fields);
  // Nothing is posted when encoding fails; encode has already logged the reason.
  if (!payload) return false;
  // The payload goes in the object argument and the user info stays empty, which matches receive,
  // where only the object is read.
  platform::DistributedNotificationCenter::defaultCenter().post(
      notificationName(resourceIdentifier, kind), std::move(*payload), platform::Value(), true);
  return true;
}

std::optional<platform::Value> QNResourceMediationProtocol::receive(
    const platform::DistributedNotification& n, std::int32_t ownPid) {
  // Starts as an empty dictionary so that a notification without an object still runs through the
  // checks below and comes out with no fields.
  platform::Value fields = platform::Value::dictionary({});
  if (n.object) {
    const std::string& text = *n.object;
    platform::Error error;
    auto decoded = platform::PropertyList::read(
        std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), &error);
    if (!decoded) {
      platform::log(
          platform::format("Error decoding resource mediator notification object '%@': %@",
                           bounded(text), bounded(error.description())));
      return std::nullopt;
    }
    // A property list may have an array, string or number at its root; the key lookups below need
    // a dictionary.
    if (!decoded->isDictionary()) return std::nullopt;
    fields = std::move(*decoded);
  }
  // An absent targetPID means a broadcast and passes. This test comes before the sender check, so
  // messages meant for other participants are dropped without a log line.
  if (auto target = integerField(fields, "targetPID"); target && *target != ownPid)
    return std::nullopt;
  // Another process speaks only for itself.
  const std::int32_t sender = n.senderProcessIdentifier;
  // Messages sent by this very process are exempt and may carry any pid. A message without a pid
  // also passes, so callers must handle a missing pid. For example, a claim of 500 arriving from
  // process 700 is dropped.
  if (auto claimed = integerField(fields, "pid");
      claimed && sender != static_cast<std::int32_t>(::getpid()) && *claimed != sender) {
    platform::log(platform::format(
        "Dropped resource mediator message %@: it claims pid %d but comes from pid %d",
        bounded(n.name), *claimed, sender));
    return std::nullopt;
  }
  return fields;
}

std::optional<std::int32_t> QNResourceMediationProtocol::integerField(const platform::Value& fields,
                                                                      std::string_view key) {
  const platform::Value value = fields[platform::Value(std::string(key))];
  // Absence is reported separately from a number because callers act on it: receive treats a
  // missing targetPID as a broadcast, and requestTerms recognises a short request by its missing
  // fields.
  if (!value) return std::nullopt;
  return static_cast<std::int32_t>(value.integerValue());
}

std::optional<std::uint64_t> QNResourceMediationProtocol::unsignedField(
    const platform::Value& fields, std::string_view key) {
  const platform::Value value = fields[platform::Value(std::string(key))];
  if (!value) return std::nullopt;
  return value.unsignedIntegerValue();
}

std::optional<double> QNResourceMediationProtocol::doubleField(const platform::Value& fields,
                                                               std::string_view key) {
  const platform::Value value = fields[platform::Value(std::string(key))];
  if (!value) return std::nullopt;
  return value.doubleValue();
}

QNResourceMediationProtocol::RequestTerms QNResourceMediationProtocol::requestTerms(
    const platform::Value& fields, std::uint64_t askersReportedPressure,
    platform::AbsoluteTime now) {
  const auto pressure = unsignedField(fields, "accessPressure");
  const auto startTime = doubleField(fields, "accessStartTime");
  // Both fields must be missing for the short form. A request with pressure 30 and no start time
  // counts as full and yields {30, 0}, while one with neither, from an asker last reported at 25
  // and arriving at 120, yields {25, 120}.
  if (!pressure && !startTime) return {askersReportedPressure, static_cast<double>(now)};
  return {pressure.value_or(0), startTime.value_or(0)};
}

bool QNResourceMediationProtocol::grantsAccess(std::uint64_t ownPressure, double ownStartTime,
                                               const RequestTerms& asker) {
  // Pressure decides first; start times matter only in a tie. An asker at 30 wins against 25
  // whatever the times are.
  if (asker.accessPressure < ownPressure) return false;
  // In a tie the later start wins, and equal times favour the asked side. With both at 25 and an
  // own start of 100, an asker from 120 is granted, but one from 100 or 90 is refused. A full
  // request without a start time reads as 0, so it loses a tie against any own start of 0 or
  // later.
  if (asker.accessPressure == ownPressure && ownStartTime >= asker.accessStartTime) return false;
  return true;
}

bool QNResourceMediationProtocol::isBlocker(std::uint64_t preferredAccess,
                                            std::uint64_t ownPressure,
                                            std::uint64_t userActualAccess,
                                            std::uint64_t userPreferredAccess,
                                            std::uint64_t userAccessPressure) {
  // Shared users can coexist, so only an exclusive user blocks a shared wish, and pressure plays
  // no part.
  if (preferredAccess == QNResourceAccessShared)
    return userActualAccess == QNResourceAccessExclusive;
  // A wish for no access, or an unknown level, is never blocked.
  if (preferredAccess != QNResourceAccessExclusive) return false;
  if (userActualAccess == QNResourceAccessShared || userActualAccess == QNResourceAccessExclusive)
    return true;
  // Shared and exclusive were handled above, so None is the one remaining level with a definite
  // meaning, and such a user does not block.
  const bool known = userActualAccess == QNResourceAccessNone;
  // Reached with an unknown or unlisted level. Such a user blocks when its actual and preferred
  // levels are equal and its pressure is strictly lower: with both levels 0, a pressure of 10
  // against an own 25 blocks, and 25 against 25 does not.
  return !known && userActualAccess == userPreferredAccess && userAccessPressure < ownPressure;
}
