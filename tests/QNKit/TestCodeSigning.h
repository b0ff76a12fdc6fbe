// One signer per test run for the code the QNKit tests sign, and this test
// program signed with it: the catalog helper serves only a parent signed like
// itself, and the privileged tool only a client whose signature checks.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/core/NoDestructor.h"
#include "platform/security/CodeSigner.h"
#include "platform/testing/SigningIdentity.h"

namespace qnkittest {

inline const platform::testing::SigningIdentity& testSigner() {
  static const platform::NoDestructor<platform::testing::SigningIdentity> identity(
      platform::testing::SigningIdentity::KeyKind::ECP256, "Quenlark Test Signer");
  return *identity;
}

// Signs the running test program once per run (a signature file beside it).
inline void signThisTestProgram() {
  static const bool done = [] {
    platform::Error error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
    const bool signedNow = platform::CodeSigner::sign(self.string(), "com.quenlark.tests", "",
                                                      testSigner().identity(), &error);
    EXPECT_TRUE(signedNow) << error.description();
    return signedNow;
  }();
  (void)done;
}

}  // namespace qnkittest
