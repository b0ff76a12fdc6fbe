/*
 * Forwards a layer's layout, invalidation and preferred-size requests to stored callbacks. The
 * support query reads the same members as the calls do, so the two cannot disagree about which
 * callbacks are set. Every call is still guarded against an empty callback, for callers that skip
 * the query.
 */
#include "QNKit/controls/QNBlockLayerLayoutManager.h"

std::shared_ptr<QNBlockLayerLayoutManager> QNBlockLayerLayoutManager::blockLayoutManagerWithOwner(
    const std::shared_ptr<platform::Object>& owner, LayerBlock layoutBlock,
    LayerBlock invalidateBlock, PreferredSizeBlock preferredSizeBlock) {
  auto manager = std::make_shared<QNBlockLayerLayoutManager>();
  // Callbacks left out by the caller arrive as null, so a manager made with a layout callback
  // alone declines the other two operations.
  manager->initWithOwner(owner, std::move(layoutBlock), std::move(invalidateBlock),
                         std::move(preferredSizeBlock));
  return manager;
}

void QNBlockLayerLayoutManager::initWithOwner(const std::shared_ptr<platform::Object>& owner,
                                              LayerBlock layoutBlock, LayerBlock invalidateBlock,
                                              PreferredSizeBlock preferredSizeBlock) {
  setOwner(owner);
  setLayoutSublayersOfLayerBlock(std::move(layoutBlock));
  setInvalidateLayoutOfLayerBlock(std::move(invalidateBlock));
  setPreferredSizeOfLayerBlock(std::move(preferredSizeBlock));
}

bool QNBlockLayerLayoutManager::respondsToLayoutManagerOperation(
    platform::LayoutManagerOperation operation) const {
  switch (operation) {
    case platform::LayoutManagerOperation::LayoutSublayersOfLayer:
      return static_cast<bool>(layoutBlock_);
    case platform::LayoutManagerOperation::InvalidateLayoutOfLayer:
      return static_cast<bool>(invalidateBlock_);
    case platform::LayoutManagerOperation::PreferredSizeOfLayer:
      return static_cast<bool>(preferredSizeBlock_);
  }
  return false;
}

void QNBlockLayerLayoutManager::layoutSublayersOfLayer(platform::Layer& layer) {
  // The owner is locked for each call, which keeps it alive until the callback returns; it is null
  // if it has gone or was never given.
  if (auto block = layoutBlock_) block(*this, owner(), layer);
}

void QNBlockLayerLayoutManager::invalidateLayoutOfLayer(platform::Layer& layer) {
  if (auto block = invalidateBlock_) block(*this, owner(), layer);
}

platform::Size QNBlockLayerLayoutManager::preferredSizeOfLayer(platform::Layer* layer) {
  // Comes first because both the callback and the fallback need a real layer.
  if (!layer) return {};
  if (auto block = preferredSizeBlock_) return block(*this, owner(), *layer);
  return layer->bounds().size;
}
