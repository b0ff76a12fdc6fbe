// Quillon, the script service: compiles and runs scripts for the program that
// started it, over every connection that program opens, one script at a time
// on the main thread; exits when the program lets go of it.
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
