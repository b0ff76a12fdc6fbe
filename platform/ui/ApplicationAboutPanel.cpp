// The standard about panel: the application's name, version and copyright
// from the main bundle's Info.plist, centred in a small titled window.
#include <string>

#include "platform/graphics/Font.h"
#include "platform/graphics/ParagraphStyle.h"
#include "platform/storage/Bundle.h"
#include "platform/ui/Application.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Window.h"

namespace platform {
namespace {

constexpr double kAboutPanelWidth = 280;
constexpr double kAboutPanelHeight = 120;

std::string infoString(const char* key) {
  auto bundle = Bundle::mainBundle();
  return bundle ? bundle->objectForInfoDictionaryKey(key).asString() : std::string();
}

std::shared_ptr<TextField> centredLabel(const std::string& text, std::shared_ptr<Font> font,
                                        double y) {
  auto label = TextField::labelWithString(text);
  label->setFont(std::move(font));
  label->setAlignment(TextAlignment::Center);
  label->sizeToFit();
  // The whole width, so no text is cut whatever its measure.
  label->setFrame({{0, y}, {kAboutPanelWidth, label->frame().size.height}});
  return label;
}

}  // namespace

void Application::orderFrontStandardAboutPanel(const std::shared_ptr<Object>& sender) {
  (void)sender;
  if (!aboutPanel_) {
    std::string name = infoString("CFBundleName");
    if (name.empty()) name = infoString("CFBundleExecutable");
    const std::string version = infoString("CFBundleShortVersionString");
    const std::string build = infoString("CFBundleVersion");
    Rect content{{0, 0}, {kAboutPanelWidth, kAboutPanelHeight}};
    if (auto screen = Screen::mainScreen()) {
      const Rect visible = screen->visibleFrame();
      content.origin = {visible.origin.x + (visible.size.width - kAboutPanelWidth) / 2,
                        visible.origin.y + visible.size.height * 2 / 3 - kAboutPanelHeight / 2};
    }
    aboutPanel_ =
        Window::makeWithContentRect(content, kWindowStyleMaskTitled | kWindowStyleMaskClosable);
    aboutPanel_->setTitle("");
    auto view = aboutPanel_->contentView();
    view->addSubview(centredLabel(name, Font::boldSystemFontOfSize(14), 74));
    std::string versionText = "Version " + version;
    if (!build.empty() && build != version) versionText += " (" + build + ")";
    view->addSubview(centredLabel(versionText, Font::systemFontOfSize(11), 48));
    const std::string copyright = infoString("NSHumanReadableCopyright");
    if (!copyright.empty())
      view->addSubview(centredLabel(copyright, Font::systemFontOfSize(10), 20));
  }
  aboutPanel_->makeKeyAndOrderFront();
}

std::shared_ptr<Window> Application::aboutPanel() const { return aboutPanel_; }

}  // namespace platform
