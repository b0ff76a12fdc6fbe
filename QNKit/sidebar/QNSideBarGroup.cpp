/*
 * Keeps one selection across several views: a change in one clears the others, while the mute flag
 * turns away the notifications this clearing may send back.
 */
#include "QNKit/sidebar/QNSideBarGroup.h"

#include <algorithm>

#include "QNKit/sidebar/QNSideBarView.h"

QNSideBarGroup::~QNSideBarGroup() {
  for (const auto& member : views_) member->setGroup(nullptr);
}

void QNSideBarGroup::addView(const std::shared_ptr<QNSideBarView>& view) {
  if (!view) return;
  views_.push_back(view);
  view->setGroup(std::static_pointer_cast<QNSideBarGroup>(shared_from_this()));
}

void QNSideBarGroup::removeView(const std::shared_ptr<QNSideBarView>& view) {
  if (!view) return;
  view->setGroup(nullptr);
  std::erase(views_, view);
}

void QNSideBarGroup::view(QNSideBarView& member, const QNSideBarItem::ItemPtr&) {
  if (muteChangeNotifications_) return;
  muteChangeNotifications_ = true;
  // A copy keeps the loop and its views valid if a call below alters the membership.
  const Views members = views_;
  for (const auto& other : members) {
    if (other.get() == &member) continue;
    // The top-level item is reached through the selection, so it is collapsed before that is
    // cleared.
    if (auto selected = other->selectedItem()) {
      auto top = selected->rootItem();
      if (top->hasChildren() && top->expanded()) other->collapseItem(top, false);
    }
    other->setSelectedItem(nullptr);
    other->queueChanges(QNSideBarChanges::withEntry("animate", "yes"));
  }
  muteChangeNotifications_ = false;
}
