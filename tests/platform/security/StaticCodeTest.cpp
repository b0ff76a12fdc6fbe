#include "platform/security/StaticCode.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "platform/security/Certificate.h"
#include "platform/security/CodeDirectory.h"
#include "platform/security/CodeSigner.h"
#include "platform/testing/SigningIdentity.h"
#include "platform/testing/TestEnvironment.h"

extern char** environ;

namespace platform {
namespace {

namespace fs = std::filesystem;
using TestIdentity = testing::SigningIdentity;

constexpr std::string_view kIdentifier = "com.quenlark.Signed";

void writeFile(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

void appendByte(const fs::path& path) {
  std::ofstream(path, std::ios::binary | std::ios::app) << 'x';
}

class StaticCodeTest : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    signer_ = new TestIdentity(TestIdentity::KeyKind::ECP256, "Tarnwell Code Signer");
    other_ = new TestIdentity(TestIdentity::KeyKind::RSA2048, "Someone Else");
  }
  static void TearDownTestSuite() {
    delete signer_;
    delete other_;
  }

  void SetUp() override {
    root_ = platform::testing::currentStateRoot();
    bundle_ = root_ / "Signed.app";
    writeFile(bundle_ / "Contents/MacOS/Signed",
              "\x7f"
              "ELF program bytes");
    writeFile(bundle_ / "Contents/Info.plist", "<plist><dict/></plist>");
    program_ = root_ / "signed-tool";
    writeFile(program_,
              "\x7f"
              "ELF tool bytes with its .info_plist section");
  }

  static bool sign(const fs::path& path, const TestIdentity& identity = *signer_,
                   std::string_view identifier = kIdentifier) {
    Error error;
    const bool signed_ =
        CodeSigner::sign(path.string(), identifier, "Signed", identity.identity(), &error);
    EXPECT_TRUE(signed_) << error.description();
    return signed_;
  }

  static CodeRequirement requirement(std::string_view identifier = kIdentifier,
                                     const TestIdentity& identity = *signer_) {
    return CodeRequirement::forCertificate(std::string(identifier), identity.certificateData());
  }

  // The status of checking the code at the path against the requirement; 0 when it passes.
  static std::int64_t check(const fs::path& path, const CodeRequirement& requirement) {
    Error error;
    const auto code = StaticCode::createWithPath(path.string(), &error);
    if (!code) return error.code();
    return code->checkValidity(&requirement, &error) ? 0 : error.code();
  }

