// Test support for the update controller's installing half: a controller
// without a catalog server whose catalog installs with the tests' installer
// (InstallFixtures.h), and items of that installer served by a local server.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "QNKit/Catalog/QNCatalogItem.h"
#include "QNKit/Catalog/QNCatalogRepository.h"
#include "QNKit/Catalog/QNCatalogUpdateController.h"
#include "QNKit/NSCategories/QNStringTransforms.h"
#include "platform/testing/LocalHTTPServer.h"
#include "platform/testing/RunLoopPump.h"
#include "platform/ui/Application.h"
#include "tests/QNKit/Catalog/CatalogFixtures.h"
#include "tests/QNKit/Catalog/InstallFixtures.h"

namespace installtest {

class InstallControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::Application::sharedApplication()->setExitsOnTerminate(false);
    InstallLog::shared().take();
    controller_ =
        QNCatalogUpdateController::initWithRepositoryURL(std::nullopt, "quenlark.repository.test");
    catalog_ = controller_->catalog();
    catalog_->registerItemInstallerClass(
        *QNCatalogItemInstaller::declaredInstallerClass(GraphTestInstaller::runtimeClass()));
  }
  void TearDown() override {
    controller_.reset();
    catalog_->cancelAllJobs();
    platform::testing::runMainUntilIdle();
  }

  // An item of the test installer served by the local server, or from `url`
  // (a digest that no download matches).
  std::shared_ptr<QNCatalogItem> item(const std::string& identifier, const Value& options,
                                      std::string url = "") {
    const std::string body = "contents of " + identifier;
    std::string digest = "0123456789abcdef0123456789abcdef";
    if (url.empty()) {
      url = server_.url("/items/" + identifier + ".bin");
      server_.serveBody("/items/" + identifier + ".bin", body);
      digest = *QNTransforms::md5Digest(body);
    }
    const auto remote = controller_->remoteRepository();
    auto item = catalogfixtures::itemIn(
        remote, Value::dictionary({{"type", "item"},
                                   {"identifier", identifier},
                                   {"name", identifier},
                                   {"version", "2"},
                                   {"url", url},
                                   {"md5Digest", digest},
                                   {"size", static_cast<std::int64_t>(body.size())},
                                   {"installerID", kTestInstallerID}}));
    item->setInstallerOptions(options);
    remote->addItem(item);
    catalog_->reloadRepositoriesItems();
    return item;
  }

  platform::testing::LocalHTTPServer server_;
  std::shared_ptr<QNCatalogUpdateController> controller_;
  std::shared_ptr<QNCatalog> catalog_;
};

}  // namespace installtest
