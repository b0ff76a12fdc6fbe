/*
 * Fills a collection table with tiles for the items a data source supplies, narrowed by the words
 * in a search field. Data takes one path: reloadData asks the source, filters, groups and sorts
 * into categories_, then has the collection view reload, and the count, tile and header methods
 * answer from categories_. The search actions lead back into reloadData, while tag and selection
 * changes are only passed on to the data source. Texts, search field and tags are read when the
 * view is built, so they are to be set before that. The controller must be owned by a shared_ptr,
 * because building the view and loading items call shared_from_this.
 */
#include "QNKit/guide/QNGuideTaskSelectorViewController.h"

#include <algorithm>
#include <utility>

#include "QNKit/Kernel/QNObjectBlockObserver.h"
#include "QNKit/NSCategories/QNTextFieldTools.h"
#include "QNKit/NSCategories/QNViewLayoutTools.h"
#include "QNKit/guide/QNGuideTaskSelectorRowItem.h"
#include "QNKit/lists/QNCollectionTableViewHeaderView.h"
#include "QNKit/lists/QNCollectionTableViewLayoutGridDesign.h"
#include "platform/collection/CollectionView.h"
#include "platform/collection/CollectionViewLayoutAttributes.h"
#include "platform/core/CharacterSet.h"
#include "platform/core/ClassBuilder.h"
#include "platform/core/StringCase.h"
#include "platform/core/StringSearch.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Font.h"
#include "platform/ui/LayoutAnchor.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/Window.h"

namespace {

using platform::LayoutConstraint;
using Views = std::map<std::string, std::shared_ptr<platform::View>>;

// The observer is added and removed under this one key, so that the destructor's removal matches
// what configureCollectionView added.
constexpr const char* kSelectionIndexPathsKey = "selectionIndexPaths";
constexpr double kSelectorTileSide = 160;
constexpr double kSelectorSectionInset = 10;
constexpr double kSelectorSearchFieldWidth = 160;

// The platform's label colour (black at 85%).
std::shared_ptr<const platform::Color> selectorLabelColor() {
  return platform::Color::calibratedWhite(0, 0.85);
}

// Turns each format into constraints and activates them. A "|" in a format stands for the
// superview, so a view must be added to its parent before it is passed here, and every name in a
// format must be a key of views or, for a number, of metrics.
void activateFormats(std::initializer_list<const char*> formats, const Views& views,
                     const std::map<std::string, double>& metrics = {}) {
  for (const char* format : formats) {
    LayoutConstraint::activateConstraints(
        LayoutConstraint::constraintsWithVisualFormat(format, metrics, views));
  }
}

// Whether every term is in the title or the category name (each term may
// match either), ignoring letter case.
bool itemMatchesTerms(QNGuideTaskSelectorItem& item, std::vector<platform::StringMatcher>& terms) {
  // A missing title or category counts as empty text, so the item can still match through the
  // other one.
  const std::string title = item.title().value_or("");
  const std::string category = item.categoryName().value_or("");
  // The terms may be spread over both texts: with title "Build App" and category "Mobile", the
  // terms "app" and "mobile" match together, while "app" and "web" do not.
  return std::all_of(terms.begin(), terms.end(), [&](platform::StringMatcher& term) {
    return term.isFoundIn(title) || term.isFoundIn(category);
  });
}

}  // namespace

const std::shared_ptr<platform::Class>& QNGuideTaskSelectorViewController::runtimeClass() {
  using Self = QNGuideTaskSelectorViewController;
  // Adapts a member function to the argument list of a runtime call. A call without arguments
  // passes a null sender, and the empty Value stands for the void result.
  auto action = [](void (Self::*handler)(const std::shared_ptr<platform::Object>&)) {
    return [handler](Self& self, const std::vector<platform::Value>& arguments) {
      (self.*handler)(arguments.empty() ? nullptr : arguments[0].asObject());
      return platform::Value();
    };
  };
  // Built once, on the first call. The names registered here must stay equal to the strings given
  // to setAction in buildSearchGroup, since the controls find the handlers by name.
  static const std::shared_ptr<platform::Class> cls =
      platform::ClassBuilder<Self>("QNGuideTaskSelectorViewController", platform::Class::root())
          .method("filterTagBarItemChanged", "v@:@", action(&Self::filterTagBarItemChanged))
          .method("searchFieldChanged", "v@:@", action(&Self::searchFieldChanged))
          .method("searchFieldCancelPressed", "v@:@", action(&Self::searchFieldCancelPressed))
          .commit();
  return cls;
}

// Registers the class before any control can send an action to the new object.
QNGuideTaskSelectorViewController::QNGuideTaskSelectorViewController() { runtimeClass(); }

