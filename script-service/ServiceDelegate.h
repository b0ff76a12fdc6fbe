// Accepts every connection to the script service: each exports the
// script-processor protocol, served by a processor of its own (with its own
// compiled-script cache) that lives as long as the connection. While the
// service runs, App Nap is off: the delegate holds a user-initiated activity
// for the process's life.
#pragma once

#include <memory>

#include "platform/host/ProcessActivity.h"
#include "platform/ipc/ServiceListener.h"

class ServiceDelegate : public platform::ServiceListenerDelegate {
 public:
  ServiceDelegate();
  const std::shared_ptr<platform::ProcessActivityToken>& appNapDisablingToken() const {
    return appNapDisablingToken_;
  }

  bool shouldAcceptNewConnection(
      platform::ServiceListener& listener,
      const std::shared_ptr<platform::ServiceConnection>& connection) override;

 private:
  std::shared_ptr<platform::ProcessActivityToken> appNapDisablingToken_;
};
