#include "QNKit/Catalog/QNCatalogInterfaceNib.h"

#include <memory>
#include <optional>
#include <vector>

#include "QNKit/Catalog/QNCatalogInterfaceController.h"
#include "QNKit/Catalog/QNCatalogWebView.h"
#include "QNKit/controls/QNSelectorView.h"
#include "QNKit/controls/QNThickTitleWindow.h"
#include "platform/storage/NibRegistry.h"

namespace QNCatalogInterfaceNib {

namespace {

constexpr platform::Rect kUpdaterContentRect{{0, 0}, {720, 560}};

std::optional<std::vector<std::shared_ptr<platform::Object>>> buildUpdaterWindow(
    const platform::NibRegistry::LoadContext& context) {
  const auto owner = std::dynamic_pointer_cast<QNCatalogInterfaceController>(context.owner);
  if (!owner) return std::nullopt;
  const auto window = QNThickTitleWindow::makeWithContentRect(
      kUpdaterContentRect, platform::kWindowStyleMaskTitled | platform::kWindowStyleMaskClosable |
                               platform::kWindowStyleMaskMiniaturizable |
                               platform::kWindowStyleMaskResizable);
  window->setTitle("Updates");
  window->center();
  const auto webView = std::make_shared<QNCatalogWebView>(kUpdaterContentRect);
  window->setContentView(webView);
  const auto selector = QNSelectorView::initWithFrame(platform::Rect{{0, 0}, {0, 24}});
  owner->setWindow(window);
  owner->setWebView(webView);
  owner->setCategorySelectorView(selector);
  return std::vector<std::shared_ptr<platform::Object>>{window, selector};
}

}  // namespace

void registerDefaultNib(const platform::Bundle& bundle) {
  if (!platform::NibRegistry::hasNib(bundle, kNibName)) {
    platform::NibRegistry::registerNib(bundle, kNibName, buildUpdaterWindow);
  }
}

}  // namespace QNCatalogInterfaceNib
