// The standard about panel: the application's name, version and copyright
// from the main bundle's Info.plist, with its icon, centred in a small
// titled window as tall as what it shows.
#include <string>
#include <vector>

#include "platform/graphics/Font.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/ParagraphStyle.h"
#include "platform/storage/Bundle.h"
#include "platform/ui/Application.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Window.h"

namespace platform {
namespace {

constexpr double kAboutPanelWidth = 280;
constexpr double kAboutPanelMargin = 20;
constexpr double kAboutPanelSpacing = 8;
constexpr double kAboutIconSide = 64;

std::string infoString(const char* key) {
  auto bundle = Bundle::mainBundle();
  return bundle ? bundle->objectForInfoDictionaryKey(key).asString() : std::string();
}

std::string applicationName() {
  std::string name = infoString("CFBundleName");
  return name.empty() ? infoString("CFBundleExecutable") : name;
}

std::shared_ptr<TextField> centredLabel(const std::string& text, std::shared_ptr<Font> font) {
  auto label = TextField::labelWithString(text);
  label->setFont(std::move(font));
  label->setAlignment(TextAlignment::Center);
  label->sizeToFit();
  // The whole width, so no text is cut whatever its measure.
  label->setFrame({{0, 0}, {kAboutPanelWidth, label->frame().size.height}});
  return label;
}

// The panel's rows from the top: the application's icon (when the bundle
// names one), its name, its version and its copyright (when it has one).
std::vector<std::shared_ptr<View>> aboutPanelRows() {
  std::vector<std::shared_ptr<View>> rows;
  const std::string iconName = infoString("CFBundleIconFile");
  if (auto icon = iconName.empty() ? nullptr : Image::imageNamed(iconName)) {
    auto view = ImageView::make({{0, 0}, {kAboutPanelWidth, kAboutIconSide}});
    view->setImageScaling(ImageScaling::ProportionallyUpOrDown);
    view->setImage(std::move(icon));
    rows.push_back(std::move(view));
  }
  rows.push_back(centredLabel(applicationName(), Font::boldSystemFontOfSize(14)));
  const std::string version = infoString("CFBundleShortVersionString");
  const std::string build = infoString("CFBundleVersion");
  std::string versionText = "Version " + version;
  if (!build.empty() && build != version) versionText += " (" + build + ")";
  rows.push_back(centredLabel(versionText, Font::systemFontOfSize(11)));
  const std::string copyright = infoString("NSHumanReadableCopyright");
  if (!copyright.empty()) rows.push_back(centredLabel(copyright, Font::systemFontOfSize(10)));
  return rows;
}

}  // namespace

void Application::orderFrontStandardAboutPanel(const std::shared_ptr<Object>& sender) {
  (void)sender;
  if (!aboutPanel_) {
    const auto rows = aboutPanelRows();
    // As tall as its rows, so no band is left empty.
    double height =
        2 * kAboutPanelMargin + kAboutPanelSpacing * static_cast<double>(rows.size() - 1);
    for (const auto& row : rows) height += row->frame().size.height;
    Rect content{{0, 0}, {kAboutPanelWidth, height}};
    if (auto screen = Screen::mainScreen()) {
      const Rect visible = screen->visibleFrame();
      content.origin = {visible.origin.x + (visible.size.width - kAboutPanelWidth) / 2,
                        visible.origin.y + visible.size.height * 2 / 3 - height / 2};
    }
    aboutPanel_ =
        Window::makeWithContentRect(content, kWindowStyleMaskTitled | kWindowStyleMaskClosable);
    const std::string name = applicationName();
    aboutPanel_->setTitle(name.empty() ? std::string("About") : "About " + name);
    auto view = aboutPanel_->contentView();
    double top = height - kAboutPanelMargin;
    for (const auto& row : rows) {
      const double rowHeight = row->frame().size.height;
      top -= rowHeight;
      row->setFrameOrigin({0, top});
      top -= kAboutPanelSpacing;
      view->addSubview(row);
    }
  }
  aboutPanel_->makeKeyAndOrderFront();
}

std::shared_ptr<Window> Application::aboutPanel() const { return aboutPanel_; }

}  // namespace platform
