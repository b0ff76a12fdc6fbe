// A row of mutually exclusive tags. Each tag (QNTagBarItem) is a small
// toggle button that draws itself as a rounded label; exactly one tag is
// current, and a click on a tag makes it current and sends the bar's action
// to its target through the application. The bar lays its buttons out with
// constraints, side by side 10 points apart and as high as the bar; its
// width follows from the buttons' own widths.
//
// Main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "QNKit/QNKitExport.h"
#include "QNKit/controls/QNBlockButtonView.h"
#include "platform/core/Class.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/View.h"

class QN_KIT_EXPORT QNTagBarItem : public platform::Object {
 public:
  // A new item with its button: made for auto layout, small, a toggle, drawn
  // as a tag, redrawn as the mouse comes and goes, titled with the label
  // and identified by the identifier.
  static std::shared_ptr<QNTagBarItem> itemWithIdentifier(std::string identifier,
                                                          std::string label);

  const std::string& identifier() const { return identifier_; }
  void setIdentifier(std::string identifier) { identifier_ = std::move(identifier); }
  const std::string& label() const { return label_; }
  void setLabel(std::string label) { label_ = std::move(label); }
  const std::shared_ptr<QNBlockButtonView>& button() const { return button_; }
  void setButton(std::shared_ptr<QNBlockButtonView> button) { button_ = std::move(button); }

  // The tag's look: a rounded fill (selected-menu blue when on, darker while
  // pressed, selected-text blue while hovered) under the centred title,
  // white on a fill and black without one.
  static void drawTag(QNBlockButtonView& button);

 private:
  std::string identifier_;
  std::string label_;
  std::shared_ptr<QNBlockButtonView> button_;
};

class QN_KIT_EXPORT QNTagBarView : public platform::View {
 public:
  using Items = std::vector<std::shared_ptr<QNTagBarItem>>;

  explicit QNTagBarView(platform::Rect frame = {});
  // Registers "tagClicked", the tag buttons' action.
  static const std::shared_ptr<platform::Class>& runtimeClass();

  const Items& items() const { return items_; }
  // Appends the tag, makes its button a subview sending "tagClicked" to the
  // bar, and makes it current when none is.
  void addItem(const std::shared_ptr<QNTagBarItem>& item);
  // Takes the item out of the list only: its button stays a subview until
  // the next constraint update, and the current item stays as it is.
  void removeItem(const std::shared_ptr<QNTagBarItem>& item);

  const std::shared_ptr<QNTagBarItem>& currentItem() const { return currentItem_; }
  // Stores the item (or none) and turns its button on and every other off.
  void setCurrentItem(std::shared_ptr<QNTagBarItem> item);

  std::shared_ptr<platform::Object> target() const { return target_.lock(); }
  void setTarget(const std::shared_ptr<platform::Object>& target) { target_ = target; }
  const std::string& action() const { return action_; }
  void setAction(std::string action) { action_ = std::move(action); }

  // The buttons' action: the clicked tag becomes current (none when the
  // sender belongs to no item), then the bar's action goes, when set.
  void tagClicked(const std::shared_ptr<platform::Object>& sender);

  // Rebuilds the buttons' constraints: left to right from the bar's left
  // edge, 10 apart, top and bottom at the bar's, the last right edge (or
  // the bar's left edge) at the bar's right edge.
  void updateConstraints() override;
  // The constraints of the last update.
  const platform::LayoutConstraints& tagConstraints() const { return constraints_; }

 private:
  Items items_;
  platform::LayoutConstraints constraints_;
  std::shared_ptr<QNTagBarItem> currentItem_;
  std::weak_ptr<platform::Object> target_;
  std::string action_;
};
