/*
 * Wraps the platform's signing identity so that a test never has to check for failure. Both
 * constructors and sign() hand an Error to the wrapped call, and an empty result goes to fail(),
 * which prints the description and aborts. An object that finishes construction therefore holds an
 * identity, which sign() dereferences without a check.
 */
#include "platform/testing/SigningIdentity.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace platform::testing {

namespace {

[[noreturn]] void fail(const Error& error) {
  // Test support only: a machine that cannot make a key cannot run the tests.
  std::fprintf(stderr, "SigningIdentity: %s\n", error.localizedDescription().c_str());
  // Ends the whole test program, not just the running test.
  std::abort();
}

}  // namespace

SigningIdentity::SigningIdentity(KeyKind kind, std::string_view commonName) {
  Error error;
  identity_ = platform::SigningIdentity::generate(kind, commonName, 365, &error);
  if (!identity_) fail(error);
}

SigningIdentity::SigningIdentity(const std::string& privateKeyPath,
                                 const std::string& certificatePath) {
  Error error;
  identity_ = platform::SigningIdentity::readFiles(privateKeyPath, certificatePath, &error);
  if (!identity_) fail(error);
}

SigningIdentity::~SigningIdentity() = default;

Data SigningIdentity::sign(std::span<const std::uint8_t> data, std::string_view digest) const {
  Error error;
  auto signature = identity_->sign(data, digest, &error);
  if (!signature) fail(error);
  return *std::move(signature);
}

}  // namespace platform::testing
