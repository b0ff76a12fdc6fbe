/*
 * Holds an activity token from construction on and gives each new connection a processor of its
 * own.
 */
#include "script-service/ServiceDelegate.h"

#include "QNKit/scripting/QNScriptProcessorInterface.h"
#include "script-service/QNScriptProcessWithMainThreadDelegation.h"

ServiceDelegate::ServiceDelegate()
    : appNapDisablingToken_(platform::ProcessActivity::beginActivity(
          platform::kActivityUserInitiated, "Disable App Nap")) {}

bool ServiceDelegate::shouldAcceptNewConnection(
    platform::ServiceListener&, const std::shared_ptr<platform::ServiceConnection>& connection) {
  // Interface and object are set before resume, so the connection has both when it starts.
  connection->setExportedInterface(QNScriptProcessorInterface::interface());
  connection->setExportedObject(QNScriptProcessorInterface::exportedObject(
      std::make_shared<QNScriptProcessWithMainThreadDelegation>()));
  connection->resume();
  return true;
}
