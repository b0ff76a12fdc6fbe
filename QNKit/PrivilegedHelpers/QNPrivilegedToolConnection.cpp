/*
 * Carries catalog script requests to the privileged helper tool over one kept socket and hands
 * back the tool's outcome. executePriviledgedScript builds the request and passes it to
 * sendRequest, which holds mutex_ from the look at the socket until the reply is decoded.
 * ensureConnected replaces a dead socket_ through connectToTool, which yields a socket only once
 * the greeting byte was read, so no request is written to a connection the tool has not accepted.
 * A failed connect, write or reply leaves socket_ invalid, and the next request then connects
 * anew.
 */
#include "QNKit/PrivilegedHelpers/QNPrivilegedToolConnection.h"

#include <errno.h>
#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdint>
#include <utility>

#include "QNKit/PrivilegedHelpers/QNPrivilegedHelperClient.h"
#include "QNKit/PrivilegedHelpers/QNPrivilegedHelperManager.h"
#include "platform/ipc/NamedServiceSocket.h"
#include "platform/ipc/ServiceErrors.h"
#include "platform/ipc/ServiceJobRegistry.h"

using platform::Error;
using platform::Value;

namespace {

constexpr int kConnectTries = 3;

// An idle connection the tool has not closed: nothing to read, no hang-up.
bool isOpen(int socket) {
  // A poll with no wait answers 0 when nothing is pending. End of stream makes the socket
  // readable, so a closed peer counts as not open, and so do stray bytes, which could otherwise be
  // taken for the next reply.
  if (socket < 0) return false;
  pollfd idle{socket, POLLIN, 0};
  return ::poll(&idle, 1, 0) == 0;
}

enum class Greeting { Received, Closed, TimedOut };

Greeting readGreeting(int socket, platform::ServiceDeadline deadline) {
  for (;;) {
    switch (platform::waitReadable(socket, deadline)) {
      case platform::SocketWait::TimedOut:
        return Greeting::TimedOut;
      case platform::SocketWait::Failed:
        return Greeting::Closed;
      case platform::SocketWait::Readable:
        break;
    }
    std::uint8_t byte = 0;
    // Readiness may be spurious, so the read must not block; EAGAIN goes back to waiting under the
    // same deadline. End of stream gives 0 and any other byte fails the comparison, and both count
    // as Closed.
    const ssize_t got = ::recv(socket, &byte, 1, MSG_DONTWAIT);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    return got == 1 && byte == kQNPrivilegedToolGreeting ? Greeting::Received : Greeting::Closed;
  }
}

}  // namespace

QNPrivilegedToolConnection::QNPrivilegedToolConnection(std::string label)
    : label_(std::move(label)) {}

platform::UniqueFd QNPrivilegedToolConnection::connectToTool(const std::string& label,
                                                             platform::ServiceDeadline deadline,
                                                             Error* error) {
  Error failure;
  for (int attempt = 0; attempt < kConnectTries; ++attempt) {
    platform::UniqueFd socket(platform::ServiceJobRegistry::connectToJob(label, &failure));
    // No socket at all ends the tries, with the error connectToJob left in failure; only a
    // connection closed before its greeting is worth another try.
    if (!socket) break;
    const Greeting greeting = readGreeting(socket.get(), deadline);
    if (greeting == Greeting::Received) return socket;
    failure = *platform::makeServiceError(
        platform::kServiceConnectionInterruptedError,
        greeting == Greeting::TimedOut
            ? "the privileged helper tool did not accept the connection in time"
            : "the privileged helper tool closed the connection before accepting it");
    // The deadline is shared by all tries, so after a timeout another one would have no time left.
    if (greeting == Greeting::TimedOut) break;
  }
  if (error) *error = failure;
  return {};
}

bool QNPrivilegedToolConnection::ensureConnected(Error* error) {
  if (isOpen(socket_.get())) return true;
  socket_.reset();
  if (!QNPrivilegedHelperManager::isPriviledgedHelperInstalledWithLabel(label_) &&
      !QNPrivilegedHelperManager::blessPriviledgedXCPHelperWithLabel(label_, std::nullopt, error)) {
    return false;
  }
  // The time limit for connecting starts here; sendRequest starts a new one for the reply after
  // the frame is written.
  socket_ = connectToTool(
      label_, std::chrono::steady_clock::now() + QNPrivilegedHelperClient::replyTimeLimit(), error);
  return socket_.isValid();
}

std::optional<QNPrivilegedScriptReply> QNPrivilegedToolConnection::sendRequest(
    const QNPrivilegedScriptRequest& request, Error* error) {
  std::lock_guard lock(mutex_);
  const platform::Data frame = request.encoded();
  // A frame not written whole never ran: the tool runs only whole frames. So
  // one the tool shut meanwhile (it was idle, or gave its place to another
  // user) is written again on a new connection, once.
  for (int attempt = 0;; ++attempt) {
    if (!ensureConnected(error)) return std::nullopt;
    if (platform::writeServiceFrame(socket_.get(), frame)) break;
    socket_.reset();
    // Attempt 0 may fail on a socket that was shut since it was looked at; a failure on attempt 1
    // hit the fresh connection and is reported.
    if (attempt > 0) {
      if (error) {
        *error = *platform::makeServiceError(platform::kServiceConnectionInterruptedError,
                                             "the privileged helper tool did not take the request");
      }
      return std::nullopt;
    }
  }
  const auto deadline =
      std::chrono::steady_clock::now() + QNPrivilegedHelperClient::replyTimeLimit();
  std::optional<platform::Data> bytes = platform::NamedServiceClient::receiveReply(
      socket_.get(), kQNPrivilegedScriptMaxReplySize, deadline, error);
  std::optional<QNPrivilegedScriptReply> reply =
      bytes ? QNPrivilegedScriptReply::decode(*bytes, error) : std::nullopt;
  // Out of step with the tool: the next request starts afresh.
  if (!reply) socket_.reset();
  return reply;
}

bool QNPrivilegedToolConnection::executePriviledgedScript(const QNCatalogScriptSteps& steps,
                                                          std::optional<Error>* error,
                                                          QNCatalogScriptStep* failingStep) {
  // Both outputs are cleared first, so a caller never reads results of an earlier call.
  if (error) error->reset();
  if (failingStep) *failingStep = Value();
  Error failure;
  auto fail = [&] {
    if (error) *error = failure;
    return false;
  };
  std::optional<QNPrivilegedScriptRequest> request =
      QNPrivilegedScriptRequest::withSteps(steps, &failure);
  if (!request) return fail();
  std::optional<QNPrivilegedScriptReply> reply = sendRequest(*request, &failure);
  if (!reply) return fail();
  if (error) *error = reply->error;
  // The index comes from the tool, so it is checked before use: with 3 steps, 0 to 2 name a step,
  // while -1 or 3 leaves failingStep empty. The sign is tested before the cast, which would turn
  // -1 into a huge number.
  if (failingStep && reply->errorScriptStepIndex >= 0 &&
      static_cast<std::uint64_t>(reply->errorScriptStepIndex) < steps.size()) {
    *failingStep = steps[static_cast<std::size_t>(reply->errorScriptStepIndex)];
  }
  // A caller that passed `error` can rely on finding one there whenever the result is false.
  if (!reply->success && error && !*error) {
    *error = *platform::makeServiceError(platform::kServiceReplyInvalidError,
                                         "the privileged helper tool failed without an error");
  }
  return reply->success;
}

void QNPrivilegedToolConnection::close() {
  // Waits for a request in flight to finish, since sendRequest holds the mutex throughout.
  std::lock_guard lock(mutex_);
  socket_.reset();
}
