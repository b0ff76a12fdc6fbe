// Renders the preferences window's four panes, and the update settings
// popover of the general pane's "Settings.." button, into one PNG sheet with
// a caption under each, for a person to look at. Every setting that opens an
// options panel is on, so each pane shows all it has. The preferences live in
// a temporary state root: the user's own are never read or written.
//
// Usage: prefs_gallery OUTPUT.png
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "QNKit/Catalog/QNCatalogUpdateController.h"
#include "QNKit/Catalog/QNCatalogUpdateControllerPrefs.h"
#include "QNKit/theme/QNTheme.h"
#include "app/engine/Tarnwell.h"
#include "app/shell/TWPrefsWindow.h"
#include "platform/core/StateRoot.h"
#include "platform/graphics/BitmapImageRep.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/StringDrawing.h"
#include "platform/runtime/Platform.h"
#include "platform/storage/Bundle.h"
#include "platform/storage/UserDefaultsController.h"
#include "tools/gallery/GalleryRunLoop.h"

namespace {

using platform::Color;
using platform::GraphicsContext;
using platform::Value;

constexpr double kMargin = 20, kCaptionHeight = 20;

// What the panes show: every panel open, the engine's usual actions.
void setUpSettings() {
  Value initial{platform::Dictionary{}};
  initial.set("SwitchSpacesWithHorizontalMouseWheel", Value(true));
  initial.set("NavigatorEnabled", Value(true));
  initial.set("NavigatorNearBorderDelay", Value(0.1));
  initial.set("PuckEnabled", Value(true));
  initial.set("PuckShowLabels", Value(true));
  initial.set("PuckBindToMouseButton", Value(std::int64_t{0}));
  initial.set("PuckActionLeft", Value(std::int64_t{kTarnwellActionNextSpace}));
  initial.set("PuckActionRight", Value(std::int64_t{kTarnwellActionPreviousSpace}));
  initial.set("PuckActionTop", Value(std::int64_t{kTarnwellActionMissionControl}));
  initial.set("PuckActionBottom", Value(std::int64_t{kTarnwellActionApplicationWindows}));
  platform::UserDefaultsController::sharedUserDefaultsController()->setInitialValues(initial);
  auto engine = Tarnwell::sharedTarnwell();
  engine->setPuckActionLeft(kTarnwellActionNextSpace);
  engine->setPuckActionRight(kTarnwellActionPreviousSpace);
  engine->setPuckActionTop(kTarnwellActionMissionControl);
  engine->setPuckActionBottom(kTarnwellActionApplicationWindows);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT.png\n", argv[0]);
    return 2;
  }
  const auto root = std::filesystem::temp_directory_path() / "tarnwell-prefs-gallery";
  std::filesystem::remove_all(root);
  platform::StateRoot::setOverride(root);
  platform::initialize();
  platform::Bundle::setMainBundlePath(std::filesystem::path(TARNWELL_APP_BUNDLE));
  setUpSettings();

  auto prefs = TWPrefsWindow::create();
  prefs->open();
  galleryRunMainFor(1);
  std::vector<std::pair<std::string, std::shared_ptr<platform::BitmapImageRep>>> panes;
  for (const char* pane : {TWPrefsWindow::kPaneGeneral, TWPrefsWindow::kPaneMouseWheel,
                           TWPrefsWindow::kPaneNavigator, TWPrefsWindow::kPanePuck}) {
    prefs->windowToolbar()->setSelectedItemIdentifier(pane);
    prefs->switchPaneContents(nullptr);
    galleryRunMainFor(1);  // fades, then the window's fit
    panes.emplace_back(pane, prefs->window()->frameView()->renderToBitmap(1));
  }
  {
    // A controller without a catalog: it reaches no server.
    auto controller = QNCatalogUpdateController::initWithRepositoryURL(std::nullopt, "gallery");
    controller->setSubscribedMessageCategories(
        {kQNCatalogMessageCategoryMajorUpdates, kQNCatalogMessageCategoryImportantNotifications});
    auto popover = QNCatalogUpdateControllerPrefs::prefsInPopoverForUpdateController(controller);
    const auto& anchor = prefs->window()->contentView();
    popover->showRelativeToRect(anchor->bounds(), anchor, platform::RectEdge::MaxY);
    galleryRunMainFor(1);
    panes.emplace_back("update settings popover",
                       popover->popoverWindow()->frameView()->renderToBitmap(1));
    popover->close();
  }

  double width = kMargin, height = 0;
  for (const auto& [name, bitmap] : panes) {
    width += bitmap->pixelsWide() + kMargin;
    height = std::max(height, static_cast<double>(bitmap->pixelsHigh()));
  }
  height += 2 * kMargin + kCaptionHeight;
  auto sheet = GraphicsContext::bitmapContext({width, height}, 1, false);
  GraphicsContext::Scope scope(sheet);
  sheet->setFillColor(*Color::calibratedWhite(0.55));
  sheet->fillRect({{0, 0}, {width, height}});
  auto captionAttrs = QNTheme::sharedTheme()->textAttributesWithControlSize(
      platform::ControlSize::Small, false, Color::whiteColor(), nullptr);
  double x = kMargin;
  for (const auto& [name, bitmap] : panes) {
    const double w = bitmap->pixelsWide(), h = bitmap->pixelsHigh();
    // Windows hang from the top of the sheet, as they keep their top edge.
    const double top = height - kMargin;
    sheet->drawBitmap(*bitmap, {{0, 0}, {w, h}}, {{x, top - h}, {w, h}},
                      platform::CompositingOperation::SourceOver, 1, true);
    const std::string caption =
        name.find(' ') == std::string::npos ? "pane \"" + name + "\"" : name;
    platform::StringDrawing::drawInRect(
        caption, {{x, top - h - kCaptionHeight}, {w, kCaptionHeight - 4}}, captionAttrs);
    x += w + kMargin;
  }
  sheet->flush();
  prefs->close();
  if (!sheet->bitmap()->writePNG(argv[1])) {
    std::fprintf(stderr, "prefs_gallery: cannot write %s\n", argv[1]);
    return 1;
  }
  std::printf("%s\n", argv[1]);
  return 0;
}
