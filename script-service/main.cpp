// Quillon, the script service: compiles and runs scripts for the program that
// started it, over the connection it inherited, and exits when that program
// closes the connection.
#include "platform/ipc/ServiceListener.h"
#include "platform/runtime/Platform.h"
#include "script-service/ServiceDelegate.h"

int main() {
  platform::initialize();
  auto delegate = std::make_shared<ServiceDelegate>();
  auto listener = platform::ServiceListener::serviceListener();
  listener->setDelegate(delegate);
  return listener->resume() ? 0 : 1;
}
