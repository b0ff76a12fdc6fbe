/*
 * Builds the updater window in code and offers it under a nib name. Registration hands over only
 * the builder function; the objects are made when the builder runs for a load. It takes the load's
 * owner as the interface controller and connects the window, page view and section selector
 * through that controller's setters.
 */
#include "QNKit/Catalog/QNCatalogInterfaceNib.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QNKit/Catalog/QNCatalogInterfaceController.h"
#include "QNKit/Catalog/QNCatalogWebView.h"
#include "QNKit/controls/QNSelectorView.h"
#include "QNKit/controls/QNThickTitleWindow.h"
#include "platform/core/Format.h"
#include "platform/storage/NibRegistry.h"

namespace QNCatalogInterfaceNib {

namespace {

constexpr platform::Rect kUpdaterContentRect{{0, 0}, {720, 560}};

// "<application> Updates", by the main bundle's name; "Updates" without one.
std::string updaterWindowTitle() {
  const auto main = platform::Bundle::mainBundle();
  const std::optional<std::string> name =
      main ? main->objectForInfoDictionaryKey("CFBundleName").stringIfString() : std::nullopt;
  if (!name || name->empty()) return QNCatalogInterfaceController::localize("Updates");
  // The name replaces the %@ of the translated text, so a translation decides where it stands and
  // has to keep the placeholder.
  return platform::format(QNCatalogInterfaceController::localize("%@ Updates"), *name);
}

std::optional<std::vector<std::shared_ptr<platform::Object>>> buildUpdaterWindow(
    const platform::NibRegistry::LoadContext& context) {
  const auto owner = std::dynamic_pointer_cast<QNCatalogInterfaceController>(context.owner);
  // Tested before anything is made: without an owner of this class there are no outlets to
  // connect, and the load gets no objects.
  if (!owner) return std::nullopt;
  const auto window = QNThickTitleWindow::makeWithContentRect(
      kUpdaterContentRect, platform::kWindowStyleMaskTitled | platform::kWindowStyleMaskClosable |
                               platform::kWindowStyleMaskMiniaturizable |
                               platform::kWindowStyleMaskResizable);
  window->setTitle(updaterWindowTitle());
  // The thick title hides the title, meant for a bar the toolbar shares; here
  // the title row stands above the toolbar and would be left empty.
  window->setTitleVisibility(platform::WindowTitleVisibility::Visible);
  window->center();
  const auto webView = std::make_shared<QNCatalogWebView>(kUpdaterContentRect);
  window->setContentView(webView);
  const auto selector = QNSelectorView::initWithFrame(platform::Rect{{0, 0}, {0, 24}});
  owner->setWindow(window);
  owner->setWebView(webView);
  owner->setCategorySelectorView(selector);
  // The selector is put in no view here, so it is listed beside the window; the page view is
  // already the window's content.
  return std::vector<std::shared_ptr<platform::Object>>{window, selector};
}

}  // namespace

void registerDefaultNib(const platform::Bundle& bundle) {
  // A repeated call for the same bundle finds the name taken and changes nothing.
  if (!platform::NibRegistry::hasNib(bundle, kNibName)) {
    platform::NibRegistry::registerNib(bundle, kNibName, buildUpdaterWindow);
  }
}

}  // namespace QNCatalogInterfaceNib
