#include "QNKit/Catalog/QNCatalogHelper/QNCatalogHelperMain.h"

#include <fcntl.h>
#include <unistd.h>

#include <memory>

#include "QNKit/Catalog/QNCatalogHelper/AppDelegate.h"
#include "QNKit/Catalog/QNCatalogHelper/CheckCodeSigningAuthorization.h"
#include "platform/ipc/ApplicationProcessLauncher.h"
#include "platform/runtime/Platform.h"
#include "platform/runtime/RunLoop.h"
#include "platform/storage/Workspace.h"
#include "platform/ui/Application.h"

int QNCatalogHelperMain() {
  platform::initialize();
  const pid_t parent = CheckCodeSigningAuthorization();

  // The pipes move to descriptors of the handler's own; standard input
  // becomes /dev/null and standard output our standard error, so nothing a
  // script starts can read the commands or write into the frames.
  const int receiveFd = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3);
  const int sendFd = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  const int nothing = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (receiveFd < 0 || sendFd < 0 || nothing < 0 || ::dup2(nothing, STDIN_FILENO) < 0 ||
      ::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
    return 1;
  }
  ::close(nothing);
  // This process runs outside the simulated desktop: the application it
  // relaunches after an update is a real program.
  platform::Workspace::setApplicationLauncher(&platform::launchApplicationProcess);

  auto application = platform::Application::sharedApplication();
  auto delegate = std::make_shared<AppDelegate>();
  application->setDelegate(delegate);
  delegate->applicationDidFinishLaunching(receiveFd, sendFd, parent);
  for (;;) platform::RunLoop::main().run();
}