// The observer was added with this as its owner, so it is removed before that pointer goes stale.
// The collection view is held weakly: if it is already gone, or was never configured, there is
// nothing to remove.
QNGuideTaskSelectorViewController::~QNGuideTaskSelectorViewController() {
  if (auto observed = observedCollectionView_.lock()) {
    QNObjectBlockObserver::removeObjectBlockObserversWithOwner(*observed, this,
                                                               kSelectionIndexPathsKey);
  }
}

// --- Fields -------------------------------------------------------------------------------

void QNGuideTaskSelectorViewController::setFilterItems(TagItems items) {
  filterItems_ = std::move(items);
  // An active tag that is already set is kept, even when the new list does not contain it. An
  // empty list leaves the active tag as it is.
  if (!filterItems_.empty() && !activeFilterItem_) setActiveFilterItem(filterItems_.front());
}

void QNGuideTaskSelectorViewController::setActiveFilterItem(std::shared_ptr<QNTagBarItem> item) {
  activeFilterItem_ = std::move(item);
  // Before loadView there is no tag bar; the tag is then only stored, and buildSearchGroup hands
  // it to the bar later. The data source is not told here, only in filterTagBarItemChanged.
  if (filterTagBar_) filterTagBar_->setCurrentItem(activeFilterItem_);
}

void QNGuideTaskSelectorViewController::setDataSource(
    const std::shared_ptr<QNGuideTaskSelectorStepViewControllerDataSource>& source) {
  dataSource_ = source;
  reloadData();
}

// --- Model ---------------------------------------------------------------------------------

std::vector<std::string> QNGuideTaskSelectorViewController::searchTerms() const {
  // Without a search field the text is empty, which gives no terms and therefore no filtering.
  const std::string text = searchField_ ? searchField_->stringValue() : std::string();
  std::vector<std::string> terms;
  if (text.empty()) return terms;
  const auto blanks = platform::CharacterSet::whitespaceAndNewlines();
  // Splits at spaces only; other blanks are just trimmed from the ends of a part. "red  Red red"
  // gives the parts "red", "", "Red" and "red", and so the terms "red" and "Red": the empty part
  // and the exact repeat are dropped, but the comparison here respects letter case.
  for (const std::string& part : platform::StringSearch::componentsSeparatedByString(text, " ")) {
    std::string term = blanks.trimming(part);
    if (!term.empty() && std::find(terms.begin(), terms.end(), term) == terms.end()) {
      terms.push_back(std::move(term));
    }
  }
  return terms;
}

void QNGuideTaskSelectorViewController::reloadData() {
  // Each term is prepared once for all the items.
  std::vector<platform::StringMatcher> terms;
  for (const std::string& term : searchTerms()) {
    terms.emplace_back(term, platform::kSearchCaseInsensitive);
  }
  // Both containers are emptied before the source is asked, so a missing source or an answer of
  // none leaves zero sections.
  categories_.clear();
  categoriesByName_.clear();
  auto source = dataSource();
  auto items = source ? source->itemsForSelectorViewController(*this) : std::nullopt;
  if (items) {
    auto self = std::static_pointer_cast<QNGuideTaskSelectorViewController>(shared_from_this());
    std::shared_ptr<QNGuideTaskSelectorCategory> single;
    // Without sections, one unnamed category takes all the items. It is added even if nothing
    // matches, so there is then one section with zero items, and categoriesByName_ stays empty.
    if (!useSections_) {
      single = std::make_shared<QNGuideTaskSelectorCategory>();
      single->setName("");
      categories_.push_back(single);
    }
    for (const auto& item : *items) {
      if (!item) continue;
      // The owner is set before the search filter, so items that are filtered out have one too.
      item->setOwner(self);
      if (!terms.empty() && !itemMatchesTerms(*item, terms)) continue;
      if (single) {
        single->addItem(item);
        continue;
      }
      const auto name = item->categoryName();
      if (!name) continue;  // an item without a category has no section
      // The lookup inserts a null entry for a new name, which is filled in just below. Names are
      // compared exactly: "Net" and "net" become two sections.
      auto& category = categoriesByName_[*name];
      if (!category) {
        category = std::make_shared<QNGuideTaskSelectorCategory>();
        category->setName(*name);
        categories_.push_back(category);
      }
      category->addItem(item);
    }
    for (const auto& category : categories_) category->sortItemsByTitle();
    // Sections whose names differ only in letter case compare as equal; the stable sort keeps them
    // in the order in which their first matching items came. The map shares the same category
    // objects, so reordering the vector does not affect it.
    std::stable_sort(categories_.begin(), categories_.end(), [](const auto& a, const auto& b) {
      return platform::caseInsensitiveCompare(a->name(), b->name()) < 0;
    });
  }
  // Comes last, when categories_ is complete, because the view's questions about counts and tiles
  // are answered from it. It also runs without items, so that old tiles disappear.
  collectionView()->reloadData();
}