  static TestIdentity* signer_;
  static TestIdentity* other_;
  fs::path root_, bundle_, program_;
};
TestIdentity* StaticCodeTest::signer_ = nullptr;
TestIdentity* StaticCodeTest::other_ = nullptr;

TEST_F(StaticCodeTest, SignedBundleAndProgramPassTheirRequirement) {
  for (const fs::path& path : {bundle_, program_, bundle_ / "Contents/MacOS/Signed"}) {
    SCOPED_TRACE(path);
    ASSERT_TRUE(sign(path == program_ ? program_ : bundle_));
    EXPECT_EQ(check(path, requirement()), 0);

    Error error;
    const auto code = StaticCode::createWithPath(path.string(), &error);
    ASSERT_TRUE(code);
    EXPECT_EQ(code->isBundle(), path != program_);
    const auto information = code->signingInformation(&error);
    ASSERT_TRUE(information) << error.description();
    EXPECT_EQ(information->identifier, kIdentifier);
    EXPECT_EQ(information->certificate, signer_->certificateData());
    EXPECT_EQ(information->signer, requirement().signer);
    EXPECT_EQ(information->signerCommonName, "Tarnwell Code Signer");
    EXPECT_EQ(information->unique.size(), 64u);
  }
}

TEST_F(StaticCodeTest, EveryChangeOrMismatchIsRefused) {
  struct Case {
    const char* name;
    fs::path code;
    std::function<void(StaticCodeTest&)> change;
    CodeRequirement requirement;
    std::int64_t status;
  };
  const fs::path bundleSignature = bundle_ / "Contents/_CodeSignature/CodeSignature";
  const fs::path programSignature = program_.string() + ".signature";
  const auto truncate = [](const fs::path& path) {
    fs::resize_file(path, fs::file_size(path) - 20);
  };
  const Case cases[] = {
      {"executable changed", bundle_,
       [](auto& t) { appendByte(t.bundle_ / "Contents/MacOS/Signed"); }, requirement(),
       kCodeSignatureFailed},
      {"executable gone", bundle_, [](auto& t) { fs::remove(t.bundle_ / "Contents/MacOS/Signed"); },
       requirement(), kCodeSignatureFailed},
      {"Info.plist changed", bundle_,
       [](auto& t) { appendByte(t.bundle_ / "Contents/Info.plist"); }, requirement(),
       kCodeSignatureInfoPlistFailed},
      {"Info.plist gone", bundle_, [](auto& t) { fs::remove(t.bundle_ / "Contents/Info.plist"); },
       requirement(), kCodeSignatureInfoPlistFailed},
      {"program changed", program_, [](auto& t) { appendByte(t.program_); }, requirement(),
       kCodeSignatureFailed},
      {"wrong identifier", bundle_, nullptr, requirement("com.quenlark.Other"),
       kCodeSignatureRequirementFailed},
      {"wrong signer", bundle_, nullptr, requirement(kIdentifier, *other_),
       kCodeSignatureRequirementFailed},
      {"signer's common name alone", program_, nullptr,
       CodeRequirement{std::string(kIdentifier), "Tarnwell Code Signer"},
       kCodeSignatureRequirementFailed},
      {"empty requirement", bundle_, nullptr, CodeRequirement{}, kCodeSignatureRequirementInvalid},
      {"bundle signature missing", bundle_, [&](auto&) { fs::remove(bundleSignature); },
       requirement(), kCodeSignatureUnsigned},
      {"program signature missing", program_, [&](auto&) { fs::remove(programSignature); },
       requirement(), kCodeSignatureUnsigned},
      {"signature truncated", bundle_, [&](auto&) { truncate(bundleSignature); }, requirement(),
       kCodeSignatureFailed},
      {"signature one byte longer", program_, [&](auto&) { appendByte(programSignature); },
       requirement(), kCodeSignatureFailed},
      {"signature of another build", bundle_,
       [&](auto& t) {
         const fs::path elsewhere = t.root_ / "Other.app";
         writeFile(elsewhere / "Contents/MacOS/Signed", "other bytes");
         writeFile(elsewhere / "Contents/Info.plist", "<plist/>");
         sign(elsewhere);
         fs::copy_file(elsewhere / "Contents/_CodeSignature/CodeSignature", bundleSignature,
                       fs::copy_options::overwrite_existing);
       },
       requirement(), kCodeSignatureFailed},
      {"a bundle's signature on a program", program_,
       [&](auto&) {
         fs::copy_file(bundleSignature, programSignature, fs::copy_options::overwrite_existing);
       },
       requirement(), kCodeSignatureFailed},
      {"signature is a link", program_,
       [&](auto& t) {
         fs::rename(programSignature, t.root_ / "elsewhere.signature");
         fs::create_symlink(t.root_ / "elsewhere.signature", programSignature);
       },
       requirement(), kCodeSignatureUnsigned},
      {"nothing there", root_ / "Missing.app", nullptr, requirement(),
       kCodeSignatureStaticCodeNotFound},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(root_);
    SetUp();
    ASSERT_TRUE(sign(bundle_));
    ASSERT_TRUE(sign(program_));
    const std::int64_t before =
        c.code.filename() == "Missing.app" ? std::int64_t{kCodeSignatureStaticCodeNotFound} : 0;
    ASSERT_EQ(check(c.code, requirement()), before);
    if (c.change) c.change(*this);
    EXPECT_EQ(check(c.code, c.requirement), c.status);
  }
}

TEST_F(StaticCodeTest, ChecksReadTheFilesOpenedWhenTheCodeWasMade) {
  // A signed program swapped out after the code object was made still
  // checks as itself; an unsigned one swapped for a signed one stays refused.
  ASSERT_TRUE(sign(program_));
  Error error;
  const auto signedCode = StaticCode::createWithPath(program_.string(), &error);
  writeFile(root_ / "impostor", "impostor bytes");
  fs::rename(root_ / "impostor", program_);
  EXPECT_TRUE(signedCode->checkValidity(nullptr, &error)) << error.description();
  EXPECT_EQ(check(program_, requirement()), kCodeSignatureFailed);

  const fs::path unsignedProgram = root_ / "unsigned-tool";
  writeFile(unsignedProgram, "unsigned bytes");
  const auto unsignedCode = StaticCode::createWithPath(unsignedProgram.string(), &error);
  writeFile(root_ / "genuine",
            "\x7f"
            "ELF tool bytes");
  ASSERT_TRUE(sign(root_ / "genuine"));
  fs::rename(root_ / "genuine", unsignedProgram);
  fs::rename(root_ / "genuine.signature", unsignedProgram.string() + ".signature");
  EXPECT_FALSE(unsignedCode->checkValidity(nullptr, &error));
  EXPECT_EQ(error.code(), kCodeSignatureUnsigned);
}

TEST_F(StaticCodeTest, RunningProcessIsCheckedThroughTheFileItRuns) {
  const fs::path sleeper = root_ / "sleeper";
  fs::copy_file("/bin/sleep", sleeper);
  ASSERT_TRUE(sign(sleeper));
  pid_t pid = 0;
  std::string program = sleeper.string(), seconds = "600";
  char* argv[] = {program.data(), seconds.data(), nullptr};
  ASSERT_EQ(posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ), 0);
  Error error;
  auto running = StaticCode::createWithProcess(pid, &error);
  ASSERT_TRUE(running) << error.description();
  EXPECT_TRUE(running->checkValidity(nullptr, &error)) << error.description();
  const auto requirementOfSleeper = requirement();
  EXPECT_TRUE(running->checkValidity(&requirementOfSleeper, &error)) << error.description();

  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  EXPECT_FALSE(StaticCode::createWithProcess(pid, &error));
  EXPECT_EQ(error.code(), kCodeSignatureStaticCodeNotFound);
  // This test program is unsigned.
  running = StaticCode::createWithProcess(::getpid(), &error);
  ASSERT_TRUE(running);
  EXPECT_FALSE(running->checkValidity(nullptr, &error));
  EXPECT_EQ(error.code(), kCodeSignatureUnsigned);
}

TEST_F(StaticCodeTest, CodeDirectoryAcceptsOnlyItsExactForm) {
  CodeDirectory directory;
  directory.bundle = true;
  directory.identifier = "com.quenlark.Signed";
  directory.executable = "Signed";
  directory.executableDigest = std::string(64, 'a');
  directory.infoPlistDigest = std::string(64, 'b');
  const std::string text = directory.encode();
  ASSERT_TRUE(CodeDirectory::parse(text));
  EXPECT_EQ(CodeDirectory::parse(text)->encode(), text);
  const auto replaced = [&](std::string_view from, std::string_view to) {
    std::string changed = text;
    changed.replace(changed.find(from), from.size(), to);
    return changed;
  };
  for (const std::string& bad :
       {text.substr(0, text.size() - 1), text + "extra 1\n",
        replaced("executable Signed", "executable ../Signed"),
        replaced("executable Signed", "executable .."), replaced("bundle", "folder"),
        replaced("com.quenlark.Signed", "com quenlark"), replaced(std::string(64, 'a'), "abc"),
        replaced(std::string(64, 'b'), std::string(64, 'B')), std::string()}) {
    EXPECT_FALSE(CodeDirectory::parse(bad)) << bad;
  }
}

}  // namespace
}  // namespace platform
