// A plain view drawn by a callback, with its behaviour switches (opacity,
// flipping, first responder, window dragging, layer masking) as settable
// properties, so that callers draw custom views without subclassing.
// BlockView is the same class under its other name. Main thread only.
#pragma once

#include <functional>
#include "QNKit/Kernel/QNAtomicProperty.h"
#include "QNKit/QNKitExport.h"
#include "platform/core/Value.h"
#include "platform/ui/View.h"

class QN_KIT_EXPORT QNBlockView : public platform::View {
 public:
  using DrawRectBlock = std::function<void(QNBlockView& view, const platform::Rect& dirty)>;

  explicit QNBlockView(platform::Rect frame = {});

  const DrawRectBlock& drawRectBlock() const { return drawRectBlock_; }
  // Redraws the whole view.
  void setDrawRectBlock(DrawRectBlock block);
  // Data for the draw callback; setting it (even to the same data) redraws.
  const platform::Value& blockUserData() const { return blockUserData_; }
  void setBlockUserData(platform::Value data);

  bool blockViewAcceptsFirstResponder() const { return acceptsFirstResponder_; }
  void setBlockViewAcceptsFirstResponder(bool accepts) { acceptsFirstResponder_ = accepts; }
  // Read only when the backing layer is made: a later change does not reach
  // an existing layer.
  bool blockViewLayerMasksToBounds() const { return layerMasksToBounds_; }
  void setBlockViewLayerMasksToBounds(bool masks) { layerMasksToBounds_ = masks; }
  bool viewIsOpaque() const { return opaque_; }
  void setViewIsOpaque(bool opaque) { opaque_ = opaque; }
  bool viewIsFlipped() const { return flippedView_; }
  void setViewIsFlipped(bool flipped) { flippedView_ = flipped; }
  bool mouseDownCanMoveWindowValue() const { return canMoveWindow_; }
  void setMouseDownCanMoveWindowValue(bool value) { canMoveWindow_ = value; }

  // Free for the owner.
  platform::Value userInfo() const { return userInfo_.get(); }
  void setUserInfo(platform::Value info) { userInfo_.exchange(std::move(info)); }

  void drawRect(const platform::Rect& dirtyRect) override;
  bool acceptsFirstResponder() const override { return acceptsFirstResponder_; }
  bool isOpaque() const override { return opaque_; }
  bool isFlipped() const override { return flippedView_; }
  bool mouseDownCanMoveWindow() const override { return canMoveWindow_; }
  // The platform's layer, clipping to the bounds when the flag says so now.
  std::shared_ptr<platform::Layer> makeBackingLayer() override;

 private:
  DrawRectBlock drawRectBlock_;
  platform::Value blockUserData_;
  bool acceptsFirstResponder_;
  bool layerMasksToBounds_ = false;
  bool opaque_ = false;
  bool flippedView_ = false;
  bool canMoveWindow_ = false;
  QNAtomicProperty<platform::Value> userInfo_;
};

class QN_KIT_EXPORT BlockView : public QNBlockView {
 public:
  using QNBlockView::QNBlockView;
};
