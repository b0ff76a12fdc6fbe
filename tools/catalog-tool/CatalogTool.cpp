// Makes a catalog a person can serve: a signing identity, a signed list, and
// the certificate setting that makes the application accept the lists.
//
//   catalog-tool make-identity --key KEY --certificate CERTIFICATE [--name NAME]
//   catalog-tool sign --key KEY --certificate CERTIFICATE --items FOLDER
//                     [--base-url URL] LIST OUTPUT
//   catalog-tool certificate CERTIFICATE
//   catalog-tool sign-app --key KEY --certificate CERTIFICATE BUNDLE
//
// README.md ("Serving a catalog") tells the whole way.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "QNKit/Catalog/QNCatalogConstants.h"
#include "QNKit/Catalog/QNCatalogListSigner.h"
#include "platform/security/Certificate.h"
#include "platform/security/CodeSigner.h"
#include "platform/security/SigningIdentity.h"
#include "platform/storage/PropertyList.h"

namespace {

constexpr char kUsage[] =
    "usage: catalog-tool make-identity --key KEY --certificate CERTIFICATE [--name NAME]\n"
    "       catalog-tool sign --key KEY --certificate CERTIFICATE --items FOLDER\n"
    "                         [--base-url URL] LIST OUTPUT\n"
    "       catalog-tool certificate CERTIFICATE\n"
    "       catalog-tool sign-app --key KEY --certificate CERTIFICATE BUNDLE\n";

struct Arguments {
  std::map<std::string, std::string> options;
  std::vector<std::string> operands;

  std::string option(const std::string& name) const {
    const auto found = options.find(name);
    return found == options.end() ? std::string() : found->second;
  }
};

// "--name value" pairs and the operands between them; nullopt when an
// option has no value.
std::optional<Arguments> parse(int argc, char** argv) {
  Arguments arguments;
  for (int i = 2; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument.substr(0, 2) != "--") {
      arguments.operands.emplace_back(argument);
    } else if (i + 1 < argc) {
      arguments.options[std::string(argument.substr(2))] = argv[++i];
    } else {
      return std::nullopt;
    }
  }
  return arguments;
}

int failure(const platform::Error& error) {
  std::fprintf(stderr, "catalog-tool: %s\n", error.localizedDescription().c_str());
  return 1;
}

int usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

int makeIdentity(const Arguments& arguments) {
  const std::string key = arguments.option("key");
  const std::string certificate = arguments.option("certificate");
  const std::string name = arguments.option("name");
  if (key.empty() || certificate.empty() || !arguments.operands.empty()) return usage();
  platform::Error error;
  // RSA: the lists are checked with SHA-1 signatures, which every key kind
  // the framework reads can make; RSA is what catalog servers commonly hold.
  const auto identity =
      platform::SigningIdentity::generate(platform::SigningIdentity::KeyKind::RSA2048,
                                          name.empty() ? "Catalog Signer" : name, 3650, &error);
  if (!identity || !identity->writeFiles(key, certificate, &error)) return failure(error);
  return 0;
}

int sign(const Arguments& arguments) {
  const std::string items = arguments.option("items");
  if (arguments.option("key").empty() || arguments.option("certificate").empty() || items.empty() ||
      arguments.operands.size() != 2) {
    return usage();
  }
  platform::Error error;
  const auto identity = platform::SigningIdentity::readFiles(
      arguments.option("key"), arguments.option("certificate"), &error);
  if (!identity) return failure(error);
  const auto plain = platform::PropertyList::readFile(arguments.operands[0], &error);
  if (!plain) return failure(error);
  if (!plain->isDictionary()) {
    std::fprintf(stderr, "catalog-tool: %s is not a dictionary\n", arguments.operands[0].c_str());
    return 1;
  }
  const auto list =
      QNCatalogListSigner::listWithItemDigests(*plain, items, arguments.option("base-url"), &error);
  if (!list) return failure(error);
  const auto signedList = QNCatalogListSigner::signedList(*list, *identity, &error);
  if (!signedList ||
      !platform::writeFileBytesAtomically(arguments.operands[1], *signedList, &error))
    return failure(error);
  return 0;
}

