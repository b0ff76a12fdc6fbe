/*
 * Holds a tab's texts and finds its content view when first asked. The factories each fill in one
 * source, and view() tries them in a fixed order: a view already set, the nib, the callback, then
 * the controller. What it finds is stored through setView, so observers hear of it and later calls
 * return the same view.
 */
#include "QNKit/navigation/QNTabViewItem.h"

#include "QNKit/NSCategories/NSBundleTools.h"
#include "platform/core/KeyValueObserving.h"

QNTabViewItem::~QNTabViewItem() { NSBundleTools::releaseNibFile(&nibTrackingObject_); }

std::shared_ptr<QNTabViewItem> QNTabViewItem::itemWithViewController(
    const std::shared_ptr<platform::ViewController>& controller) {
  auto item = std::make_shared<QNTabViewItem>();
  if (controller) {
    item->setTitle(controller->title());
    // Title and identifier are copied once, so a later change of the controller's title does not
    // reach the item. Controllers with equal titles give items with equal identifiers.
    item->setIdentifier(controller->title());
  }
  item->setViewController(controller);
  return item;
}

std::shared_ptr<QNTabViewItem> QNTabViewItem::itemWithTitle(std::string title,
                                                            std::string identifier,
                                                            std::shared_ptr<platform::View> view) {
  auto item = std::make_shared<QNTabViewItem>();
  item->setTitle(std::move(title));
  item->setIdentifier(std::move(identifier));
  // Stored directly, without an announcement, as nobody can observe the new item yet.
  item->view_ = std::move(view);
  return item;
}

std::shared_ptr<QNTabViewItem> QNTabViewItem::itemWithTitle(std::string title,
                                                            std::string identifier,
                                                            ViewBlock viewBlock) {
  // The typed null pointer selects the view overload; a bare nullptr would fit the callback
  // overload as well.
  auto item =
      itemWithTitle(std::move(title), std::move(identifier), std::shared_ptr<platform::View>());
  item->viewBlock_ = std::move(viewBlock);
  return item;
}

std::shared_ptr<QNTabViewItem> QNTabViewItem::itemWithTitle(
    std::string title, std::string identifier, std::string nibName,
    std::shared_ptr<platform::Bundle> nibBundle) {
  auto item =
      itemWithTitle(std::move(title), std::move(identifier), std::shared_ptr<platform::View>());
  item->setNibName(std::move(nibName));
  item->setNibBundle(std::move(nibBundle));
  return item;
}

std::shared_ptr<platform::Bundle> QNTabViewItem::effectiveNibBundle() const {
  auto bundle = nibBundle();
  return bundle ? bundle : platform::Bundle::mainBundle();
}

std::shared_ptr<platform::View> QNTabViewItem::view() {
  if (view_) return view_;
  std::shared_ptr<platform::View> made;
  // A nib name rules out the later sources even when loading fails. If no view results, nothing is
  // remembered and the next call tries again.
  if (auto name = nibName()) {
    // The nib fills nibView, which sets the view.
    if (NSBundleTools::loadNibFile(effectiveNibBundle(), *name, shared_from_this(), *name,
                                   effectiveNibBundle(), &nibTrackingObject_, true)) {
      setupViewsAfterLocalization();
    }
    made = view_;
  } else if (viewBlock_) {
    made = viewBlock_(*this);
  } else if (auto controller = viewController()) {
    made = controller->view();
  }
  // Skipped when the source has already set this same view, as the nib's outlet does, so the
  // change is not announced twice.
  if (made && made != view_) setView(made);
  return view_;
}

void QNTabViewItem::setView(std::shared_ptr<platform::View> view) {
  // Lives to the end of the function, so the assignment falls inside the announced change.
  platform::KeyValueChangeScope change(*this, kQNTabViewItemViewKey);
  view_ = std::move(view);
}

void QNTabViewItem::setNibView(const std::shared_ptr<platform::View>& view) {
  // Only a weak reference; view_ is what keeps the view alive.
  nibView_ = view;
  setView(view);
}

std::string QNTabViewItem::localize(const std::string& key) const {
  auto name = nibName();
  return effectiveNibBundle()->localizedStringForKey(key, key, name ? *name : std::string());
}
