// A control that hosts one source-list cell: a single source row used on its
// own. It gives the cell its tracking areas, keeps whether the mouse is over
// it (the cell shows hover-only elements while it is), and is flipped.
//
// The hover flag follows the source tracking areas the mouse is in: each
// entry counts and each exit takes its area off, so leaving an element's
// area while still over the control keeps the flag set; it clears when the
// last area is left. A rebuild of the areas starts from whether the mouse
// is in the bounds, with the areas the mouse is already in taken as entered.
//
// Main thread only.
#pragma once

#include <memory>
#include <set>

#include "QNKit/QNKitExport.h"
#include "QNKit/sourcelist/QNSourceObjectCell.h"
#include "platform/ui/Control.h"

namespace platform {
class KeyedUnarchiver;
}
class QN_KIT_EXPORT QNSourceObjectView : public platform::Control {
 public:
  explicit QNSourceObjectView(platform::Rect frame = {});
  // From a window's archive: the record's frame (platform/ui/ViewCoding.h),
  // then the same set-up as one made in code; null when it is malformed.
  static std::shared_ptr<QNSourceObjectView> initWithCoder(platform::KeyedUnarchiver& coder);
  // Registers "QNSourceObjectView", a kind of "NSView", with the archive class registry.
  // Once; later calls do nothing.
  static void registerArchiveClass();

  // The cell as the control's cell class makes it.
  std::shared_ptr<QNSourceObjectCell> sourceObjectCell() const;

  bool isFlipped() const override { return true; }

  bool mouseCurrentlyHovering() const { return mouseCurrentlyHovering_; }
  // Redraws the whole view when the value changes.
  void setMouseCurrentlyHovering(bool hovering);

  void updateTrackingAreas() override;
  void mouseEntered(const platform::UIEvent& event) override;
  void mouseExited(const platform::UIEvent& event) override;

  // Replaces the source tracking areas; always true.
  bool sourceUpdateTrackingAreas();
  // False when the event was a source area's (handled).
  bool sourceMouseEntered(const platform::UIEvent& event);
  bool sourceMouseExited(const platform::UIEvent& event);

 private:
  void _sharedInit();

  bool mouseCurrentlyHovering_ = false;
  // The source areas the mouse is in, by identity (never dereferenced).
  std::set<const platform::TrackingArea*> enteredAreas_;
};
