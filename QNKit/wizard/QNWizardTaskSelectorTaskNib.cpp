/*
 * Builds the views of a task selector in code and wires them to the task that owns the nib. The
 * registry calls the builder with a load context; the owner receives the views and the array
 * controller as outlets and serves as the table's data source and delegate. Items flow from the
 * task's list through the controller's content binding into the collection view, which shows them
 * with the tile prototype.
 */
#include "QNKit/wizard/QNWizardTaskSelectorTaskNib.h"

#include <memory>
#include <optional>
#include <vector>

#include "QNKit/sourcelist/QNSourceTableView.h"
#include "QNKit/wizard/QNWizardTaskSelectorCollectionViewItem.h"
#include "QNKit/wizard/QNWizardTaskSelectorItemView.h"
#include "QNKit/wizard/QNWizardTaskSelectorTask.h"
#include "platform/storage/NibRegistry.h"
#include "platform/ui/ArrayController.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TableColumn.h"

namespace QNWizardTaskSelectorTaskNib {
namespace {

using platform::Rect;

// The wizard's panels are 178 (side) and 488 (content) points wide, 370 high.
constexpr Rect kSelectorCategoryFrame{{0, 0}, {178, 370}};
// Matches contentContainerSize for the default window Layout: 488 by 370, so a change to that
// layout calls for a change here.
constexpr Rect kSelectorItemFrame{{0, 0}, {488, 370}};
constexpr Rect kSelectorTileFrame{{0, 0}, {168, 168}};

std::optional<std::vector<std::shared_ptr<platform::Object>>> buildSelectorNib(
    const platform::NibRegistry::LoadContext& context) {
  // An owner of another class, or none, ends the load before any view is made.
  auto owner = std::dynamic_pointer_cast<QNWizardTaskSelectorTask>(context.owner);
  if (!owner) return std::nullopt;

  auto categoryScroll = std::make_shared<platform::ScrollView>(kSelectorCategoryFrame);
  auto table = std::make_shared<QNSourceTableView>(kSelectorCategoryFrame);
  auto column = std::make_shared<platform::TableColumn>("category");
  column->setWidth(kSelectorCategoryFrame.size.width);
  table->addTableColumn(column);
  categoryScroll->setDocumentView(table);

  auto itemScroll = std::make_shared<platform::ScrollView>(kSelectorItemFrame);
  auto collection = std::make_shared<platform::PrototypeCollectionView>(kSelectorItemFrame);
  itemScroll->setDocumentView(collection);
  auto prototype = std::make_shared<QNWizardTaskSelectorCollectionViewItem>();
  auto prototypeView = std::make_shared<QNWizardTaskSelectorItemView>(kSelectorTileFrame);
  prototype->setView(prototypeView);
  auto controller = platform::ArrayController::make();

  owner->setCategoryScrollView(categoryScroll);
  owner->setCategoryTableView(table);
  owner->setItemScrollView(itemScroll);
  owner->setItemCollectionView(collection);
  owner->setItemCollectionViewItem(prototype);
  owner->setItemCollectionViewItemView(prototypeView);
  table->setDataSource(owner);
  table->setDelegate(owner);
  // The binding's closure holds the task weakly, so a controller kept by the task does not keep
  // the task alive in turn. Once the task is gone the content is empty.
  std::weak_ptr<QNWizardTaskSelectorTask> weakOwner = owner;
  controller->bindContentArray(owner, "items", [weakOwner] {
    platform::ArrayController::Content content;
    if (auto task = weakOwner.lock()) {
      for (const auto& item : task->items()) content.push_back(item);
    }
    return content;
  });
  owner->setItemsController(controller);
  // The prototype is in place before the binding can bring in content to be shown with it.
  collection->setItemPrototype(prototype);
  collection->bindToArrayController(controller);
  // The table and the collection view are not listed, since they are reached as the document views
  // of their scroll views.
  return std::vector<std::shared_ptr<platform::Object>>{categoryScroll, itemScroll, prototype,
                                                        controller};
}

}  // namespace

void registerDefaultNib(const platform::Bundle& bundle) {
  if (!platform::NibRegistry::hasNib(bundle, "QNWizardTaskSelectorTask")) {
    platform::NibRegistry::registerNib(bundle, "QNWizardTaskSelectorTask", buildSelectorNib);
  }
}

}  // namespace QNWizardTaskSelectorTaskNib
