// A certificate authority made at run time for tests of TLS: its certificate
// as a PEM file (for the client's trust setting) and server identities for
// 127.0.0.1 and "localhost" that it issues. No key is stored with the sources.
#pragma once

#include <filesystem>
#include <memory>

namespace platform::testing {

class TestCertificateAuthority {
 public:
  TestCertificateAuthority();
  ~TestCertificateAuthority();
  TestCertificateAuthority(const TestCertificateAuthority&) = delete;
  TestCertificateAuthority& operator=(const TestCertificateAuthority&) = delete;

  // The authority's certificate, PEM; the file goes with the authority.
  const std::filesystem::path& certificateFile() const { return certificateFile_; }

  // A new key and a certificate for it, issued by this authority, valid for a
  // day for IP 127.0.0.1 and DNS "localhost". The handles are OpenSSL's
  // X509* and EVP_PKEY*; the caller frees them (X509_free, EVP_PKEY_free).
  struct ServerIdentity {
    void* certificate = nullptr;
    void* key = nullptr;
  };
  ServerIdentity issueServerIdentity() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::filesystem::path certificateFile_;
};

}  // namespace platform::testing
