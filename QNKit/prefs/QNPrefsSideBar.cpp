// QNPrefs: the dark sidebar of presentation 2.
#include <memory>
#include <vector>

#include "QNKit/Kernel/QNOSVersion.h"
#include "QNKit/NSCategories/QNVisualEffectViewTools.h"
#include "QNKit/controls/QNBlockView.h"
#include "QNKit/prefs/QNPrefs.h"
#include "QNKit/sidebar/QNSideBarChanges.h"
#include "platform/core/Format.h"
#include "platform/core/Log.h"
#include "platform/graphics/BezierPath.h"
#include "platform/graphics/Color.h"

namespace {

// This frame only starts the views off. The views built from it have autoresizing translation
// switched off, so the constraints of makeSideBarConstraints decide their real size.
constexpr platform::Rect kSideBarInitialFrame{{0, 0}, {32, 32}};
// The sidebar starts below the transparent title bar.
constexpr double kSideBarTopInset = 24;
// The platform's dark material behind the window.
constexpr platform::VisualEffectMaterial kSideBarMaterial = 9;
// QNSideBarHighlightStyle 1: a rounded rectangle around the item.
constexpr QNSideBarHighlightStyle kSideBarHighlightStyle = 1;

// Ties first to second as first = second * 1 + constant. With Top and 24, for instance, the first
// view's top edge lies 24 below the second's. The caller drops null results.
std::shared_ptr<platform::LayoutConstraint> pin(const std::shared_ptr<platform::View>& first,
                                                platform::LayoutAttribute firstAttribute,
                                                const std::shared_ptr<platform::View>& second,
                                                platform::LayoutAttribute secondAttribute,
                                                double constant = 0) {
  return platform::LayoutConstraint::constraintWithItem(
      first, firstAttribute, platform::LayoutRelation::Equal, second, secondAttribute, 1, constant);
}

// Runs only for a list that has just been given items. The delegate is the QNPrefs object, which
// is how a selection in either list comes back to sideBarItemSelected.
void styleSideBar(QNSideBarView& view, const std::shared_ptr<QNSideBarViewDelegate>& delegate) {
  view.setColorTheme(QNSideBarView::darkLabeledSideBarTheme());
  view.setHighlightStyle(kSideBarHighlightStyle);
  view.setShowLabels(true);
  view.setDelegate(delegate);
}

}  // namespace

// Builds the background and the lists on the first call and keeps them in members, so a later call
// only adds the same views again. The order matters: both views must be in the content view's tree
// before constraints between them are added, and paneTransitionView_, which the constraints also
// name, must be there by then too. A null window changes nothing.
void QNPrefs::addSideBarViewToWindow(const std::shared_ptr<platform::Window>& window) {
  if (!window) return;
  auto contentView = window->contentView();
  platform::log(platform::format("Root: %d", contentView->wantsLayer() ? 1 : 0));

  if (!sideBarBackgroundView_) {
    // The visual effect material needs Yosemite or later; older systems get a view that paints its
    // bounds black.
    if (QNGestaltOSXVersion() < kYosemiteVersion) {
      auto block = std::make_shared<QNBlockView>(kSideBarInitialFrame);
      block->setDrawRectBlock([](QNBlockView& view, const platform::Rect&) {
        platform::Color::blackColor()->setFill();
        platform::BezierPath::fillRect(view.bounds());
      });
      sideBarBackgroundView_ = block;
    } else {
      sideBarBackgroundView_ =
          QNVisualEffectViewTools::visualEffectViewWithBehindWindowMaterial(kSideBarMaterial);
    }
    // Without this the autoresizing mask would turn into constraints of its own, which would
    // conflict with the pins. The same holds for the group view below.
    sideBarBackgroundView_->setTranslatesAutoresizingMaskIntoConstraints(false);
    sideBarBackgroundView_->setWantsLayer(true);
  }
  contentView->addSubview(sideBarBackgroundView_);

  if (!sideBarView_) {
    sideBarView_ = QNSideBarGroupView::initWithFrame(kSideBarInitialFrame);
    sideBarView_->setTranslatesAutoresizingMaskIntoConstraints(false);
    sideBarView_->setWantsLayer(true);
    if (const auto& scroll = sideBarView_->topScrollView()) scroll->setWantsLayer(true);
    for (const auto& bar : {sideBarView_->topView(), sideBarView_->bottomView()}) {
      if (!bar) continue;
      // No constraint gives the sidebar a width, so it comes from these priorities: the required
      // resistance keeps the content from being squeezed, and the hugging keeps the lists from
      // growing wider than they need. The pages take what is left.
      bar->setContentCompressionResistancePriority(
          platform::kLayoutPriorityRequired, platform::LayoutConstraintOrientation::Horizontal);
      bar->setContentHuggingPriority(platform::kLayoutPriorityDefaultHigh,
                                     platform::LayoutConstraintOrientation::Horizontal);
    }
    sideBarView_->setContentCompressionResistancePriority(
        platform::kLayoutPriorityRequired, platform::LayoutConstraintOrientation::Horizontal);
    sideBarView_->setContentHuggingPriority(platform::kLayoutPriorityRequired,
                                            platform::LayoutConstraintOrientation::Horizontal);
    // This method fills the lists only when it creates the group view. A pane that joins panes_
    // afterwards needs another setupSideBars call to be listed.
    setupSideBars();
  }
  sideBarBackgroundView_->addSubview(sideBarView_);

  // A filled vector marks the constraints as made, so repeated calls do not pile up duplicates.
  if (sideBarConstraints_.empty()) makeSideBarConstraints(*contentView);
}

