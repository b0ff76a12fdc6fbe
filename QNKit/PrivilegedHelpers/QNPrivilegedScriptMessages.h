// The request the catalog helper application sends the privileged helper
// tool, and the tool's reply. On the wire each is one frame (a 4-byte length
// and a binary property list), in place of the platform's message
// dictionaries:
//   request {"type": "executeQNCatalogScript", "data": binary property list
//            of the QNCatalogScriptStep list}
//   reply   {"replyData": keyed archive of {"success": bool,
//            "errorScriptStepIndex": integer (-1: no step failed),
//            "error": the error record, absent when there is none}}
// Before the first request the tool greets the connection with one byte
// (kQNPrivilegedToolGreeting). Both ends bound what they read: the frame
// before it is read, the property lists and archives by depth and size, and
// the archive to the classes a reply holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "QNKit/QNKitExport.h"
#include "platform/core/Error.h"
#include "platform/core/Value.h"

// "com.quenlark.qncatalog.helper": the tool's label and service name.
QN_KIT_EXPORT extern const char kQNPrivilegedHelperLabel[];
// "executeQNCatalogScript".
QN_KIT_EXPORT extern const char kQNPrivilegedScriptRequestType[];

// The largest request and reply frames either end reads.
inline constexpr std::size_t kQNPrivilegedScriptMaxRequestSize = 8 * 1024 * 1024;
inline constexpr std::size_t kQNPrivilegedScriptMaxReplySize = 1024 * 1024;

// The byte the tool sends on a connection once it accepted its peer; a
// client sends nothing before it (QNPrivilegedScriptService.h says why).
inline constexpr std::uint8_t kQNPrivilegedToolGreeting = 'Q';

// What one request may hold: the helper application hands over one step at
// a time behind its three prologue steps, so these leave ample room while
// bounding what a request keeps open in the tool (one folder per path it
// names) and how long it may keep it. A request past either is refused.
inline constexpr std::size_t kQNPrivilegedScriptMaxSteps = 64;
// Texts anywhere in the steps (paths, tool arguments, keys): eight a step.
inline constexpr std::size_t kQNPrivilegedScriptMaxTexts = 512;

struct QN_KIT_EXPORT QNPrivilegedScriptRequest {
  std::string type = kQNPrivilegedScriptRequestType;
  // The step list's property-list bytes; nil when the request carries none.
  std::optional<platform::Data> data;

  // A request to execute `steps` (written as a binary property list);
  // nullopt and the writer's error when they are no property list.
  static std::optional<QNPrivilegedScriptRequest> withSteps(const platform::Array& steps,
                                                            platform::Error* error);
  platform::Data encoded() const;
  // Nullopt for bytes that are no dictionary with a text "type" (and, when
  // present, data "data").
  static std::optional<QNPrivilegedScriptRequest> decode(std::span<const std::uint8_t> bytes,
                                                         platform::Error* error);
};

struct QN_KIT_EXPORT QNPrivilegedScriptReply {
  bool success = false;
  std::int64_t errorScriptStepIndex = -1;
  std::optional<platform::Error> error;

  platform::Data encoded() const;
  // Nullopt for anything that is not a reply with a dictionary in its
  // "replyData" archive; a missing "success" reads NO, a missing index -1.
  static std::optional<QNPrivilegedScriptReply> decode(std::span<const std::uint8_t> bytes,
                                                       platform::Error* error);
};
