// Signs the project's own programs at build time.
//
//   tarnwell-codesign make-identity KEY CERTIFICATE NAME
//       a new key pair and self-signed certificate (common name NAME), saved
//       as PEM; the key file is readable by its owner only
//   tarnwell-codesign sign KEY CERTIFICATE PATH [INFO_PLIST]
//       signs the bundle (a folder: identifier and executable from its
//       Contents/Info.plist) or the program at PATH (identifier from the
//       INFO_PLIST file embedded in it)
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/security/CodeSigner.h"
#include "platform/security/SigningIdentity.h"
#include "platform/storage/PropertyList.h"

namespace {

int failure(const platform::Error& error) {
  std::fprintf(stderr, "tarnwell-codesign: %s\n", error.description().c_str());
  return 1;
}

int usage() {
  std::fprintf(stderr,
               "usage: tarnwell-codesign make-identity KEY CERTIFICATE NAME\n"
               "       tarnwell-codesign sign KEY CERTIFICATE PATH [INFO_PLIST]\n");
  return 2;
}

std::string stringOf(const platform::Value& plist, std::string_view key) {
  const platform::Value value = plist[std::string(key)];
  return value.isString() ? value.asString() : std::string();
}

int sign(const std::string& keyPath, const std::string& certificatePath, const std::string& path,
         const std::string& infoPlistPath) {
  platform::Error error;
  const auto identity = platform::SigningIdentity::readFiles(keyPath, certificatePath, &error);
  if (!identity) return failure(error);
  const bool bundle = std::filesystem::is_directory(path);
  const auto plist =
      platform::PropertyList::readFile(bundle ? std::filesystem::path(path) / "Contents/Info.plist"
                                              : std::filesystem::path(infoPlistPath),
                                       &error);
  if (!plist) return failure(error);
  const std::string identifier = stringOf(*plist, "CFBundleIdentifier");
  const std::string executable = stringOf(*plist, "CFBundleExecutable");
  if (identifier.empty() || (bundle && executable.empty())) {
    std::fprintf(stderr, "tarnwell-codesign: the Info.plist of %s names no %s\n", path.c_str(),
                 identifier.empty() ? "CFBundleIdentifier" : "CFBundleExecutable");
    return 1;
  }
  if (!platform::CodeSigner::sign(path, identifier, executable, *identity, &error))
    return failure(error);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view command = argc > 1 ? argv[1] : "";
  if (command == "make-identity" && argc == 5) {
    platform::Error error;
    const auto identity = platform::SigningIdentity::generate(
        platform::SigningIdentity::KeyKind::ECP256, argv[4], 3650, &error);
    if (!identity || !identity->writeFiles(argv[2], argv[3], &error)) return failure(error);
    return 0;
  }
  if (command == "sign" && (argc == 5 || argc == 6))
    return sign(argv[2], argv[3], argv[4], argc == 6 ? argv[5] : "");
  return usage();
}
