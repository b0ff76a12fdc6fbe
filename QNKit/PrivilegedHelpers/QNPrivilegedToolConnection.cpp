#include "QNKit/PrivilegedHelpers/QNPrivilegedToolConnection.h"

#include <poll.h>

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

// An idle connection the tool has not closed: nothing to read, no hang-up.
bool isOpen(int socket) {
  if (socket < 0) return false;
  pollfd idle{socket, POLLIN, 0};
  return ::poll(&idle, 1, 0) == 0;
}

}  // namespace

QNPrivilegedToolConnection::QNPrivilegedToolConnection(std::string label)
    : label_(std::move(label)) {}

bool QNPrivilegedToolConnection::ensureConnected(Error* error) {
  if (isOpen(socket_.get())) return true;
  socket_.reset();
  if (!QNPrivilegedHelperManager::isPriviledgedHelperInstalledWithLabel(label_) &&
      !QNPrivilegedHelperManager::blessPriviledgedXCPHelperWithLabel(label_, std::nullopt, error)) {
    return false;
  }
  socket_.reset(platform::ServiceJobRegistry::connectToJob(label_, error));
  return socket_.isValid();
}

std::optional<QNPrivilegedScriptReply> QNPrivilegedToolConnection::sendRequest(
    const QNPrivilegedScriptRequest& request, Error* error) {
  std::lock_guard lock(mutex_);
  if (!ensureConnected(error)) return std::nullopt;
  const auto deadline =
      std::chrono::steady_clock::now() + QNPrivilegedHelperClient::replyTimeLimit();
  std::optional<platform::Data> bytes = platform::NamedServiceClient::sendRequest(
      socket_.get(), request.encoded(), kQNPrivilegedScriptMaxReplySize, deadline, error);
  std::optional<QNPrivilegedScriptReply> reply =
      bytes ? QNPrivilegedScriptReply::decode(*bytes, error) : std::nullopt;
  // Out of step with the tool: the next request starts afresh.
  if (!reply) socket_.reset();
  return reply;
}

bool QNPrivilegedToolConnection::executePriviledgedScript(const QNCatalogScriptSteps& steps,
                                                          std::optional<Error>* error,
                                                          QNCatalogScriptStep* failingStep) {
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
  if (failingStep && reply->errorScriptStepIndex >= 0 &&
      static_cast<std::uint64_t>(reply->errorScriptStepIndex) < steps.size()) {
    *failingStep = steps[static_cast<std::size_t>(reply->errorScriptStepIndex)];
  }
  if (!reply->success && error && !*error) {
    *error = *platform::makeServiceError(platform::kServiceReplyInvalidError,
                                         "the privileged helper tool failed without an error");
  }
  return reply->success;
}

void QNPrivilegedToolConnection::close() {
  std::lock_guard lock(mutex_);
  socket_.reset();
}
