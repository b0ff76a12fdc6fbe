// The build embeds a program's Info.plist and signs it with the build's key:
// checked on a program built for the purpose, as the project's own are.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/security/Certificate.h"
#include "platform/security/StaticCode.h"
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
