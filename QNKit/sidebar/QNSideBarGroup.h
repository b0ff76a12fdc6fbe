// Several sidebar views acting as one sidebar with a single selection: when
// the selection changes in one member, every other member drops its
// selection (closing the expanded top-level item that held it) and refreshes
// with animation.
//
// The group owns its members; a member refers back to it without owning it.
// Main thread only. The mute flag only keeps the group's own selection
// changes from coming back into it.
#pragma once

#include <memory>
#include <vector>

#include "QNKit/QNKitExport.h"
#include "QNKit/sidebar/QNSideBarItem.h"
#include "platform/core/Object.h"

class QNSideBarView;

class QN_KIT_EXPORT QNSideBarGroup : public platform::Object {
 public:
  using Views = std::vector<std::shared_ptr<QNSideBarView>>;

  QNSideBarGroup() = default;
  ~QNSideBarGroup() override;
  static std::shared_ptr<QNSideBarGroup> init() { return std::make_shared<QNSideBarGroup>(); }

  // Nothing for none.
  void addView(const std::shared_ptr<QNSideBarView>& view);
  void removeView(const std::shared_ptr<QNSideBarView>& view);
  const Views& views() const { return views_; }
  bool muteChangeNotifications() const { return muteChangeNotifications_; }

  // A member's selection changed: every other member drops its own.
  void view(QNSideBarView& member, const QNSideBarItem::ItemPtr& selectedItemChangedTo);

 private:
  Views views_;
  bool muteChangeNotifications_ = false;
};
