// Accepts every connection to the script service: each exports the
// script-processor protocol, served by a processor of its own (with its own
// compiled-script cache) that lives as long as the connection.
#pragma once

#include <memory>

#include "platform/ipc/ServiceListener.h"

class ServiceDelegate : public platform::ServiceListenerDelegate {
 public:
  bool shouldAcceptNewConnection(
      platform::ServiceListener& listener,
      const std::shared_ptr<platform::ServiceConnection>& connection) override;
};
