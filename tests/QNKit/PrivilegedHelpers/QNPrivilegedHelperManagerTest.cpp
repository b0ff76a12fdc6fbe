// Blessing, removing and the installed check, against a system domain under
// the test's folder and the tool this build made.
#include <sys/stat.h>

#include "PrivilegedToolFixture.h"
#include "platform/core/Error.h"
#include "platform/core/StateRoot.h"
#include "platform/storage/FileManager.h"

namespace privilegedtest {
namespace {

using platform::Value;

class QNPrivilegedHelperManagerTest : public PrivilegedToolFixture {};

TEST_F(QNPrivilegedHelperManagerTest, BlessingIsRefusedUnlessAuthorised) {
  QNPrivilegedHelperManager::setAuthorizationHook(nullptr);
  platform::Error error;
  EXPECT_FALSE(QNPrivilegedHelperManager::blessPriviledgedXCPHelperWithLabel(
      kQNPrivilegedHelperLabel, std::string("Install?"), &error));
  EXPECT_EQ(error.domain(), "NSOSStatusErrorDomain");
  EXPECT_EQ(error.code(), kQNAuthorizationDeniedError);
  // In words: the window shows the description, never a raw status.
  EXPECT_EQ(error.localizedDescription(), "The request for administrator rights was refused.");
  EXPECT_FALSE(fs::exists(platform::ServiceJobRegistry::jobFilePath(kQNPrivilegedHelperLabel)));

  std::optional<std::string> promptSeen;
  QNPrivilegedHelperManager::setAuthorizationHook(
      [&](std::string_view label, const std::optional<std::string>& prompt, platform::Error* e) {
        promptSeen = prompt;
        *e = platform::Error("NSOSStatusErrorDomain", -60006);  // cancelled by the user
        return label != kQNPrivilegedHelperLabel;
      });
  EXPECT_FALSE(QNPrivilegedHelperManager::blessPriviledgedXCPHelperWithLabel(
      kQNPrivilegedHelperLabel, std::string("Install?"), &error));
  EXPECT_EQ(error.code(), -60006);
  EXPECT_EQ(error.localizedDescription(), "The request for administrator rights was cancelled.");
  EXPECT_EQ(promptSeen, "Install?");
  EXPECT_FALSE(toolIsInstalled());
}

TEST_F(QNPrivilegedHelperManagerTest, BlessingInstallsTheToolAndItsJob) {
  EXPECT_FALSE(toolIsInstalled());
  blessForClientProgram();
  EXPECT_TRUE(toolIsInstalled());

  platform::Error error;
  auto job = platform::ServiceJobRegistry::jobWithLabel(kQNPrivilegedHelperLabel, &error);
  ASSERT_TRUE(job) << error.description();
  const fs::path program = job->programArguments.front();
  EXPECT_EQ(program, platform::ServiceJobRegistry::programsFolder() / kQNPrivilegedHelperLabel);
  struct stat status {};
  ASSERT_EQ(::stat(program.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0755u);
  EXPECT_EQ(job->socketPath.parent_path(), platform::ServiceJobRegistry::socketsFolder());
  const Value client = job->properties[Value(kQNPrivilegedHelperAuthorizedClientKey)];
  EXPECT_EQ(client[Value(kQNPrivilegedHelperClientPathKey)],
            Value(TARNWELL_PRIVILEGED_TOOL_CLIENT));
  // What the client's signature met: its identifier and its signer.
  const Value requirement = client[Value(kQNPrivilegedHelperClientRequirementKey)];
  EXPECT_EQ(requirement[Value(kQNPrivilegedHelperRequirementIdentifierKey)],
            Value("com.tarnwell.tests.PrivilegedToolClient"));
  EXPECT_TRUE(requirement[Value(kQNPrivilegedHelperRequirementSignerKey)].isString());
  EXPECT_EQ(job->properties[Value(kQNPrivilegedHelperInstallRootsKey)],
            Value(platform::Array{Value(applications_.string()), Value(staging_.string())}));
}

TEST_F(QNPrivilegedHelperManagerTest, AnotherVersionOrAChangedClientIsNotCurrent) {
  blessForClientProgram();
  auto job = platform::ServiceJobRegistry::jobWithLabel(kQNPrivilegedHelperLabel, nullptr);
  ASSERT_TRUE(job);
  // An installed program of another version (here: one without any).
  fs::copy_file(TARNWELL_PRIVILEGED_TOOL_CLIENT, job->programArguments.front(),
                fs::copy_options::overwrite_existing);
  EXPECT_FALSE(toolIsInstalled());
  // Blessing again removes the old job first and installs the embedded tool.
  blessForClientProgram();
  EXPECT_TRUE(toolIsInstalled());

  // A client whose program changed since the blessing would be refused.
  const fs::path changed = root_ / "client-copy";
  fs::copy_file(TARNWELL_PRIVILEGED_TOOL_CLIENT, changed);
  QNPrivilegedHelperManager::setAuthorizedClientPath(changed);
  EXPECT_FALSE(toolIsInstalled());
}

TEST_F(QNPrivilegedHelperManagerTest, UntrustedJobFilesDoNotCount) {
  blessForClientProgram();
  const fs::path file = platform::ServiceJobRegistry::jobFilePath(kQNPrivilegedHelperLabel);
  ASSERT_EQ(::chmod(file.c_str(), 0666), 0);
  platform::Error error;
  EXPECT_FALSE(platform::ServiceJobRegistry::jobWithLabel(kQNPrivilegedHelperLabel, &error));
  EXPECT_EQ(error.code(), EPERM);
  EXPECT_FALSE(toolIsInstalled());
  ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
  ASSERT_EQ(::chmod(file.parent_path().c_str(), 0777), 0);
  EXPECT_FALSE(platform::ServiceJobRegistry::jobWithLabel(kQNPrivilegedHelperLabel, &error));
  EXPECT_EQ(error.code(), EPERM);
}

TEST_F(QNPrivilegedHelperManagerTest, RemovingTakesTheJobAway) {
  platform::Error error;
  EXPECT_FALSE(QNPrivilegedHelperManager::removePriviledgedXCPHelperWithLabel(
      kQNPrivilegedHelperLabel, std::nullopt, &error));
  EXPECT_EQ(error.code(), ENOENT);
  blessForClientProgram();
  EXPECT_TRUE(QNPrivilegedHelperManager::removePriviledgedXCPHelperWithLabel(
      kQNPrivilegedHelperLabel, std::nullopt, &error));
  EXPECT_FALSE(toolIsInstalled());
  EXPECT_FALSE(fs::exists(platform::ServiceJobRegistry::jobFilePath(kQNPrivilegedHelperLabel)));
}

// Unless set, the tool acts in the Applications folder, the application's
// bundle and a staging folder only this user may enter; never in a folder
// others write to (the temporary folder) or the caches.
TEST_F(QNPrivilegedHelperManagerTest, DefaultRootsAreApplicationsTheBundleAndAPrivateStaging) {
  QNPrivilegedHelperManager::setInstallRoots(std::nullopt);
  platform::Error error;
  const std::optional<fs::path> staging = QNPrivilegedHelperManager::stagingFolder(&error);
  ASSERT_TRUE(staging) << error.description();
  struct stat status {};
  ASSERT_EQ(::lstat(staging->c_str(), &status), 0);
  EXPECT_TRUE(S_ISDIR(status.st_mode));
  EXPECT_EQ(status.st_mode & 07777, 0700u);
  const std::vector<fs::path> roots = QNPrivilegedHelperManager::installRoots();
  ASSERT_FALSE(roots.empty());
  EXPECT_EQ(roots.back(), *staging);
  for (const fs::path& root : roots) {
    EXPECT_NE(root, platform::FileManager::temporaryDirectory());
    EXPECT_NE(root, fs::path("/tmp"));
    EXPECT_NE(root, platform::StateRoot::cachesDirectory());
  }
  // Opened to others, it is no staging folder any more.
  ASSERT_EQ(::chmod(staging->c_str(), 0755), 0);
  EXPECT_FALSE(QNPrivilegedHelperManager::stagingFolder(&error));
  EXPECT_EQ(error.code(), EPERM);
  EXPECT_EQ(QNPrivilegedHelperManager::installRoots().size(), roots.size() - 1);
}

}  // namespace
}  // namespace privilegedtest
