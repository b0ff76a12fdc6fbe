/*
 * Converts between an accessory's slot and its inset view frame; only the frame is stored, so the
 * slot is recomputed on each read.
 */
#include "QNKit/lists/QNCollectionTableViewLayoutAttributes.h"

#include "platform/graphics/Geometry.h"

platform::Rect QNCollectionTableViewLayoutAttributes::convertingFrame() const {
  const platform::Rect& f = frame();
  const platform::EdgeInsets& i = accessoryContentInsets_;
  return platform::makeRect(f.origin.x - i.left, f.origin.y - i.top,
                            f.size.width + i.left + i.right, f.size.height + i.top + i.bottom);
}

// Set the insets first, as they are applied only here: with left 10 and right 5, a slot 100 wide
// stores a frame 85 wide.
void QNCollectionTableViewLayoutAttributes::setConvertingFrame(const platform::Rect& slot) {
  const platform::EdgeInsets& i = accessoryContentInsets_;
  setFrame(platform::makeRect(slot.origin.x + i.left, slot.origin.y + i.top,
                              slot.size.width - i.left - i.right,
                              slot.size.height - i.top - i.bottom));
}
