// A window whose title bar is made thick by a toolbar holding one embedded
// view between two flexible spaces, with the title hidden (10.10 and
// later). On older systems the embedded view sits in the title area itself
// and the window buttons are re-centred in the taller bar whenever the
// window resizes, moves or changes key state. Main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "QNKit/QNKitExport.h"
#include "platform/ui/Toolbar.h"
#include "platform/ui/ToolbarItem.h"
#include "platform/ui/Window.h"

QN_KIT_EXPORT extern const char* const kQNThickTitleItemIdentifier;

class QN_KIT_EXPORT QNThickTitleWindow : public platform::Window, public platform::ToolbarDelegate {
 public:
  QNThickTitleWindow(platform::Rect frame, platform::WindowStyleMask styleMask);
  ~QNThickTitleWindow() override;

  // The toolbar delegate is the window itself unless one is given.
  static std::shared_ptr<QNThickTitleWindow> makeWithContentRect(
      platform::Rect contentRect, platform::WindowStyleMask styleMask,
      std::shared_ptr<platform::ToolbarDelegate> toolbarDelegate = nullptr);

  const std::shared_ptr<platform::View>& embeddedView() const { return embeddedView_; }
  void setEmbeddedView(std::shared_ptr<platform::View> view);
  std::shared_ptr<platform::ToolbarDelegate> toolbarDelegate() const {
    return toolbarDelegate_.lock();
  }
  // Stored only: the toolbar keeps the delegate it was made with.
  void setToolbarDelegate(const std::shared_ptr<platform::ToolbarDelegate>& delegate) {
    toolbarDelegate_ = delegate;
  }
  double titleBarHeight() const;

  // The window's own toolbar answers.
  bool respondsToToolbarOperation(platform::ToolbarDelegateOperation) const override {
    return true;
  }
  std::vector<std::string> toolbarAllowedItemIdentifiers(platform::Toolbar& toolbar) override;
  std::vector<std::string> toolbarDefaultItemIdentifiers(platform::Toolbar& toolbar) override;
  std::vector<std::string> toolbarSelectableItemIdentifiers(platform::Toolbar& toolbar) override;
  std::shared_ptr<platform::ToolbarItem> toolbarItemForItemIdentifier(
      platform::Toolbar& toolbar, const std::string& itemIdentifier,
      bool willBeInsertedIntoToolbar) override;

  // Before 10.10: the buttons centred vertically in the title bar.
  void _layoutButtons();

 private:
  void _setupWindow();

  std::shared_ptr<platform::View> embeddedView_;
  std::shared_ptr<platform::ToolbarItem> toolbarItem_;
  std::weak_ptr<platform::ToolbarDelegate> toolbarDelegate_;
};