std::shared_ptr<QNGuideTaskSelectorItem> QNGuideTaskSelectorViewController::itemAt(
    const platform::IndexPath& path) const {
  // Negative values are refused before the casts, which would turn them into huge unsigned
  // numbers. The section is checked against categories_ here; the upper bound of the item index is
  // left to the category.
  if (path.section < 0 || path.item < 0) return nullptr;
  const auto section = static_cast<std::size_t>(path.section);
  if (section >= categories_.size()) return nullptr;
  return categories_[section]->itemAtIndex(static_cast<std::size_t>(path.item));
}

QNGuideTaskSelectorItem::Items QNGuideTaskSelectorViewController::selectedItems() {
  QNGuideTaskSelectorItem::Items selected;
  for (const platform::IndexPath& path : collectionView()->selectionIndexPaths()) {
    // A path that no longer leads to an item is skipped, so the result can be shorter than the
    // selection.
    if (auto item = itemAt(path)) selected.push_back(std::move(item));
  }
  return selected;
}

std::int64_t QNGuideTaskSelectorViewController::numberOfSections() {
  return static_cast<std::int64_t>(categories_.size());
}

std::int64_t QNGuideTaskSelectorViewController::numberOfItemsInSection(std::int64_t section) {
  // A section outside categories_ reports no items instead of indexing past the end.
  if (section < 0 || static_cast<std::size_t>(section) >= categories_.size()) return 0;
  return static_cast<std::int64_t>(categories_[static_cast<std::size_t>(section)]->itemCount());
}

std::shared_ptr<platform::Object> QNGuideTaskSelectorViewController::itemAtIndexPath(
    const platform::IndexPath& path) {
  return itemAt(path);
}

std::shared_ptr<platform::CollectionViewItem>
QNGuideTaskSelectorViewController::itemForRepresentedObjectAtIndexPath(
    platform::CollectionView& view, const platform::IndexPath& path) {
  auto tile = std::dynamic_pointer_cast<QNGuideTaskSelectorRowItem>(
      view.makeItemWithIdentifier(kQNGuideTaskSelectorRowItemIdentifier, path));
  auto item = itemAt(path);
  // Without an item the tile is returned as it was made, with neither image nor title set here.
  if (!tile || !item) return tile;
  // The result is not used; the call is made before the image view and the label are asked for,
  // and either may be null.
  tile->view();
  if (auto image = tile->imageView()) image->setImage(item->image());
  if (auto label = tile->textField()) label->setStringValue(item->title().value_or(""));
  return tile;
}

std::shared_ptr<platform::View>
QNGuideTaskSelectorViewController::viewForSupplementaryElementOfKind(
    platform::CollectionView& view, const std::string& kind, const platform::IndexPath& path) {
  if (kind != platform::kCollectionElementKindSectionHeader) {
    return QNCollectionTableViewController::viewForSupplementaryElementOfKind(view, kind, path);
  }
  auto header = std::dynamic_pointer_cast<QNCollectionTableViewHeaderView>(
      view.makeSupplementaryViewOfKind(kind, kQNCollectionTableViewHeaderViewIdentifier, path));
  if (!header) return header;
  header->setVisualEffectEnabled(false);
  header->setBackgroundColor(platform::Color::white(0.98, 1));
  header->setBorderColor(platform::Color::white(0.92, 1));
  header->setBorderWidth({1, 0, 1, 0});
  // A negative section is clamped to 0 before the cast. A section past the end gets an empty
  // title.
  const auto section = static_cast<std::size_t>(std::max<std::int64_t>(path.section, 0));
  header->titleTextField()->setStringValue(
      section < categories_.size() ? categories_[section]->name() : std::string());
  return header;
}

// --- Views ---------------------------------------------------------------------------------

void QNGuideTaskSelectorViewController::registerClasses() {
  QNCollectionTableViewController::registerClasses();
  // The identifier must be the one itemForRepresentedObjectAtIndexPath asks for, and the factory
  // must make a QNGuideTaskSelectorRowItem, or the cast there gives null.
  collectionView()->registerItemClass([] { return std::make_shared<QNGuideTaskSelectorRowItem>(); },
                                      kQNGuideTaskSelectorRowItemIdentifier);
}

