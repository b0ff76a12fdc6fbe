// The record that describes an accessory of a collection table section to
// the layout: the supplementary kind its view is asked under, its placement
// (a column left or right of the items, an item accessory row below one item,
// or a background behind each segment), its pinning, its size formulas and
// content insets, and what the layout caches and animates for it.
// Main thread only, like the layout.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "QNKit/QNKitExport.h"
#include "QNKit/lists/QNCollectionTableViewLayoutAttributes.h"
#include "platform/collection/IndexPath.h"
#include "platform/core/Value.h"
#include "platform/graphics/Image.h"

class QNCollectionTableViewLayout;

class QN_KIT_EXPORT QNCollectionTableViewAccessory {
 public:
  // (layout, accessory, section, visible size, maximum available width) → width.
  using WidthFormula =
      std::function<double(QNCollectionTableViewLayout&, QNCollectionTableViewAccessory&,
                           std::int64_t section, platform::Size visibleSize, double maximumWidth)>;
  // (layout, accessory, section, accessory width, items size, visible size) → height.
  using HeightFormula = std::function<double(
      QNCollectionTableViewLayout&, QNCollectionTableViewAccessory&, std::int64_t section,
      double accessoryWidth, platform::Size itemsSize, platform::Size visibleSize)>;

  static std::shared_ptr<QNCollectionTableViewAccessory> accessoryOfType(
      unsigned type, std::string elementKind, unsigned pinning, WidthFormula widthFormula,
      HeightFormula heightFormula, platform::EdgeInsets contentInsets);
  // A detail row under one item (type 2, no pinning, no width formula). Its
  // height: the size measured before when autosizing, else the formula's,
  // else (autosizing) the preferred size of the data source's view for it,
  // measured once in template mode; else 0.
  static std::shared_ptr<QNCollectionTableViewAccessory> itemAccessoryOfElementKind(
      std::string elementKind, HeightFormula heightFormula, bool autosize);

  // The formulas' answers; 0 without a formula.
  double widthForLayout(QNCollectionTableViewLayout& layout, std::int64_t section,
                        platform::Size visibleSize, double maximumAvailableWidth);
  double heightForLayout(QNCollectionTableViewLayout& layout, std::int64_t section,
                         double accessoryWidth, platform::Size itemsSize,
                         platform::Size visibleSize);
  // Type, pinning and content insets into the collection table's attributes.
  void applyToLayoutAttributes(platform::CollectionViewLayoutAttributes& attributes) const;

  // Empty: the accessory has no view of its own (it only takes room).
  const std::string& elementKind() const { return elementKind_; }
  void setElementKind(std::string kind) { elementKind_ = std::move(kind); }
  unsigned type() const { return type_; }
  void setType(unsigned type) { type_ = type; }
  unsigned pinning() const { return pinning_; }
  void setPinning(unsigned pinning) { pinning_ = pinning; }
  const WidthFormula& widthFormula() const { return widthFormula_; }
  void setWidthFormula(WidthFormula formula) { widthFormula_ = std::move(formula); }
  const HeightFormula& heightFormula() const { return heightFormula_; }
  void setHeightFormula(HeightFormula formula) { heightFormula_ = std::move(formula); }
  const platform::EdgeInsets& contentInsets() const { return contentInsets_; }
  void setContentInsets(const platform::EdgeInsets& insets) { contentInsets_ = insets; }
  double precomputedWidth() const { return precomputedWidth_; }
  void setPrecomputedWidth(double width) { precomputedWidth_ = width; }
  double precomputedHeight() const { return precomputedHeight_; }
  void setPrecomputedHeight(double height) { precomputedHeight_ = height; }
  const platform::IndexPath& targetIndexPath() const { return targetIndexPath_; }
  void setTargetIndexPath(const platform::IndexPath& path) {
    targetIndexPath_ = path;
    hasTargetIndexPath_ = true;
  }
  // Whether a target was set (an item accessory without one counts as none).
  bool hasTargetIndexPath() const { return hasTargetIndexPath_; }

  // Opening and closing state, driven by the layout.
  bool isAnimating() const { return isAnimating_; }
  void setIsAnimating(bool animating) { isAnimating_ = animating; }
  double animationStart() const { return animationStart_; }
  void setAnimationStart(double time) { animationStart_ = time; }
  double animationEnd() const { return animationEnd_; }
  void setAnimationEnd(double time) { animationEnd_ = time; }
  double animationProgressStart() const { return animationProgressStart_; }
  void setAnimationProgressStart(double progress) { animationProgressStart_ = progress; }
  double animationProgress() const { return animationProgress_; }
  void setAnimationProgress(double progress) { animationProgress_ = progress; }
  bool animationDirectionIn() const { return animationDirectionIn_; }
  void setAnimationDirectionIn(bool in) { animationDirectionIn_ = in; }
  bool itemAccessoryAutosize() const { return itemAccessoryAutosize_; }
  void setItemAccessoryAutosize(bool autosize) { itemAccessoryAutosize_ = autosize; }
  platform::Size itemAccessoryPreferredSize() const { return itemAccessoryPreferredSize_; }
  void setItemAccessoryPreferredSize(platform::Size size) { itemAccessoryPreferredSize_ = size; }

 private:
  std::string elementKind_;
  unsigned type_ = 0;
  unsigned pinning_ = 0;
  WidthFormula widthFormula_;
  HeightFormula heightFormula_;
  platform::EdgeInsets contentInsets_;
  double precomputedWidth_ = 0;
  double precomputedHeight_ = 0;
  platform::IndexPath targetIndexPath_;
  bool hasTargetIndexPath_ = false;
  bool isAnimating_ = false;
  double animationStart_ = 0;
  double animationEnd_ = 0;
  double animationProgressStart_ = 0;
  double animationProgress_ = 0;
  bool animationDirectionIn_ = false;
  bool itemAccessoryAutosize_ = false;
  platform::Size itemAccessoryPreferredSize_;
};
