#include "QNKit/lists/QNCollectionTableViewAccessory.h"

#include <utility>

std::shared_ptr<QNCollectionTableViewAccessory> QNCollectionTableViewAccessory::accessoryOfType(
    unsigned type, std::string elementKind, unsigned pinning, WidthFormula widthFormula,
    HeightFormula heightFormula, platform::EdgeInsets contentInsets) {
  auto accessory = std::make_shared<QNCollectionTableViewAccessory>();
  accessory->type_ = type;
  accessory->elementKind_ = std::move(elementKind);
  accessory->pinning_ = pinning;
  accessory->widthFormula_ = std::move(widthFormula);
  accessory->heightFormula_ = std::move(heightFormula);
  accessory->contentInsets_ = contentInsets;
  return accessory;
}

double QNCollectionTableViewAccessory::widthForLayout(QNCollectionTableViewLayout& layout,
                                                      std::int64_t section,
                                                      platform::Size visibleSize,
                                                      double maximumAvailableWidth) {
  if (!widthFormula_) return 0;
  return widthFormula_(layout, *this, section, visibleSize, maximumAvailableWidth);
}

double QNCollectionTableViewAccessory::heightForLayout(QNCollectionTableViewLayout& layout,
                                                       std::int64_t section, double accessoryWidth,
                                                       platform::Size itemsSize,
                                                       platform::Size visibleSize) {
  if (!heightFormula_) return 0;
  return heightFormula_(layout, *this, section, accessoryWidth, itemsSize, visibleSize);
}

void QNCollectionTableViewAccessory::applyToLayoutAttributes(
    platform::CollectionViewLayoutAttributes& attributes) const {
  auto* table = dynamic_cast<QNCollectionTableViewLayoutAttributes*>(&attributes);
  if (!table) return;
  table->setAccessoryType(type_);
  table->setAccessoryPinning(pinning_);
  table->setAccessoryContentInsets(contentInsets_);
}