// Lays the window out from left to right: the background starts at the content's left edge and
// ends where the sidebar ends, and the pages fill the rest. With a sidebar 200 wide in a content
// view of 800 by 600, the background covers 0 to 200, the pages 200 to 800, and the sidebar is 600
// - 24 = 576 high.
void QNPrefs::makeSideBarConstraints(platform::View& contentView) {
  using A = platform::LayoutAttribute;
  // The constraints take shared pointers, so the content view must already be owned by one.
  const std::shared_ptr<platform::View> content =
      std::static_pointer_cast<platform::View>(contentView.shared_from_this());
  const std::shared_ptr<platform::View> sideBar = sideBarView_;
  const auto& background = sideBarBackgroundView_;
  const std::shared_ptr<platform::View> pages = paneTransitionView_;
  sideBarConstraints_ = {
      pin(sideBar, A::Top, background, A::Top, kSideBarTopInset),
      pin(sideBar, A::Bottom, background, A::Bottom),
      pin(sideBar, A::Left, background, A::Left),
      pin(sideBar, A::Right, background, A::Right),
      pin(background, A::Top, content, A::Top),
      pin(background, A::Bottom, content, A::Bottom),
      pin(background, A::Left, content, A::Left),
      pin(pages, A::Top, content, A::Top),
      pin(pages, A::Bottom, content, A::Bottom),
      pin(pages, A::Right, content, A::Right),
      pin(pages, A::Left, background, A::Right),
  };
  // If no constraint could be made the vector ends up empty, and the next addSideBarViewToWindow
  // tries again.
  std::erase(sideBarConstraints_, nullptr);
  // Low vertical hugging lets the sidebar stretch between its top and bottom pins instead of
  // pulling the window down to the height of its items.
  sideBarView_->setContentHuggingPriority(platform::kLayoutPriorityDefaultLow,
                                          platform::LayoutConstraintOrientation::Vertical);
  contentView.addConstraints(sideBarConstraints_);
}

// Sorts the panes into the two lists, keeping the order of panes_ within each. A pane whose
// position is neither upper nor lower appears in no list.
void QNPrefs::setupSideBars() {
  if (!sideBarView_) return;
  QNSideBarItem::Items upper;
  QNSideBarItem::Items lower;
  for (const auto& pane : panes_) {
    // An item is made once and kept on its pane, so a later call reuses it.
    if (!pane->sideBarItem()) {
      auto item = pane->newSideBarItem();
      // The represented object is the link between item and pane: selectItemForPaneInSideBar
      // searches by it, and sideBarItemSelected reads the pane back from it.
      item->setRepresentedObject(platform::Value(std::static_pointer_cast<platform::Object>(pane)));
      // A labelled sidebar draws a title only beside an item of explicit
      // size (a sized item spans the list's width); an item sized from the
      // list is a square that the icon fills, which leaves the title no room.
      if (const auto& image = pane->image(); image && item->size() == platform::Size{}) {
        item->setSize(image->size());
      }
      pane->setSideBarItem(std::move(item));
    }
    if (pane->sideBarPosition() == kQNPrefsPaneSideBarPositionUpper) {
      upper.push_back(pane->sideBarItem());
    } else if (pane->sideBarPosition() == kQNPrefsPaneSideBarPositionLower) {
      lower.push_back(pane->sideBarItem());
    }
  }
  const auto delegate = std::static_pointer_cast<QNSideBarViewDelegate>(self());
  // A list without panes is left as it is, neither emptied nor styled.
  if (const auto& top = sideBarView_->topView(); top && !upper.empty()) {
    top->setRootItems(std::move(upper));
    styleSideBar(*top, delegate);
  }
  if (const auto& bottom = sideBarView_->bottomView(); bottom && !lower.empty()) {
    // The divider heads the lower list only when panes follow it, so two lower panes give three
    // root items.
    lower.insert(lower.begin(), QNSideBarItem::dividerItem());
    bottom->setRootItems(std::move(lower));
    styleSideBar(*bottom, delegate);
  }
}

// Marks the pane's item in whichever list holds it. When the selection moves from an upper to a
// lower pane, the top list finds no item and loses its selection, while the bottom list gains one.
void QNPrefs::selectItemForPaneInSideBar(const PanePtr& pane) {
  if (!sideBarView_ || !pane) return;
  // The path has one element because the panes are root items. It must wrap the pane the same way
  // as in setupSideBars for the lookup to match.
  const platform::Value path(std::static_pointer_cast<platform::Object>(pane));
  for (const auto& bar : {sideBarView_->topView(), sideBarView_->bottomView()}) {
    if (!bar) continue;
    auto item = bar->itemForRepresentedObjectPath({path});
    // The two lists share one selection: the list without the pane shows
    // none rather than the pane shown before.
    if (item == bar->selectedItem()) continue;
    bar->setSelectedItem(item);
    bar->applyChangesDict(QNSideBarChanges::withEntry("_withAnimation", "_doIt"));
  }
}

// Turns a selection into a pane switch. An item whose represented object is not a QNPrefsPane is
// ignored.
void QNPrefs::sideBarItemSelected(QNSideBarView&, const QNSideBarItem::ItemPtr& item) {
  if (!item) return;
  auto pane = std::dynamic_pointer_cast<QNPrefsPane>(item->representedObject().asObject());
  if (pane) switchToPane(pane, true, nullptr);
}

// Clicks need no work of their own here, since sideBarItemSelected does the switching.
void QNPrefs::sideBarClickOnItem(QNSideBarView&, const QNSideBarItem::ItemPtr&,
                                 const platform::Rect&, platform::Point) {}