void QNGuideTaskSelectorViewController::configureCollectionView() {
  QNCollectionTableViewController::configureCollectionView();
  auto design = std::make_shared<QNCollectionTableViewLayoutGridDesign>();
  design->setTileSize({kSelectorTileSide, kSelectorTileSide});
  auto layout = collectionTableViewLayout();
  const double inset = kSelectorSectionInset;
  layout->setSectionInset({inset, inset, inset, inset});
  layout->setDefaultDesign(design);
  // useSections_ is read here for the header height and again by each reloadData for the grouping.
  // Changing it after this point alters the grouping but not the height.
  if (!useSections_) layout->setSectionHeaderHeight(0);

  auto view = collectionView();
  observedCollectionView_ = view;
  // The block holds the controller weakly, so the observer does not keep it alive, and a change
  // that arrives after its end does nothing.
  std::weak_ptr<QNGuideTaskSelectorViewController> weak =
      std::static_pointer_cast<QNGuideTaskSelectorViewController>(shared_from_this());
  QNObjectBlockObserver::addObserverForKeyPath(
      *view, kSelectionIndexPathsKey, 0, this,
      [weak](const std::shared_ptr<platform::Object>&, const std::string&,
             const platform::KeyValueChange&, const void*) {
        if (auto self = weak.lock()) self->selectionDidChange();
      });
}

void QNGuideTaskSelectorViewController::selectionDidChange() {
  auto source = dataSource();
  using Operation = QNGuideTaskSelectorStepViewControllerDataSource::Operation;
  // The notification is optional, so the source is asked first whether it answers it.
  if (source && source->respondsToSelectorDataSourceOperation(Operation::kSelectionChanged)) {
    source->selectionChangedForSelectorViewController(*this);
  }
}

// The base builds its scroll view first; that view is then moved into a new root below the texts.
// With no text and no search field the base's view stays in place, even if filter tags are set.
void QNGuideTaskSelectorViewController::loadView() {
  QNCollectionTableViewController::loadView();
  const auto title = selectorTitle();
  const auto description = selectorDescription();
  if (!title && !description && !hasSearchField_) return;

  auto scroll = scrollView();
  auto root = QNViewLayoutTools::newForAutoLayout<platform::View>();
  // The anchor is the edge the next view hangs from: first the root's top, then the bottom of each
  // text added. With both texts the title sits 20 below the top and the description 10 below the
  // title; without a title the description sits 10 below the top.
  platform::LayoutYAxisAnchor anchor = root->topAnchor();
  const double regularSize =
      platform::Font::systemFontSizeForControlSize(platform::ControlSize::Regular);
  if (title) {
    selectorTitleLabel_ = QNTextFieldTools::labelWithText(*title, platform::ControlSize::Regular,
                                                          selectorLabelColor(), true, true);
    selectorTitleLabel_->setFont(platform::Font::boldSystemFontOfSize(regularSize));
    root->addSubview(selectorTitleLabel_);
    selectorTitleLabel_->topAnchor().constraintEqualToAnchor(anchor, 20)->setActive(true);
    activateFormats({"H:|-[selectorTitleLabel]-|"}, {{"selectorTitleLabel", selectorTitleLabel_}});
    anchor = selectorTitleLabel_->bottomAnchor();
  }
  if (description) {
    selectorDescriptionLabel_ =
        QNTextFieldTools::labelWithText(*description, platform::ControlSize::Regular,
                                        platform::Color::secondaryLabelColor(), true, true);
    root->addSubview(selectorDescriptionLabel_);
    selectorDescriptionLabel_->topAnchor().constraintEqualToAnchor(anchor, 10)->setActive(true);
    activateFormats({"H:|-[selectorDescriptionLabel]-|"},
                    {{"selectorDescriptionLabel", selectorDescriptionLabel_}});
    anchor = selectorDescriptionLabel_->bottomAnchor();
  }
  std::shared_ptr<platform::View> last;
  if (hasSearchField_) {
    last = buildSearchGroup(*root, scroll);
  } else {
    // The scroll view gets its own border only here; with a search field the surrounding group
    // draws one instead.
    scroll->setBorderType(platform::BorderType::Bezel);
    root->addSubview(scroll);
    activateFormats({"H:|-[collectionRootView]-|"}, {{"collectionRootView", scroll}});
    last = scroll;
  }
  // Closes the vertical chain from the last text, or the root's top, down to 20 above the root's
  // bottom, so the list takes the remaining height.
  last->topAnchor().constraintEqualToAnchor(anchor, 10)->setActive(true);
  last->bottomAnchor().constraintEqualToAnchor(root->bottomAnchor(), -20)->setActive(true);
  setView(root);
}

