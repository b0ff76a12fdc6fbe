/*
 * Carries one request to the privileged tool and decodes its reply, or hands a run of steps to a
 * temporary QNPrivilegedToolConnection. A single request connects, exchanges bytes and decodes in
 * turn, and the first stage that yields nothing ends it with nullopt. The time limit is
 * process-wide, and a registered reset puts it back to its default.
 */
#include "QNKit/PrivilegedHelpers/QNPrivilegedHelperClient.h"

#include <atomic>
#include <cstdint>

#include "QNKit/PrivilegedHelpers/QNPrivilegedToolConnection.h"
#include "platform/core/ResetRegistry.h"
#include "platform/core/UniqueFd.h"
#include "platform/ipc/NamedServiceSocket.h"
#include "platform/ipc/ServiceJobRegistry.h"

using platform::Error;
using platform::Value;

namespace {

constexpr std::chrono::milliseconds kDefaultReplyTimeLimit = std::chrono::minutes(10);
// Kept as a bare millisecond count (600000 by default) so that threads can read and set it without
// a lock.
std::atomic<std::int64_t> gReplyTimeLimit{kDefaultReplyTimeLimit.count()};

void resetReplyTimeLimit() { QNPrivilegedHelperClient::setReplyTimeLimit(std::nullopt); }
const platform::ResetRegistration kClientReset(platform::ResetStage::Services,
                                               &resetReplyTimeLimit);

}  // namespace

std::optional<QNPrivilegedScriptReply> QNPrivilegedHelperClient::sendRequest(
    const std::string& label, const QNPrivilegedScriptRequest& request, Error* error) {
  // Fixed once for connecting and exchanging together: of a 10 minute limit, a connection that
  // takes 1 leaves 9 for the reply. The steady clock keeps wall-clock changes out of it.
  const auto deadline = std::chrono::steady_clock::now() + replyTimeLimit();
  platform::UniqueFd socket = QNPrivilegedToolConnection::connectToTool(label, deadline, error);
  if (!socket) return std::nullopt;
  std::optional<platform::Data> bytes = platform::NamedServiceClient::sendRequest(
      socket.get(), request.encoded(), kQNPrivilegedScriptMaxReplySize, deadline, error);
  if (!bytes) return std::nullopt;
  return QNPrivilegedScriptReply::decode(*bytes, error);
}

bool QNPrivilegedHelperClient::executePriviledgedScript(const std::string& label,
                                                        const QNCatalogScriptSteps& steps,
                                                        std::optional<Error>* error,
                                                        QNCatalogScriptStep* failingStep) {
  return QNPrivilegedToolConnection(label).executePriviledgedScript(steps, error, failingStep);
}

std::chrono::milliseconds QNPrivilegedHelperClient::replyTimeLimit() {
  return std::chrono::milliseconds(gReplyTimeLimit.load());
}

void QNPrivilegedHelperClient::setReplyTimeLimit(std::optional<std::chrono::milliseconds> limit) {
  gReplyTimeLimit.store(limit.value_or(kDefaultReplyTimeLimit).count());
}
