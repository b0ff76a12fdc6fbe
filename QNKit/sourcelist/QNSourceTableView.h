// Table and outline views for source lists: row backgrounds drawn by a
// replaceable callback (the table runs it in its selection pass, the
// outline in its background pass too), tracking areas for every visible
// source cell with hover redraw, and, in the outline, an indentation of 18
// points and no disclosure triangle for group items. Without a callback
// the platform's own background and selection drawing applies.
//
// Main thread only.
#pragma once

#include "QNKit/QNKitExport.h"
#include "QNKit/sourcelist/QNSourceViewCategory.h"
#include "platform/ui/OutlineView.h"
#include "platform/ui/TableView.h"

namespace platform {
class KeyedUnarchiver;
}
class QN_KIT_EXPORT QNSourceTableView : public platform::TableView,
                                        public QNSourceViewCategory::BackgroundDrawing {
 public:
  explicit QNSourceTableView(platform::Rect frame = {});
  // From a window's archive: the record's frame (platform/ui/ViewCoding.h),
  // then the same set-up as one made in code; null when it is malformed.
  static std::shared_ptr<QNSourceTableView> initWithCoder(platform::KeyedUnarchiver& coder);
  // Registers "QNSourceTableView", a kind of "NSView", with the archive class registry.
  // Once; later calls do nothing.
  static void registerArchiveClass();

  // Keeps the callback and redraws the whole view.
  void setBackgroundDrawingBlock(QNSourceViewCategory::BackgroundDrawingBlock block);

  void highlightSelectionInClipRect(const platform::Rect& clipRect) override;
  void updateTrackingAreas() override;
  void mouseEntered(const platform::UIEvent& event) override;
  void mouseExited(const platform::UIEvent& event) override;

 private:
  void _sharedInitialization() {}
};

class QN_KIT_EXPORT QNSourceOutlineView : public platform::OutlineView,
                                          public QNSourceViewCategory::BackgroundDrawing {
 public:
  explicit QNSourceOutlineView(platform::Rect frame = {});
  // From a window's archive: the record's frame (platform/ui/ViewCoding.h),
  // then the same set-up as one made in code; null when it is malformed.
  static std::shared_ptr<QNSourceOutlineView> initWithCoder(platform::KeyedUnarchiver& coder);
  // Registers "QNSourceOutlineView", a kind of "NSView", with the archive class registry.
  // Once; later calls do nothing.
  static void registerArchiveClass();

  void setBackgroundDrawingBlock(QNSourceViewCategory::BackgroundDrawingBlock block);

  void drawBackgroundInClipRect(const platform::Rect& clipRect) override;
  void highlightSelectionInClipRect(const platform::Rect& clipRect) override;
  // No triangle for a group item (a delegate that does not answer the group
  // question has none).
  platform::Rect frameOfOutlineCellAtRow(std::int64_t row) const override;
  void updateTrackingAreas() override;
  void mouseEntered(const platform::UIEvent& event) override;
  void mouseExited(const platform::UIEvent& event) override;

 private:
  void _sharedInitialization();

  bool hideOutlineCellsForGroupItems_ = false;
};