int printCertificate(const Arguments& arguments) {
  if (arguments.operands.size() != 1 || !arguments.options.empty()) return usage();
  platform::Error error;
  const auto pem = platform::readFileBytes(arguments.operands[0], &error, 1 << 20);
  if (!pem) return failure(error);
  const auto certificate = platform::Certificate::importPEM(
      std::string_view(reinterpret_cast<const char*>(pem->data()), pem->size()), &error);
  if (!certificate) return failure(error);
  // A preferences dictionary holding the one setting, ready to be merged
  // into the application's preferences.
  const auto text = platform::PropertyList::write(
      platform::Value::dictionary({{kQNCatalogRepositoryCertificateKey,
                                    QNCatalogListSigner::certificateSetting(certificate->data())}}),
      platform::PropertyListFormat::Xml, &error);
  if (!text) return failure(error);
  std::fwrite(text->data(), 1, text->size(), stdout);
  return 0;
}

// Signs one bundle with the identifier and executable its Info.plist names.
bool signBundle(const std::filesystem::path& bundle, const platform::SigningIdentity& identity,
                platform::Error* error) {
  const auto info = platform::PropertyList::readFile(bundle / "Contents/Info.plist", error);
  if (!info) return false;
  const platform::Value identifier = (*info)["CFBundleIdentifier"];
  const platform::Value executable = (*info)["CFBundleExecutable"];
  if (!identifier.isString() || !executable.isString()) {
    std::fprintf(stderr, "catalog-tool: the Info.plist of %s names no %s\n", bundle.c_str(),
                 identifier.isString() ? "CFBundleExecutable" : "CFBundleIdentifier");
    *error = platform::Error();
    return false;
  }
  return platform::CodeSigner::sign(bundle.string(), identifier.asString(), executable.asString(),
                                    identity, error);
}

// Signs an application bundle and every bundle inside it (the catalog
// helper among them) with one key: the programs of a bundle check one
// another's signer, so all must carry the same.
int signApp(const Arguments& arguments) {
  if (arguments.option("key").empty() || arguments.option("certificate").empty() ||
      arguments.operands.size() != 1) {
    return usage();
  }
  platform::Error error;
  const auto identity = platform::SigningIdentity::readFiles(
      arguments.option("key"), arguments.option("certificate"), &error);
  if (!identity) return failure(error);
  const std::filesystem::path bundle = arguments.operands[0];
  std::error_code ec;
  if (!std::filesystem::is_regular_file(bundle / "Contents/Info.plist", ec)) {
    std::fprintf(stderr, "catalog-tool: %s is no bundle (no Contents/Info.plist)\n",
                 bundle.c_str());
    return 1;
  }
  // Inner bundles first: the outer signature is made last. Links are not
  // followed, so a bundle that points outside itself signs nothing there.
  std::vector<std::filesystem::path> inner;
  for (auto it = std::filesystem::recursive_directory_iterator(bundle / "Contents", ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    std::error_code ignored;  // an entry that cannot be looked at is no bundle
    if (it->is_directory(ignored) && !it->is_symlink(ignored) && it->path().extension() == ".app" &&
        std::filesystem::is_regular_file(it->path() / "Contents/Info.plist", ignored)) {
      inner.push_back(it->path());
    }
  }
  if (ec) return failure(platform::Error(std::string(platform::kPOSIXErrorDomain), ec.value()));
  std::sort(inner.begin(), inner.end(), [](const auto& a, const auto& b) {
    return std::distance(a.begin(), a.end()) > std::distance(b.begin(), b.end());
  });
  inner.push_back(bundle);
  for (const auto& each : inner) {
    if (!signBundle(each, *identity, &error)) return error.domain().empty() ? 1 : failure(error);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view command = argc > 1 ? argv[1] : "";
  const auto arguments = parse(argc, argv);
  if (!arguments) return usage();
  if (command == "make-identity") return makeIdentity(*arguments);
  if (command == "sign") return sign(*arguments);
  if (command == "certificate") return printCertificate(*arguments);
  if (command == "sign-app") return signApp(*arguments);
  return usage();
}
