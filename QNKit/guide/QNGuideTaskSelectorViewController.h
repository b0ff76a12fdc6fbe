// The view of a guide task selector step (QNGuideTaskSelectorStep.h): a
// collection table in the grid design with 160 by 160 tiles, optionally
// grouped into sections by category name, and above it an optional title,
// description, search field and row of filter tags.
//
// Loading the data asks the data source (the step, held weakly) for the
// items, keeps those whose title or category name contains every word
// typed in the search field (ignoring letter case), and sorts the items by
// title and the sections by name, both ignoring letter case. The filter
// tags only record the user's pick and tell the data source: the selector
// itself does not filter by tag. Every change of the collection view's
// selection is told to the data source. Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QNKit/Kernel/QNAtomicProperty.h"
#include "QNKit/QNKitExport.h"
#include "QNKit/controls/QNContainerView.h"
#include "QNKit/controls/QNTagBarView.h"
#include "QNKit/guide/QNGuideTaskSelectorItem.h"
#include "QNKit/guide/QNGuideTaskSelectorRowItem.h"
#include "QNKit/lists/QNCollectionTableViewController.h"
#include "QNKit/lists/QNCollectionTableViewRowItem.h"
#include "platform/core/Class.h"
#include "platform/ui/SearchField.h"
#include "platform/ui/TextField.h"

class QNGuideTaskSelectorViewController;

// What the selector asks of its step. The last two operations are optional:
// the data source says which it answers.
class QN_KIT_EXPORT QNGuideTaskSelectorStepViewControllerDataSource {
 public:
  enum class Operation { kTagBarSelectionChanged, kSelectionChanged };

  virtual ~QNGuideTaskSelectorStepViewControllerDataSource() = default;
  // None for no list.
  virtual std::optional<QNGuideTaskSelectorItem::Items> itemsForSelectorViewController(
      QNGuideTaskSelectorViewController& controller) = 0;
  virtual bool respondsToSelectorDataSourceOperation(Operation /*operation*/) const {
    return false;
  }
  virtual void selectorViewControllerTagBarSelectionChangedTo(
      QNGuideTaskSelectorViewController& /*controller*/,
      const std::shared_ptr<QNTagBarItem>& /*item*/) {}
  virtual void selectionChangedForSelectorViewController(
      QNGuideTaskSelectorViewController& /*controller*/) {}
};

class QN_KIT_EXPORT QNGuideTaskSelectorViewController : public QNCollectionTableViewController {
 public:
  using Categories = std::vector<std::shared_ptr<QNGuideTaskSelectorCategory>>;
  using TagItems = std::vector<std::shared_ptr<QNTagBarItem>>;

  // Answers the actions "filterTagBarItemChanged", "searchFieldChanged" and
  // "searchFieldCancelPressed".
  static const std::shared_ptr<platform::Class>& runtimeClass();
  QNGuideTaskSelectorViewController();
  ~QNGuideTaskSelectorViewController() override;

  bool useSections() const { return useSections_; }
  void setUseSections(bool use) { useSections_ = use; }
  bool hasSearchField() const { return hasSearchField_; }
  void setHasSearchField(bool has) { hasSearchField_ = has; }
  const TagItems& filterItems() const { return filterItems_; }
  // The first tag becomes the active one while none is.
  void setFilterItems(TagItems items);
  const std::shared_ptr<QNTagBarItem>& activeFilterItem() const { return activeFilterItem_; }
  // Also makes it the tag bar's current item.
  void setActiveFilterItem(std::shared_ptr<QNTagBarItem> item);
  std::optional<std::string> selectorTitle() const { return selectorTitle_.get(); }
  void setSelectorTitle(std::optional<std::string> title) { selectorTitle_.set(std::move(title)); }
  std::optional<std::string> selectorDescription() const { return selectorDescription_.get(); }
  void setSelectorDescription(std::optional<std::string> description) {
    selectorDescription_.set(std::move(description));
  }

