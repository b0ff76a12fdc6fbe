/*
 * Turns a set of options into process-wide wiring: the hot-key handler goes in unconditionally,
 * and each option then adds its own part independently of the others.
 */
#include "platform/desktop/SimulatedDesktop.h"

#include "platform/desktop/DesktopOpener.h"
#include "platform/script/ProcessWorldScriptingHost.h"
#include "platform/storage/SymbolicHotKeyPreferences.h"
#include "platform/storage/Workspace.h"

namespace platform {

SimulatedDesktopOptions SimulatedDesktop::programOptions(const std::filesystem::path& root) {
  SimulatedDesktopOptions options;
  options.standardApplicationsRoot = root;
  options.scriptsReachApplications = true;
  options.webPagesReachRealDesktop = true;
  return options;
}

bool SimulatedDesktop::install(const SimulatedDesktopOptions& options) {
  SymbolicHotKeyPreferences::install();
  bool installed = true;
  if (options.standardApplicationsRoot) {
    // A failure here is only remembered, so the scripting host and the URL opener are still put in
    // place before false is returned.
    installed = Workspace::installStandardApplications(*options.standardApplicationsRoot);
  }
  if (options.scriptsReachApplications) ProcessWorldScriptingHost::install();
  if (options.webPagesReachRealDesktop) Workspace::setURLOpener(&DesktopOpener::openWebPage);
  return installed;
}

}  // namespace platform
