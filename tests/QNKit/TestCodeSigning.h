// One signer for the code the QNKit tests sign, and this test program signed
// with it: the catalog helper serves only a parent signed like itself, and
// the privileged tool only a client whose signature checks.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/core/NoDestructor.h"
#include "platform/core/UniqueFd.h"
#include "platform/security/CodeSigner.h"
#include "platform/testing/SigningIdentity.h"

namespace qnkittest {

// Made by the build (tests/CMakeLists.txt) rather than by each run: runs of
// this program side by side (CTest's shards of it) all sign its one signature
// file, so they must sign alike for each run's helpers to accept it.
inline const platform::testing::SigningIdentity& testSigner() {
  static const platform::NoDestructor<platform::testing::SigningIdentity> identity(
      std::string(TARNWELL_TEST_SIGNER_KEY), std::string(TARNWELL_TEST_SIGNER_CERTIFICATE));
  return *identity;
}

// Waits for the lock file beside this program that its runs side by side
// take in turn, and holds it until the descriptor closes (or the run ends).
inline platform::UniqueFd takeSigningLock(const std::filesystem::path& self) {
  const std::string file = self.string() + ".signing-lock";
  platform::UniqueFd lock(::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
  if (!lock) {
    ADD_FAILURE() << "cannot open " << file << ": " << std::strerror(errno);
    return lock;
  }
  while (::flock(lock.get(), LOCK_EX) != 0) {
    if (errno != EINTR) {
      ADD_FAILURE() << "cannot lock " << file << ": " << std::strerror(errno);
      break;
    }
  }
  return lock;
}

// Signs the running test program once per run (a signature file beside it).
// Runs side by side take turns: the signer writes its signature through one
// temporary name.
inline void signThisTestProgram() {
  static const bool done = [] {
    platform::Error error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
    const platform::UniqueFd lock = takeSigningLock(self);
    const bool signedNow = platform::CodeSigner::sign(self.string(), "com.quenlark.tests", "",
                                                      testSigner().identity(), &error);
    EXPECT_TRUE(signedNow) << error.description();
    return signedNow;
  }();
  (void)done;
}

}  // namespace qnkittest
