// Signing code with a signing identity: what the build does to the project's
// own programs and what tests do to the bundles they make. The signature is
// the detached file described in CodeDirectory.h, checked by StaticCode.
#pragma once

#include <string>
#include <string_view>

#include "platform/core/Error.h"
#include "platform/security/SigningIdentity.h"

namespace platform {

class CodeSigner {
 public:
  // Signs a bundle (the path of its folder, whose main executable is
  // Contents/MacOS/<executable>) or a bare program (the path of its file;
  // executable is not used) as the code with the identifier, replacing any
  // signature it had. The identifier is the Info.plist's CFBundleIdentifier.
  // A bundle's signature seals every entry it holds now, so a bundle is
  // signed after its last change, and a bundle inside it before it.
  static bool sign(const std::string& path, std::string_view identifier,
                   std::string_view executable, const ::platform::SigningIdentity& identity,
                   Error* error);
};

}  // namespace platform
