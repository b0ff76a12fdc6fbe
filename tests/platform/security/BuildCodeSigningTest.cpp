// The build embeds a program's Info.plist and signs it with the build's key:
// checked on a program built for the purpose, as the project's own are.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/security/Certificate.h"
#include "platform/security/StaticCode.h"
#include "platform/testing/FileAccessGate.h"
#include "platform/testing/TestEnvironment.h"

namespace platform {
namespace {

std::string contentsOf(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(BuildCodeSigningTest, ProgramCarriesItsInfoPlistSectionAndTheBuildsSignature) {
  const std::filesystem::path section = platform::testing::currentStateRoot() / "section";
  const std::string command = std::string(TARNWELL_OBJCOPY) +
                              " --dump-section .info_plist=" + section.string() + " " +
                              TARNWELL_SIGNED_PROGRAM_FIXTURE + " " +
                              (platform::testing::currentStateRoot() / "copy").string();
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(contentsOf(section), contentsOf(TARNWELL_SIGNED_PROGRAM_FIXTURE_PLIST));

  Error error;
  const auto certificate =
      Certificate::importPEM(contentsOf(TARNWELL_BUILD_SIGNING_CERTIFICATE), &error);
  ASSERT_TRUE(certificate) << error.description();
  EXPECT_EQ(certificate->commonName(), "Tarnwell Build Signer");
  const CodeRequirement requirement{"com.tarnwell.tests.SignedProgramFixture",
                                    certificate->fingerprintSHA256()};
  const auto code = StaticCode::createWithPath(TARNWELL_SIGNED_PROGRAM_FIXTURE, &error);
  ASSERT_TRUE(code) << error.description();
  EXPECT_TRUE(code->checkValidity(&requirement, &error)) << error.description();
}

// The signing program seals a bundle as it is: a file that changes while it
// reads it (its first part written again, its size kept, at the moment its
// second part is read: a seal of it would match no state it had) fails the
// signing, and no signature is left.
TEST(BuildCodeSigningTest, ABundleChangingWhileItIsSealedIsNotSigned) {
  if (::geteuid() != 0) GTEST_SKIP() << "holding a read needs root";
  const std::filesystem::path bundle = platform::testing::currentStateRoot() / "Changing.app";
  std::filesystem::create_directories(bundle / "Contents/MacOS");
  std::filesystem::create_directories(bundle / "Contents/Resources");
  std::ofstream(bundle / "Contents/Info.plist")
      << "<plist><dict><key>CFBundleIdentifier</key><string>com.example.Changing</string>"
         "<key>CFBundleExecutable</key><string>Program</string></dict></plist>";
  std::ofstream(bundle / "Contents/MacOS/Program") << "the program";
  const std::filesystem::path data = bundle / "Contents/Resources/data";
  std::ofstream(data) << std::string(1 << 20, 'x');
  platform::testing::FileAccessGate gate(data, platform::testing::FileAccessGate::Access::Read, 2);
  if (!gate.unavailable().empty()) GTEST_SKIP() << "no permission events: " << gate.unavailable();

  const pid_t signer = ::fork();
  ASSERT_GE(signer, 0);
  if (signer == 0) {
    ::execl(TARNWELL_CODESIGN_TOOL, TARNWELL_CODESIGN_TOOL, "sign", TARNWELL_BUILD_SIGNING_KEY,
            TARNWELL_BUILD_SIGNING_CERTIFICATE, bundle.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  const bool reached = gate.reached();
  if (reached) {
    std::fstream rewritten(data, std::ios::in | std::ios::out | std::ios::binary);
    rewritten << "changed";
  }
  gate.release();
  int status = 0;
  ASSERT_EQ(::waitpid(signer, &status, 0), signer);
  ASSERT_TRUE(reached) << "the signer never read the file";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  EXPECT_FALSE(std::filesystem::exists(bundle / "Contents/_CodeSignature/CodeSignature"));
}

#if defined(TARNWELL_APP_BUNDLE) && defined(TARNWELL_QNCATALOGHELPER_APP)
// The bundles the build assembles are signed last, every entry sealed as it
// finally is: the catalog helper accepts only a parent whose bundle checks.
TEST(BuildCodeSigningTest, TheBuildsBundlesAreSealedAsTheyFinallyAre) {
  Error error;
  const auto certificate =
      Certificate::importPEM(contentsOf(TARNWELL_BUILD_SIGNING_CERTIFICATE), &error);
  ASSERT_TRUE(certificate) << error.description();
  const struct {
    const char* bundle;
    const char* identifier;
  } bundles[] = {{TARNWELL_APP_BUNDLE, "com.quenlark.Tarnwell"},
                 {TARNWELL_QNCATALOGHELPER_APP, "com.quenlark.QNCatalogHelper"}};
  for (const auto& each : bundles) {
    SCOPED_TRACE(each.bundle);
    const CodeRequirement requirement{each.identifier, certificate->fingerprintSHA256()};
    const auto code = StaticCode::createWithPath(each.bundle, &error);
    ASSERT_TRUE(code) << error.description();
    EXPECT_TRUE(code->isBundle());
    EXPECT_TRUE(code->checkValidity(&requirement, &error)) << error.description();
  }
}
#endif

}  // namespace
}  // namespace platform
