// What crosses processes in the device-access mediation: the notification
// names of a resource, the payload (the message's fields as an XML property
// list carried as text in the notification's object), the seven message
// forms, the receiving rules and the arbitration decisions every participant
// applies. The participant class itself builds on these.
//
// Two choices of ours, where the protocol left a participant open to
// forgery or to a request that can never succeed:
// - A message from another process whose "pid" is not that process's pid
//   (as the bus daemon reports it) is dropped and logged.
// - A short access request (an owner's explicit request, without pressure
//   and start time) is judged with the asker's last reported pressure and
//   the time it arrived, so it wins against a participant whose pressure is
//   not above the asker's.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "QNKit/QNKitExport.h"
#include "platform/core/Value.h"
#include "platform/runtime/Clock.h"
#include "platform/runtime/DistributedNotificationCenter.h"

// Access levels on the wire.
enum : std::uint64_t {
  QNResourceAccessUnknown = 0,
  QNResourceAccessNone = 1,
  QNResourceAccessShared = 2,
  QNResourceAccessExclusive = 3,
};

inline constexpr std::uint64_t kQNResourceDefaultAccessPressure = 25;

// Results of an access response besides a device failure passed on.
inline constexpr std::uint64_t kQNResourceAccessResultGranted = 0;
inline constexpr std::uint64_t kQNResourceAccessResultRefused = 2;

enum class QNResourceMediationMessageKind { Scan, Status, AccessRequest, AccessResponse };

class QN_KIT_EXPORT QNResourceMediationProtocol {
 public:
  // "com.quenlark.resourcemediator.<identifier>.<kind>".
  static std::string notificationName(std::string_view resourceIdentifier,
                                      QNResourceMediationMessageKind kind);
  // The kind a name of this resource stands for; nothing for other names.
  static std::optional<QNResourceMediationMessageKind> kindOfNotificationName(
      std::string_view resourceIdentifier, std::string_view name);

  // The message forms, fields in the order they are listed on the wire.
  static platform::Value broadcastScan(std::int32_t pid, const std::string& resourceIdentifier);
  static platform::Value targetedScan(std::int32_t pid, std::int32_t targetPID,
                                      const std::string& resourceIdentifier);
  // A missing broadcast info travels as an empty string.
  static platform::Value broadcastStatus(std::int32_t pid, const std::string& resourceIdentifier,
                                         std::uint64_t preferredAccess, std::uint64_t actualAccess,
                                         std::uint64_t accessPressure,
                                         const platform::Value& broadcastInfo);
  static platform::Value targetedStatus(std::int32_t pid, std::int32_t targetPID,
                                        const std::string& resourceIdentifier,
                                        std::uint64_t preferredAccess, std::uint64_t actualAccess,
                                        const platform::Value& broadcastInfo);
  static platform::Value fullAccessRequest(std::int32_t pid, std::int32_t targetPID,
                                           std::uint64_t accessPressure,
                                           platform::AbsoluteTime accessStartTime,
                                           const std::string& resourceIdentifier);
  static platform::Value shortAccessRequest(std::int32_t pid, std::int32_t targetPID,
                                            const std::string& resourceIdentifier);
  static platform::Value accessResponse(std::int32_t pid, std::int32_t targetPID,
                                        const std::string& resourceIdentifier,
                                        std::uint64_t result);

  // The payload text; nothing (and the log line) when the fields cannot be
  // written as a property list.
  static std::optional<std::string> encode(const platform::Value& fields);
  // Posts one message to every participant (delivered immediately); false
  // when it could not be encoded.
  static bool post(std::string_view resourceIdentifier, QNResourceMediationMessageKind kind,
                   const platform::Value& fields);

  // The fields of a received message for the participant of `ownPid`, or
  // nothing when it is dropped: an undecodable payload (logged, bounded), a
  // payload that is no dictionary, a message targeted at another pid, or a
  // message from another process that claims a pid not its own (logged). A
  // notification without text reads as a message with no fields.
  static std::optional<platform::Value> receive(const platform::DistributedNotification& n,
                                                std::int32_t ownPid);

  // Lenient reads of a field; nothing when absent.
  static std::optional<std::int32_t> integerField(const platform::Value& fields,
                                                  std::string_view key);
  static std::optional<std::uint64_t> unsignedField(const platform::Value& fields,
                                                    std::string_view key);
  static std::optional<double> doubleField(const platform::Value& fields, std::string_view key);

  // What an access request asks with: its pressure and start time, a short
  // request judged with the asker's last reported pressure and the time it
  // arrived (see above); a full request missing either reads it as 0.
  struct RequestTerms {
    std::uint64_t accessPressure = 0;
    double accessStartTime = 0;
  };
  static RequestTerms requestTerms(const platform::Value& fields,
                                   std::uint64_t askersReportedPressure,
                                   platform::AbsoluteTime now);
  // Whether the asked participant gives way: refused when the asker's
  // pressure is lower, or equal while the asked one's start time is not
  // earlier than the asker's.
  static bool grantsAccess(std::uint64_t ownPressure, double ownStartTime,
                           const RequestTerms& asker);
  // Whether a user that speaks the protocol stands in the way of a wish.
  static bool isBlocker(std::uint64_t preferredAccess, std::uint64_t ownPressure,
                        std::uint64_t userActualAccess, std::uint64_t userPreferredAccess,
                        std::uint64_t userAccessPressure);

  // Log texts are cut to this many bytes (payloads come from anyone).
  static constexpr std::size_t kLoggedTextLimit = 256;
};
