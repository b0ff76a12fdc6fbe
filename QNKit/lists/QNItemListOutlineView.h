// The item list's outline: it picks like a menu. A left press sends the
// action after selecting; Return and keypad Enter send it on key-up (their
// key-down is swallowed, so one press picks once); leaving the outline
// clears the selection. It keeps one tracking area of its own over its
// bounds. Main thread only.
#pragma once

#include <functional>

#include "QNKit/QNKitExport.h"
#include "platform/ui/OutlineView.h"

QN_KIT_EXPORT extern const char* const kQNItemListOutlineViewTrackingAreaKey;

class QN_KIT_EXPORT QNItemListOutlineView : public platform::OutlineView {
 public:
  static constexpr std::uint16_t kReturnKeyCode = 36;
  static constexpr std::uint16_t kKeypadEnterKeyCode = 76;

  using platform::OutlineView::OutlineView;

  void setAction(std::function<void()> action) { action_ = std::move(action); }

  // The width the outline needs: the right edge of the last visible
  // column's cell contents over all rows (views made where missing; at
  // least 1), plus the other visible columns' widths and one intercell
  // spacing per visible column.
  double computeMaxWidthOfLastColumn();

  void mouseDown(const platform::UIEvent& event) override;
  void keyDown(const platform::UIEvent& event) override;
  void keyUp(const platform::UIEvent& event) override;
  void mouseExited(const platform::UIEvent& event) override;
  void updateTrackingAreas() override;

 private:
  void sendAction();

  std::function<void()> action_;
};