  std::shared_ptr<QNGuideTaskSelectorStepViewControllerDataSource> dataSource() const {
    return dataSource_.lock();
  }
  // Stored weakly; the data is loaded at once.
  void setDataSource(
      const std::shared_ptr<QNGuideTaskSelectorStepViewControllerDataSource>& source);

  // The sections shown, in order.
  const Categories& categories() const { return categories_; }
  const std::map<std::string, std::shared_ptr<QNGuideTaskSelectorCategory>>& categoriesByName()
      const {
    return categoriesByName_;
  }
  // Made by loadView when there is a text, a search field, or filter tags
  // and a search field.
  const std::shared_ptr<platform::TextField>& selectorTitleLabel() const {
    return selectorTitleLabel_;
  }
  const std::shared_ptr<platform::TextField>& selectorDescriptionLabel() const {
    return selectorDescriptionLabel_;
  }
  const std::shared_ptr<platform::SearchField>& searchField() const { return searchField_; }
  const std::shared_ptr<QNTagBarView>& filterTagBar() const { return filterTagBar_; }

  // Asks the data source again, filters, groups and sorts, and reloads the
  // collection view.
  void reloadData();
  // The items at the selected index paths, in the order of the paths.
  QNGuideTaskSelectorItem::Items selectedItems();

  // --- Model of the collection table ---
  std::int64_t numberOfSections() override;
  std::int64_t numberOfItemsInSection(std::int64_t section) override;
  std::shared_ptr<platform::Object> itemAtIndexPath(const platform::IndexPath& path) override;
  std::shared_ptr<platform::CollectionViewItem> itemForRepresentedObjectAtIndexPath(
      platform::CollectionView& view, const platform::IndexPath& path) override;
  // Section headers show the category's name on a light grey band.
  std::shared_ptr<platform::View> viewForSupplementaryElementOfKind(
      platform::CollectionView& view, const std::string& kind,
      const platform::IndexPath& path) override;

  // --- Actions ---
  void filterTagBarItemChanged(const std::shared_ptr<platform::Object>& sender);
  void searchFieldChanged(const std::shared_ptr<platform::Object>& sender);
  // Empties the search field, takes the keyboard focus from it and shows
  // every item again.
  void searchFieldCancelPressed(const std::shared_ptr<platform::Object>& sender);

  std::string className() const override { return "QNGuideTaskSelectorViewController"; }

 protected:
  // Wraps the base's scroll view with the texts, search field and tags
  // when there are any.
  void loadView() override;
  void registerClasses() override;
  // The grid of tiles, and the selection observed.
  void configureCollectionView() override;

 private:
  std::shared_ptr<QNGuideTaskSelectorItem> itemAt(const platform::IndexPath& path) const;
  // The words of the search field (none for no search).
  std::vector<std::string> searchTerms() const;
  void selectionDidChange();
  // The bordered group of the search field, the tags and the scroll view.
  std::shared_ptr<platform::View> buildSearchGroup(platform::View& root,
                                                   const std::shared_ptr<platform::View>& scroll);

  bool useSections_ = false;
  bool hasSearchField_ = false;
  TagItems filterItems_;
  std::shared_ptr<QNTagBarItem> activeFilterItem_;
  QNAtomicProperty<std::optional<std::string>> selectorTitle_;
  QNAtomicProperty<std::optional<std::string>> selectorDescription_;
  std::weak_ptr<QNGuideTaskSelectorStepViewControllerDataSource> dataSource_;
  Categories categories_;
  std::map<std::string, std::shared_ptr<QNGuideTaskSelectorCategory>> categoriesByName_;
  std::shared_ptr<platform::TextField> selectorTitleLabel_;
  std::shared_ptr<platform::TextField> selectorDescriptionLabel_;
  std::shared_ptr<platform::SearchField> searchField_;
  std::shared_ptr<QNTagBarView> filterTagBar_;
  std::weak_ptr<platform::View> observedCollectionView_;
};