// Returns the group already added to root and pinned at its sides; the caller still has to fix its
// top and bottom.
std::shared_ptr<platform::View> QNGuideTaskSelectorViewController::buildSearchGroup(
    platform::View& root, const std::shared_ptr<platform::View>& scroll) {
  auto self = std::static_pointer_cast<QNGuideTaskSelectorViewController>(shared_from_this());
  auto group = QNViewLayoutTools::newForAutoLayout<QNContainerView>();
  group->setBorderColor(platform::Color::gridColor());
  group->setBorderWidth({1, 1, 1, 1});
  root.addSubview(group);
  activateFormats({"H:|-[groupContainer]-|"}, {{"groupContainer", group}});

  auto searchContainer = QNViewLayoutTools::newForAutoLayout<QNContainerView>();
  searchContainer->setBackgroundColor(platform::Color::whiteColor());
  group->addSubview(searchContainer);
  searchField_ = QNViewLayoutTools::newForAutoLayout<platform::SearchField>();
  // Asks for the action while the user types, so the list narrows with the text.
  searchField_->setContinuous(true);
  searchField_->setTarget(self);
  searchField_->setAction("searchFieldChanged");
  const auto& cancel = searchField_->searchFieldCell()->cancelButtonCell();
  cancel->setTarget(self);
  cancel->setAction("searchFieldCancelPressed");
  searchContainer->addSubview(searchField_);
  const std::map<std::string, double> metrics = {{"width", kSelectorSearchFieldWidth}};
  // The field is 160 wide and 3 from the right edge; the flexible gap on its left takes up the
  // rest. Its height plus 3 above and below sets the height of the container.
  activateFormats({"H:|-(>=3)-[searchField(width)]-(3)-|", "V:|-(3)-[searchField]-(3)-|"},
                  {{"searchField", searchField_}}, metrics);

  if (!filterItems_.empty()) {
    filterTagBar_ = QNViewLayoutTools::newForAutoLayout<QNTagBarView>();
    filterTagBar_->setTarget(self);
    filterTagBar_->setAction("filterTagBarItemChanged");
    for (const auto& item : filterItems_) filterTagBar_->addItem(item);
    filterTagBar_->setCurrentItem(activeFilterItem_);
    searchContainer->addSubview(filterTagBar_);
    filterTagBar_->centerYAnchor()
        .constraintEqualToAnchor(searchField_->centerYAnchor())
        ->setActive(true);
    // The bar starts 5 from the left and ends at least 10 before the field, so the two cannot
    // overlap.
    activateFormats({"H:|-(5)-[filterTagBar]-(>=10)-[searchField]-(3)-|"},
                    {{"filterTagBar", filterTagBar_}, {"searchField", searchField_}});
  }

  group->addSubview(scroll);
  // The inset of 1 on each side leaves the group's border of width 1 uncovered. The search row and
  // the list meet without a gap.
  activateFormats({"H:|-(1)-[searchFieldContainer]-(1)-|", "H:|-(1)-[collectionRootView]-(1)-|",
                   "V:|-(1)-[searchFieldContainer][collectionRootView]-(1)-|"},
                  {{"searchFieldContainer", searchContainer}, {"collectionRootView", scroll}});
  return group;
}

// --- Actions -------------------------------------------------------------------------------

void QNGuideTaskSelectorViewController::filterTagBarItemChanged(
    const std::shared_ptr<platform::Object>&) {
  // Takes over the bar's choice before the source is told, so that activeFilterItem already gives
  // the new tag. The list is not reloaded here.
  if (filterTagBar_) setActiveFilterItem(filterTagBar_->currentItem());
  auto source = dataSource();
  using Operation = QNGuideTaskSelectorStepViewControllerDataSource::Operation;
  if (source && source->respondsToSelectorDataSourceOperation(Operation::kTagBarSelectionChanged)) {
    source->selectorViewControllerTagBarSelectionChangedTo(*this, activeFilterItem_);
  }
}

void QNGuideTaskSelectorViewController::searchFieldChanged(
    const std::shared_ptr<platform::Object>&) {
  reloadData();
}

void QNGuideTaskSelectorViewController::searchFieldCancelPressed(
    const std::shared_ptr<platform::Object>&) {
  if (searchField_) {
    // The field editor hands its text back when editing ends: it is emptied
    // first.
    if (auto editor = searchField_->currentEditor()) editor->setString({});
    searchField_->setStringValue({});
    // A view that is in no window has no focus to give up.
    if (auto window = view()->window()) window->makeFirstResponder(nullptr);
  }
  // Must follow the emptying of the field, because searchTerms reads its text again.
  reloadData();
}
