#include "script-service/ServiceDelegate.h"

#include "QNKit/scripting/QNScriptProcessorInterface.h"
#include "script-service/QNScriptProcessWithMainThreadDelegation.h"

bool ServiceDelegate::shouldAcceptNewConnection(
    platform::ServiceListener&, const std::shared_ptr<platform::ServiceConnection>& connection) {
  connection->setExportedInterface(QNScriptProcessorInterface::interface());
  connection->setExportedObject(QNScriptProcessorInterface::exportedObject(
      std::make_shared<QNScriptProcessWithMainThreadDelegation>()));
  connection->resume();
  return true;
}
