/*
 * Builds accessory records and answers the layout's size questions by calling the formulas stored
 * in them. For an item accessory the caller's height formula is wrapped in another that first
 * looks at the size cached in the record and, when nothing else answers, asks the data source for
 * a template view and measures that. The measured size is written back to the record, so with
 * autosizing on the next height request returns it, if nonzero, without asking the data source
 * again.
 */
#include "QNKit/lists/QNCollectionTableViewAccessory.h"

#include <utility>

#include "QNKit/lists/QNCollectionTableView.h"
#include "QNKit/lists/QNCollectionTableViewAccessoryContainerView.h"
#include "QNKit/lists/QNCollectionTableViewLayout.h"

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

namespace {

// The data source's view for the accessory, measured as an item accessory
// on a template.
double measureItemAccessory(QNCollectionTableViewLayout& layout,
                            QNCollectionTableViewAccessory& accessory) {
  QNCollectionTableView* view = layout.collectionViewTableView();
  auto source = view ? view->dataSource() : nullptr;
  // Nothing is cached on this way out, so a later request tries again once a data source is there.
  if (!source) return 0;
  // Must be on before the data source is asked and off again afterwards, so a return added in
  // between has to reset it too.
  view->setMakeTemplateItems(true);
  auto shown = source->viewForSupplementaryElementOfKind(*view, accessory.elementKind(),
                                                         accessory.targetIndexPath());
  double height = 0;
  if (auto* container = dynamic_cast<QNCollectionTableViewAccessoryContainerView*>(shown.get())) {
    // Comes before measuring because, with autoconfigure on, it sets the top inset to the arrow
    // height: content 30 high then measures 40 with the default arrow of 10.
    container->setIsItemAccessory(true);
    accessory.setItemAccessoryPreferredSize(container->preferredAccessorySize());
    height = accessory.itemAccessoryPreferredSize().height;
  }
  view->setMakeTemplateItems(false);
  // A view that is no accessory container is still reset here, though it contributes a height of
  // 0.
  if (auto* element = dynamic_cast<platform::CollectionViewElement*>(shown.get())) {
    element->prepareForReuse();
  }
  return height;
}

}  // namespace

std::shared_ptr<QNCollectionTableViewAccessory>
QNCollectionTableViewAccessory::itemAccessoryOfElementKind(std::string elementKind,
                                                           HeightFormula heightFormula,
                                                           bool autosize) {
  auto accessory =
      accessoryOfType(kQNCollectionTableViewAccessoryTypeItem, std::move(elementKind),
                      kQNCollectionTableViewAccessoryPinningNone, nullptr, nullptr, {});
  accessory->itemAccessoryAutosize_ = autosize;
  // The record arrives as the self argument instead of being captured, since a captured shared
  // pointer would make the record own itself and never be freed.
  accessory->heightFormula_ = [given = std::move(heightFormula)](
                                  QNCollectionTableViewLayout& layout,
                                  QNCollectionTableViewAccessory& self, std::int64_t section,
                                  double width, platform::Size itemsSize,
                                  platform::Size visibleSize) -> double {
    // A height of 0 stands for not measured yet. With 40 cached and a given formula answering 25,
    // the result is 40 when autosizing and 25 when not.
    const double measured = self.itemAccessoryPreferredSize().height;
    if (measured != 0 && self.itemAccessoryAutosize()) return measured;
    if (given) return given(layout, self, section, width, itemsSize, visibleSize);
    if (self.itemAccessoryAutosize()) return measureItemAccessory(layout, self);
    return 0;
  };
  return accessory;
}

double QNCollectionTableViewAccessory::widthForLayout(QNCollectionTableViewLayout& layout,
                                                      std::int64_t section,
                                                      platform::Size visibleSize,
                                                      double maximumAvailableWidth) {
  // Calling an empty std::function throws, so a record without a formula, such as an item
  // accessory's width, is answered here.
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
