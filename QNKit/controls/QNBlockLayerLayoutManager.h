// A layer layout manager whose answers are callbacks. It answers only the
// operations it has a callback for, so the layer asks it for a preferred
// size only when it has one; asked directly without one, it answers the
// layer's bounds size (zero for no layer). Its owner (not retained) is
// handed to every callback.
#pragma once

#include <functional>
#include <memory>

#include "QNKit/Kernel/QNAtomicProperty.h"
#include "QNKit/QNKitExport.h"
#include "platform/core/Object.h"
#include "platform/ui/Layer.h"

class QN_KIT_EXPORT QNBlockLayerLayoutManager : public platform::Object,
                                                public platform::LayoutManager {
 public:
  using LayerBlock =
      std::function<void(QNBlockLayerLayoutManager& manager,
                         const std::shared_ptr<platform::Object>& owner, platform::Layer& layer)>;
  using PreferredSizeBlock = std::function<platform::Size(
      QNBlockLayerLayoutManager& manager, const std::shared_ptr<platform::Object>& owner,
      platform::Layer& layer)>;

  // Lays a root layer out through `slot`'s view (its
  // qnsvLayoutSublayersOfLayer) while the slot holds one: the layer may
  // outlive its view, whose destructor empties the slot.
  template <class OwnerView>
  static std::shared_ptr<QNBlockLayerLayoutManager> forwardingToSlot(
      std::shared_ptr<OwnerView*> slot) {
    return blockLayoutManagerWithOwner(
        nullptr,
        [slot = std::move(slot)](QNBlockLayerLayoutManager&,
                                 const std::shared_ptr<platform::Object>&, platform::Layer& layer) {
          if (*slot) (*slot)->qnsvLayoutSublayersOfLayer(layer);
        });
  }
  static std::shared_ptr<QNBlockLayerLayoutManager> blockLayoutManagerWithOwner(
      const std::shared_ptr<platform::Object>& owner, LayerBlock layoutBlock,
      LayerBlock invalidateBlock = nullptr, PreferredSizeBlock preferredSizeBlock = nullptr);
  // Sets the owner and the callbacks, in this order; any may be absent.
  void initWithOwner(const std::shared_ptr<platform::Object>& owner, LayerBlock layoutBlock,
                     LayerBlock invalidateBlock, PreferredSizeBlock preferredSizeBlock);

  std::shared_ptr<platform::Object> owner() const { return owner_.lock(); }
  void setOwner(const std::shared_ptr<platform::Object>& owner) { owner_ = owner; }
  std::shared_ptr<platform::Object> userInfo() const { return userInfo_.get(); }
  void setUserInfo(std::shared_ptr<platform::Object> info) { userInfo_.set(std::move(info)); }
  const LayerBlock& layoutSublayersOfLayerBlock() const { return layoutBlock_; }
  void setLayoutSublayersOfLayerBlock(LayerBlock block) { layoutBlock_ = std::move(block); }
  const LayerBlock& invalidateLayoutOfLayerBlock() const { return invalidateBlock_; }
  void setInvalidateLayoutOfLayerBlock(LayerBlock block) { invalidateBlock_ = std::move(block); }
  const PreferredSizeBlock& preferredSizeOfLayerBlock() const { return preferredSizeBlock_; }
  void setPreferredSizeOfLayerBlock(PreferredSizeBlock block) {
    preferredSizeBlock_ = std::move(block);
  }

  bool respondsToLayoutManagerOperation(platform::LayoutManagerOperation operation) const override;
  void layoutSublayersOfLayer(platform::Layer& layer) override;
  void invalidateLayoutOfLayer(platform::Layer& layer) override;
  platform::Size preferredSizeOfLayer(platform::Layer* layer) override;

 private:
  std::weak_ptr<platform::Object> owner_;
  QNAtomicProperty<std::shared_ptr<platform::Object>> userInfo_;
  LayerBlock layoutBlock_;
  LayerBlock invalidateBlock_;
  PreferredSizeBlock preferredSizeBlock_;
};
