// Starting an application bundle as a program of its own, for a process
// that runs outside the simulated desktop: the catalog helper relaunching
// the application it has just updated. The bundle's executable must lie in
// its Contents/MacOS folder (a CFBundleExecutable such as "../../x" cannot
// point elsewhere) and be an executable regular file. The program runs in a
// session of its own with the task environment (Task), no arguments, and
// standard input and output on /dev/null.
//
// Install it with Workspace::setApplicationLauncher(&launchApplicationProcess).
#pragma once

#include <optional>

#include "platform/host/ProcessWorld.h"

namespace platform {

std::optional<RunningApplication> launchApplicationProcess(
    const ApplicationDescription& description, LaunchOptions options);

}  // namespace platform
