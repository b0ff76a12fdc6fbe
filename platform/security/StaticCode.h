// The code-signature stand-in: code on disk (a bundle or a bare program) and
// the check of its signature against a requirement.
//
// Code is "signed" by a detached signature of ours (CodeDirectory.h; made by
// CodeSigner.h): a bare program's seals its executable; a bundle's seals
// every entry of the bundle (BundleSeal.h), and a check fails on any entry
// added, missing or changed. A requirement names the identifier the code
// must carry (its CFBundleIdentifier) and its signer: the SHA-256
// fingerprint of the signing certificate.
//
// A StaticCode holds open descriptors taken when it is made (the bundle's
// folder, the signature, the program), and every check reads through them,
// so a path swapped afterwards changes nothing; a running program is checked
// through /proc/<pid>/exe, the file the process runs, and, when it runs from
// a bundle, through the rest of that bundle as it is at the check. Each check
// reads the whole bundle again: nothing is remembered between checks.
//
// Failures are errors of kOSStatusErrorDomain with the platform's
// code-signing status numbers below.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "platform/core/Error.h"
#include "platform/core/Object.h"
#include "platform/core/UniqueFd.h"
#include "platform/core/Value.h"

namespace platform {

enum CodeSignatureStatus : std::int64_t {
  kCodeSignatureRequirementInvalid = -67052,  // a requirement without identifier or signer
  kCodeSignatureRequirementFailed = -67050,   // valid code, but not what the requirement names
  kCodeSignatureBadObjectFormat = -67049,     // neither a folder nor a regular file, or an entry
                                              // of a bundle neither a file, a folder nor a link
  kCodeSignatureStaticCodeNotFound = -67068,  // nothing at the path
  kCodeSignatureUnsigned = -67062,            // no signature
  kCodeSignatureFailed = -67061,              // a signature that does not check, or an entry added,
                                              // missing or changed
  kCodeSignatureInfoPlistFailed = -67030,     // the Info.plist changed or is gone
};

// A kOSStatusErrorDomain error with the status and the message as its description.
Error codeSignatureError(CodeSignatureStatus status, std::string message);

struct CodeRequirement {
  std::string identifier;
  std::string signer;  // Certificate::fingerprintSHA256 of the signing certificate

  // The requirement "this identifier, signed with this certificate (DER)".
  static CodeRequirement forCertificate(std::string identifier,
                                        std::span<const std::uint8_t> certificate);
};

struct CodeSigningInformation {
  std::string identifier;
  bool bundle = false;
  Data certificate;    // the signing certificate, DER
  std::string signer;  // its SHA-256 fingerprint
  std::string signerCommonName;
  std::string unique;  // SHA-256 of the code directory, hex: one value per signed build
};

class StaticCode : public Object {
 public:
  // The code at the path: a bundle's folder or a program file (a bundle's
  // main executable stands for its bundle). Null and
  // kCodeSignatureStaticCodeNotFound when nothing is there.
  static std::shared_ptr<StaticCode> createWithPath(const std::string& path, Error* error);
  // The code of a running process, from /proc/<pid>/exe; its bundle (when the
  // executable lies in Contents/MacOS) is found from the path it was run as.
  // The caller keeps the process from being reaped (a pidfd) while it asks.
  static std::shared_ptr<StaticCode> createWithProcess(pid_t pid, Error* error);
  // The code whose executable is the open descriptor, run from the path.
  static std::shared_ptr<StaticCode> createWithExecutable(UniqueFd executable,
                                                          const std::string& path, Error* error);

  const std::string& path() const { return path_; }
  bool isBundle() const { return bundle_.isValid(); }

  // Checks the signature and that the code is what it sealed (a bundle:
  // every entry); with a requirement, also the identifier and the signer.
  bool checkValidity(const CodeRequirement* requirement, Error* error) const;
  // The signing information of code whose signature checks (the same check,
  // without a requirement).
  std::optional<CodeSigningInformation> signingInformation(Error* error) const;

 private:
  StaticCode(std::string path, UniqueFd bundle, UniqueFd executable, UniqueFd signature)
      : path_(std::move(path)),
        bundle_(std::move(bundle)),
        executable_(std::move(executable)),
        signature_(std::move(signature)) {}
  static std::shared_ptr<StaticCode> createWithBundle(UniqueFd bundle, UniqueFd executable,
                                                      const std::string& path);

  std::string path_;
  UniqueFd bundle_;      // the bundle's folder; invalid for a bare program
  UniqueFd executable_;  // the running file, or invalid: the one the signature names
  UniqueFd signature_;   // invalid when there is none
};

}  // namespace platform
