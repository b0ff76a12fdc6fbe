// Applications for tests to launch on the simulated desktop.
#pragma once

#include <string>
#include <utility>

#include "platform/host/ProcessWorld.h"

namespace platform::testing {

// An application installed as /Applications/<name>.app, whose executable is
// Contents/MacOS/<name>.
inline ApplicationDescription applicationDescription(std::string identifier,
                                                     const std::string& name) {
  ApplicationDescription d;
  d.bundleIdentifier = std::move(identifier);
  d.name = name;
  d.bundlePath = "/Applications/" + name + ".app";
  d.executablePath = d.bundlePath / "Contents/MacOS" / name;
  return d;
}

}  // namespace platform::testing
