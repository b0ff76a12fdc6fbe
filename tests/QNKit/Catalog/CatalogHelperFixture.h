// Test support for the catalog helper application: the helper this build
// made, copied into a framework folder of this test process and signed
// together with the running test program by one signer made for the run (the
// helper serves only a parent signed like itself). Each test points QNKit's
// bundle at such a folder: the product's helper, or (for the privileged
// chain) the same helper built to find the tool's system domain in a file
// beside it.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/NoDestructor.h"
#include "platform/security/CodeSigner.h"
#include "platform/storage/Bundle.h"
#include "tests/QNKit/TestCodeSigning.h"

namespace catalogtest {

class CatalogHelperFixture : public ::testing::Test {
 protected:
  enum class Helper { Product, ForTesting };

  void SetUp() override { useHelper(Helper::Product); }

  void useHelper(Helper helper) {
    platform::Bundle::setFrameworkBundlePath("QNKit", signedFramework(helper));
  }
  static std::filesystem::path helperApplication(Helper helper = Helper::Product) {
    return signedFramework(helper) / "Resources" / "QNCatalogHelper.app";
  }
  static std::filesystem::path helperExecutable(Helper helper = Helper::Product) {
    return helperApplication(helper) / "Contents" / "MacOS" / "QNCatalogHelper";
  }
  // Signs the helper application as it now is: its signature seals every
  // entry, so a file put into it afterwards needs a new one.
  static void signHelperApplication(const std::filesystem::path& application) {
    platform::Error error;
    EXPECT_TRUE(platform::CodeSigner::sign(application.string(), "com.quenlark.QNCatalogHelper",
                                           "QNCatalogHelper", qnkittest::testSigner().identity(),
                                           &error))
        << error.description();
  }

 private:
  static const std::filesystem::path& signedFramework(Helper helper) {
    static const platform::NoDestructor<std::filesystem::path> product(
        makeSignedFramework(TARNWELL_QNCATALOGHELPER_APP "/Contents/MacOS/QNCatalogHelper"));
    static const platform::NoDestructor<std::filesystem::path> forTesting(
        makeSignedFramework(TARNWELL_QNCATALOGHELPER_FOR_TESTING));
    return helper == Helper::Product ? *product : *forTesting;
  }

  // A folder of its own in the temporary folder, removed when the process ends.
  static std::filesystem::path makeSignedFramework(const std::filesystem::path& executable) {
    namespace fs = std::filesystem;
    std::string folder = (fs::temp_directory_path() / "qncataloghelper-test-XXXXXX").string();
    if (!::mkdtemp(folder.data())) ADD_FAILURE() << "no temporary folder";
    static platform::NoDestructor<std::vector<std::string>> made;
    if (made->empty()) {
      std::atexit([] {
        for (const auto& path : *made) std::filesystem::remove_all(path);
      });
    }
    made->push_back(folder);
    const fs::path framework = fs::path(folder) / "QNKit.framework";
    const fs::path application = framework / "Resources" / "QNCatalogHelper.app";
    fs::create_directories(application.parent_path());
    fs::copy(TARNWELL_QNCATALOGHELPER_APP, application, fs::copy_options::recursive);
    fs::copy_file(executable, application / "Contents" / "MacOS" / "QNCatalogHelper",
                  fs::copy_options::overwrite_existing);

    signHelperApplication(application);
    qnkittest::signThisTestProgram();
    return framework;
  }
};

}  // namespace catalogtest
