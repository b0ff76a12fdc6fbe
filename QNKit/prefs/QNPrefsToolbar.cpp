// QNPrefs: the toolbar of presentations 0, 1 and 3 and its selectors.
#include <memory>
#include <string>
#include <vector>

#include "QNKit/Kernel/QNOSVersion.h"
#include "QNKit/prefs/QNPrefs.h"
#include "platform/core/Log.h"

// Gives the toolbar either one identifier for the shared selector or one for each pane, in the
// order of panes_. The delegate methods below build their lists from it, so they stay in
// agreement.
std::vector<std::string> QNPrefs::paneIdentifiers() const {
  if (usesSingleSelectorItem()) return {kQNPrefsSelectorItemIdentifier};
  std::vector<std::string> identifiers;
  identifiers.reserve(panes_.size());
  for (const auto& pane : panes_) identifiers.push_back(pane->identifier());
  return identifiers;
}

bool QNPrefs::respondsToToolbarOperation(platform::ToolbarDelegateOperation) const { return true; }

std::vector<std::string> QNPrefs::toolbarAllowedItemIdentifiers(platform::Toolbar&) {
  return paneIdentifiers();
}

// The flexible spaces at both ends centre the items: panes a and b give space, a, b, space.
std::vector<std::string> QNPrefs::toolbarDefaultItemIdentifiers(platform::Toolbar&) {
  std::vector<std::string> identifiers{platform::kToolbarFlexibleSpaceItemIdentifier};
  for (auto& identifier : paneIdentifiers()) identifiers.push_back(std::move(identifier));
  identifiers.emplace_back(platform::kToolbarFlexibleSpaceItemIdentifier);
  return identifiers;
}

// A toolbar can show an item as selected only if its identifier is listed here.
std::vector<std::string> QNPrefs::toolbarSelectableItemIdentifiers(platform::Toolbar&) {
  return paneIdentifiers();
}

// An item about to be inserted is created once and kept, so asking again returns the same one. For
// other requests, such as the customization palette, a new item is made each time: a view can sit
// in only one place, and sharing the kept one would take it out of the live toolbar. An identifier
// that matches no pane gives null.
std::shared_ptr<platform::ToolbarItem> QNPrefs::toolbarItemForItemIdentifier(
    platform::Toolbar&, const std::string& itemIdentifier, bool willBeInsertedIntoToolbar) {
  const bool segmented = presentationMode_ == QNPrefsPresentationModeSegmentedControl;
  if (itemIdentifier == kQNPrefsSelectorItemIdentifier) {
    if (!willBeInsertedIntoToolbar) {
      auto item = std::make_shared<platform::ToolbarItem>(itemIdentifier);
      if (segmented) {
        item->setView(newSegmentedControl());
      } else {
        item->setView(newSelectorView());
      }
      return item;
    }
    if (segmented && !segmentedControl_) segmentedControl_ = newSegmentedControl();
    if (!segmented && !selectorView_) selectorView_ = newSelectorView();
    if (!tabToolbarItem_) {
      tabToolbarItem_ = std::make_shared<platform::ToolbarItem>(itemIdentifier);
      if (segmented) {
        tabToolbarItem_->setView(segmentedControl_);
      } else {
        tabToolbarItem_->setView(selectorView_);
      }
    }
    return tabToolbarItem_;
  }
  auto pane = paneWithIdentifier(itemIdentifier);
  if (!pane) return nullptr;
  if (!willBeInsertedIntoToolbar) return pane->newToolbarItem();
  if (!pane->toolbarItem()) pane->setToolbarItem(pane->newToolbarItem());
  return pane->toolbarItem();
}

// Selector items are kept on the panes, so every selector view made here shares them. A pane that
// yields no selector item is left out, so positions in the view can differ from indexes in panes_.
std::shared_ptr<QNSelectorView> QNPrefs::newSelectorView() {
  auto view = QNSelectorView::initWithFrame(kSelectorFrame);
  QNSelectorView::Items items;
  for (const auto& pane : panes_) {
    if (!pane->selectorItem()) pane->setSelectorItem(pane->newSelectorItem());
    if (pane->selectorItem()) items.push_back(pane->selectorItem());
  }
  view->setItems(std::move(items));
  view->setTarget(self());
  view->setAction(kPaneSelectedAction);
  view->setStyle(kSelectorViewStyle);
  view->setControlSize(platform::ControlSize::Regular);
  // Sizing comes last because it depends on the items, style and control size set above.
  view->sizeToFit();
  return view;
}

// Segment i stands for panes_[i]. A pane without a name or image still takes its segment, which
// keeps the two numberings equal.
std::shared_ptr<platform::SegmentedControl> QNPrefs::newSegmentedControl() {
  auto control = std::make_shared<platform::SegmentedControl>(kSelectorFrame);
  control->setSegmentCount(static_cast<std::int64_t>(panes_.size()));
  for (std::size_t i = 0; i < panes_.size(); ++i) {
    const auto& pane = panes_[i];
    const auto segment = static_cast<std::int64_t>(i);
    if (!pane->name().empty()) control->setLabel(pane->name(), segment);
    // The image has to be loaded before it is read on the next line.
    pane->loadImage();
    if (pane->image()) {
      control->setImage(pane->image(), segment);
      control->setImageScaling(platform::ImageScaling::ProportionallyDown, segment);
    }
  }
  control->setTarget(self());
  control->setAction(kPaneSelectedAction);
  control->sizeToFit();
  return control;
}

// Creates the toolbar once, even when the window is null, and attaches it only to a real window.
void QNPrefs::addToolbarToWindow(const std::shared_ptr<platform::Window>& window) {
  if (!toolbar_) {
    toolbar_ = std::make_shared<platform::Toolbar>(identifier_);
    toolbar_->setDelegate(std::static_pointer_cast<platform::ToolbarDelegate>(self()));
    toolbar_->setVisible(true);
    toolbar_->setSizeMode(platform::ToolbarSizeMode::Default);
    // The display mode is chosen only at creation, so a later change of presentationMode_ does not
    // alter an existing toolbar.
    switch (presentationMode_) {
      case QNPrefsPresentationModeToolbarItems:
        toolbar_->setDisplayMode(platform::ToolbarDisplayMode::IconAndLabel);
        break;
      case QNPrefsPresentationModeSideBar:
        platform::log("WARNING: -addToolbarWindow: called in sidebar mode");
        break;
      default:
        toolbar_->setDisplayMode(platform::ToolbarDisplayMode::IconOnly);
        break;
    }
  }
  if (!window) return;
  window->setToolbar(toolbar_);
  // From Yosemite on, hiding the title lets the toolbar share the title bar's row.
  if (QNGestaltOSXVersion() >= kYosemiteVersion) {
    window->setTitleVisibility(platform::WindowTitleVisibility::Hidden);
  }
}
