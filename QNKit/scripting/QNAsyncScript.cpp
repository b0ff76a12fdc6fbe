/*
 * Sends script runs and cache purges to the script service and turns a lost or absent connection
 * into an ordinary reply. create() builds the runner and then calls init(), which calls back into
 * setupProcessor() to open the connection. Each request hook first makes sure the reply can be
 * called, then builds a failure handler from it, then answers at once if connection_ is null, and
 * otherwise passes both callbacks to QNScriptProcessorInterface.
 */
#include "QNKit/scripting/QNAsyncScript.h"

#include "QNKit/scripting/QNScriptProcessorInterface.h"
#include "platform/core/Log.h"
#include "platform/core/NoDestructor.h"
#include "platform/ipc/ServiceErrors.h"
#include "platform/storage/Bundle.h"

namespace {

std::shared_ptr<platform::Error> noConnectionError() {
  return platform::makeServiceError(platform::kServiceConnectionInvalidError,
                                    "no connection to the script service");
}

}  // namespace

std::shared_ptr<QNAsyncScript> QNAsyncScript::sharedInstance() {
  // Never freed: no connection or processor is torn down during exit.
  static const platform::NoDestructor<std::shared_ptr<QNAsyncScript>> shared(create());
  return *shared;
}

std::shared_ptr<QNAsyncScript> QNAsyncScript::create(std::string serviceName) {
  std::shared_ptr<QNAsyncScript> runner(new QNAsyncScript(std::move(serviceName)));
  // Has to follow construction: init() calls the virtual setupProcessor(), which reads
  // serviceName_.
  runner->init();
  return runner;
}

// Torn down here because a call from the base destructor would reach the empty base hook: the
// derived part is gone by then.
QNAsyncScript::~QNAsyncScript() { tearDownProcessor(); }

void QNAsyncScript::load() {
  auto bundle = platform::Bundle::mainBundle();
  if (!bundle) return;
  platform::Value early = bundle->objectForInfoDictionaryKey(kQNAsyncScriptEarlyXPCLaunchKey);
  // A string or number under the key does not count; the value must be a boolean.
  if (early.isBool() && early.boolValue()) {
    sharedInstance()->purgeCacheWithReply(
        [](std::optional<platform::Date>, std::shared_ptr<platform::Error>) {});
  }
}

void QNAsyncScript::setupProcessor() {
  platform::ServiceInterface interface = QNScriptProcessorInterface::interface();
  // connection_ stays null on this path, so later requests answer with noConnectionError().
  if (interface.empty()) return;
  connection_ = platform::ServiceConnection::connectToService(serviceName_);
  if (!connection_) {
    platform::log("QNAsyncScript: no script service named " + serviceName_);
    return;
  }
  // The interface is set before resume(), so the connection knows its messages before it starts to
  // carry them.
  connection_->setRemoteObjectInterface(std::move(interface));
  connection_->resume();
}

void QNAsyncScript::tearDownProcessor() {
  if (connection_) connection_->invalidate();
  connection_.reset();
}

platform::RemoteObjectProxy::ErrorHandler QNAsyncScript::runFailure(
    const QNScriptProcessorReply& reply) const {
  // Holds its own copy of the reply, so the caller can move its own away afterwards.
  return [reply](std::shared_ptr<platform::Error> error) {
    reply(QNScriptProcessorStatus::ServiceUnavailable, std::move(error), nullptr, {});
  };
}

namespace {
// Lets the hooks call the reply without a test: calling an empty std::function would throw.
QNScriptProcessorReply orEmpty(QNScriptProcessorReply reply) {
  if (reply) return reply;
  return [](QNScriptProcessorStatus, std::shared_ptr<platform::Error>,
            platform::AppleEventDescriptor::Ptr, platform::Value) {};
}
}  // namespace

// The unnamed flag and time-out are not used here: QNRunScript has already written them into the
// source text.
void QNAsyncScript::processorRunScriptWithSource(
    const std::string& source, bool, double, bool cache,
    const std::optional<std::string>& handlerName,
    const std::optional<platform::Array>& handlerArguments, QNScriptProcessorReply reply) {
  reply = orEmpty(std::move(reply));
  auto failure = runFailure(reply);
  if (!connection_) return failure(noConnectionError());
  // defaultTargetPID() is read at this point, so a later setDefaultTargetPID() does not change a
  // request already sent.
  QNScriptProcessorInterface::runScriptWithSource(
      connection_->remoteObjectProxyWithErrorHandler(failure), source, handlerName,
      handlerArguments, cache, defaultTargetPID(), std::move(reply), failure);
}

void QNAsyncScript::processorRunScriptWithContentsOfURL(
    const platform::URL& url, const std::optional<std::string>& handlerName,
    const std::optional<platform::Array>& handlerArguments, bool cache,
    QNScriptProcessorReply reply) {
  reply = orEmpty(std::move(reply));
  auto failure = runFailure(reply);
  if (!connection_) return failure(noConnectionError());
  QNScriptProcessorInterface::runScriptWithContentsOfURL(
      connection_->remoteObjectProxyWithErrorHandler(failure), url, handlerName, handlerArguments,
      cache, defaultTargetPID(), std::move(reply), failure);
}

void QNAsyncScript::processorPurgeCacheWithReply(QNScriptProcessorPurgeReply reply) {
  if (!reply) reply = [](std::optional<platform::Date>, std::shared_ptr<platform::Error>) {};
  // Copies the reply before it is moved into the call below. A failed purge answers with an error
  // and no date.
  auto failure = [reply](std::shared_ptr<platform::Error> error) {
    reply(std::nullopt, std::move(error));
  };
  if (!connection_) return failure(noConnectionError());
  QNScriptProcessorInterface::purgeCacheWithReply(
      connection_->remoteObjectProxyWithErrorHandler(failure), std::move(reply), failure);
}
