// Framed messages between the application and the catalog helper over a pair
// of pipes (the helper's standard input and output); both ends use this class
// with the roles swapped. A frame is a QNCatalogMessageHeader and a payload.
//
// Reading: one reader thread per handler waits on the receive handle and,
// when set, on the target application's process descriptor. Frames are cut
// out of a bounded buffer; a partial frame waits for its last byte. Replies
// go to the callback registered under their identifier, on the reader thread;
// messages go to the message callback, one at a time in arrival order, on the
// handler's serial operation queue.
//
// The stream ends (reading stops for good) at end of file or a read error on
// the receive handle, at a malformed frame (a length above the maximum), when
// the target application ends, or on stopReading(). Then every reply still
// awaited, and every one asked for later, is answered with nothing, so no
// waiter is left without a way out, and the stream-end callback runs once.
//
// Payloads of the serialized calls are keyed archives decoded with an
// allow-list of value types (property-list values, null markers and error
// records) under the archive reader's size and depth limits.
//
// Locks: `state` guards the buffer, the reply table, the counter and the
// handles; `write` serialises frame writes. Neither is held while the other
// is taken, and no callback runs with either held.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "QNKit/QNKitExport.h"
#include "platform/core/Object.h"
#include "platform/core/Value.h"

namespace platform {
class OperationQueue;
}

class QN_KIT_EXPORT QNCatalogMessageHandler : public platform::Object {
 public:
  using ReceiveMessageHandler = std::function<void(
      QNCatalogMessageHandler& handler, std::uint64_t messageID, const platform::Data& payload)>;
  using ReceiveSerializedMessageHandler = std::function<void(
      QNCatalogMessageHandler& handler, std::uint64_t messageID, const platform::Value& object)>;
  // The reply's payload; nothing when no reply will come (the stream ended,
  // or the message could not be sent).
  using ReplyHandler = std::function<void(const std::optional<platform::Data>& payload)>;
  // The reply's object (nil for an empty payload); nothing when no reply
  // will come or the reply did not decode.
  using SerializedReplyHandler = std::function<void(const std::optional<platform::Value>& object)>;

  static std::shared_ptr<QNCatalogMessageHandler> create();
  ~QNCatalogMessageHandler() override;

  // The handler owns the descriptors it is given and closes them. A receive
  // handle starts the reader; a new one replaces the old one's reader.
  void setReceiveHandle(int fd);
  void setSendHandle(int fd);
  // The running application (by process identifier, held through a process
  // descriptor) whose end stops reading; 0 watches nothing.
  void setTargetApp(pid_t pid);

  void setReceiveMessageHandler(ReceiveMessageHandler handler);
  // Installs a message callback that decodes the payload first (nil for an
  // empty payload); a message that does not decode is logged and dropped.
  void setReceiveSerializedMessageHandler(ReceiveSerializedMessageHandler handler);
  // Called once, on the reader thread, after the stream ended.
  void setStreamEndHandler(std::function<void()> handler);

  // Registers `reply` (may be empty) under a new identifier, then writes a
  // message frame. The identifier; 0 when the payload is too long.
  std::uint64_t sendMessage(const platform::Data& payload, ReplyHandler reply);
  // Archives `object` and sends it; the reply is decoded for `reply`, which
  // must be given. 0 when the object cannot be archived (`reply` then gets
  // nothing).
  std::uint64_t sendSerializedMessage(const platform::Value& object, SerializedReplyHandler reply);
  // Write a reply frame; false when it could not be written.
  bool sendReply(const platform::Data& payload, std::uint64_t messageID);
  bool sendSerializedReply(const platform::Value& object, std::uint64_t messageID);

  // Queues the message callback (when one is set) on the serial queue.
  void receiveMessage(const platform::Data& payload, std::uint64_t messageID);

  // Ends the stream now (see above).
  void stopReading();
  bool hasStreamEnded() const;

  // The serial queue of the message callbacks.
  platform::OperationQueue& messageHandlingQueue();

  std::string className() const override { return "QNCatalogMessageHandler"; }

  // The archive of an object as a payload, and a payload decoded with the
  // allow-list; nothing when either fails.
  static std::optional<platform::Data> serializedPayload(const platform::Value& object);
  static std::optional<platform::Value> deserializedPayload(const platform::Data& payload);

  struct State;

 private:
  QNCatalogMessageHandler();
  std::shared_ptr<State> state_;
};
