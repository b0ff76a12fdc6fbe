// A guide step that offers items (usually task definitions) as a grid of
// tiles in a selector view controller of its own
// (QNGuideTaskSelectorViewController.h). The items come from the step's
// item source; its item-source event handler hears when the items are
// first and then again asked for, when the user picks another filter tag,
// when Proceed is pressed and when the step goes away. Proceed is available
// only while a tile is selected, and pressing it goes to the item-source
// event handler in place of the guide's own move to the next step, so the
// caller decides what follows (typically reading selectedItems and pushing
// a step of its own). Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QNKit/Kernel/QNAtomicProperty.h"
#include "QNKit/QNKitExport.h"
#include "QNKit/controls/QNTagBarView.h"
#include "QNKit/guide/QNGuideTaskSelectorItem.h"
#include "QNKit/guide/QNGuideTaskSelectorViewController.h"
#include "QNKit/guide/QNGuideTaskStep.h"
#include "platform/core/Value.h"

class QNGuideTaskSelectorStep;

// Item-source event codes.
using QNGuideTaskSelectorItemSourceEvent = std::uint64_t;
inline constexpr QNGuideTaskSelectorItemSourceEvent QNGuideTaskSelectorItemSourceEventStart = 0;
inline constexpr QNGuideTaskSelectorItemSourceEvent
    QNGuideTaskSelectorItemSourceEventWillLoadItems = 1;
inline constexpr QNGuideTaskSelectorItemSourceEvent
    QNGuideTaskSelectorItemSourceEventFilterChanged = 2;
inline constexpr QNGuideTaskSelectorItemSourceEvent QNGuideTaskSelectorItemSourceEventDealloc = 3;
inline constexpr QNGuideTaskSelectorItemSourceEvent QNGuideTaskSelectorItemSourceEventProceed = 4;

// (step) → the items; none for no list.
using QNGuideTaskSelectorItemSource =
    std::function<std::optional<QNGuideTaskSelectorItem::Items>(QNGuideTaskSelectorStep& step)>;
// (step, event code). For the dealloc event the step is being destroyed:
// only its fields may be read.
using QNGuideTaskSelectorItemSourceEventHandler =
    std::function<void(QNGuideTaskSelectorStep& step, QNGuideTaskSelectorItemSourceEvent event)>;

class QN_KIT_EXPORT QNGuideTaskSelectorStep
    : public QNGuideTaskStep,
      public QNGuideTaskSelectorStepViewControllerDataSource {
 public:
  static std::shared_ptr<QNGuideTaskSelectorStep> selectorStepWithSelectorTitle(
      std::optional<std::string> title, std::optional<std::string> description,
      QNGuideTaskSelectorItemSourceEventHandler eventHandler,
      QNGuideTaskSelectorItemSource itemSource, bool useSections, bool hasSearchField,
      std::vector<std::shared_ptr<QNTagBarItem>> filterItems);
  // A step of type 0: it brings its own view controller.
  QNGuideTaskSelectorStep();
  // Sends the dealloc event to the item-source event handler, when set.
  ~QNGuideTaskSelectorStep() override;

  QNGuideTaskSelectorItemSource itemSource() const { return itemSource_.get(); }
  void setItemSource(QNGuideTaskSelectorItemSource source) { itemSource_.set(std::move(source)); }
  QNGuideTaskSelectorItemSourceEventHandler itemSourceEventHandler() const {
    return itemSourceEventHandler_.get();
  }
  void setItemSourceEventHandler(QNGuideTaskSelectorItemSourceEventHandler handler) {
    itemSourceEventHandler_.set(std::move(handler));
  }
  // Free for the item source's use.
  platform::Value itemSourceUserInfo() const { return itemSourceUserInfo_.get(); }
  void setItemSourceUserInfo(platform::Value info) { itemSourceUserInfo_.set(std::move(info)); }
  bool useSections() const { return useSections_; }
  void setUseSections(bool use) { useSections_ = use; }
  bool hasSearchField() const { return hasSearchField_; }
  void setHasSearchField(bool has) { hasSearchField_ = has; }
  std::optional<std::string> selectorTitle() const { return selectorTitle_.get(); }
  void setSelectorTitle(std::optional<std::string> title) { selectorTitle_.set(std::move(title)); }
  std::optional<std::string> selectorDescription() const { return selectorDescription_.get(); }
  void setSelectorDescription(std::optional<std::string> description) {
    selectorDescription_.set(std::move(description));
  }
  std::vector<std::shared_ptr<QNTagBarItem>> filterItems() const { return filterItems_.get(); }
  void setFilterItems(std::vector<std::shared_ptr<QNTagBarItem>> items) {
    filterItems_.set(std::move(items));
  }

  // The selector view controller, made with the step's fields on first use
  // (which loads the items at once).
  std::shared_ptr<platform::ViewController> viewController() override;
  std::shared_ptr<QNGuideTaskSelectorViewController> selectorViewController();
  // Asks for the items again.
  void reloadItems();
  QNGuideTaskSelectorItem::Items selectedItems();

  // Proceed goes to the item-source event handler when there is one.
  bool handleEvent(QNGuideEvent& event) override;
  // Proceed follows the selection before the step is shown.
  void stepWillBecomeActive() override;

  // --- The selector's data source ---
  std::optional<QNGuideTaskSelectorItem::Items> itemsForSelectorViewController(
      QNGuideTaskSelectorViewController& controller) override;
  bool respondsToSelectorDataSourceOperation(
      QNGuideTaskSelectorStepViewControllerDataSource::Operation operation) const override {
    return true;
  }
  void selectorViewControllerTagBarSelectionChangedTo(
      QNGuideTaskSelectorViewController& controller,
      const std::shared_ptr<QNTagBarItem>& item) override;
  void selectionChangedForSelectorViewController(
      QNGuideTaskSelectorViewController& controller) override;

  std::string className() const override { return "QNGuideTaskSelectorStep"; }

 private:
  void sendItemSourceEvent(QNGuideTaskSelectorItemSourceEvent event);

  QNAtomicProperty<QNGuideTaskSelectorItemSource> itemSource_;
  QNAtomicProperty<QNGuideTaskSelectorItemSourceEventHandler> itemSourceEventHandler_;
  bool startEventSent_ = false;  // guarded by the step's monitor
  QNAtomicProperty<platform::Value> itemSourceUserInfo_;
  bool useSections_ = false;
  bool hasSearchField_ = false;
  QNAtomicProperty<std::optional<std::string>> selectorTitle_;
  QNAtomicProperty<std::optional<std::string>> selectorDescription_;
  QNAtomicProperty<std::vector<std::shared_ptr<QNTagBarItem>>> filterItems_;
};
