// The collection view in its first form: one item per content object, each
// a copy of an item prototype, showing its object; the items' views sit in a
// grid of tiles between a smallest and a largest size, row by row from the
// top. The content and the selection can follow an array controller: its
// arranged objects become the content and the two selections are kept the
// same both ways. A click on a tile selects it. Main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/core/IndexSet.h"
#include "platform/core/KeyValueObserving.h"
#include "platform/ui/ArrayController.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"

namespace platform {

class PrototypeCollectionView;

// The item: selection and represented object reach its view through the
// overridable setters; copies are made by newItemFromPrototype.
class PrototypeCollectionViewItem : public ViewController {
 public:
  bool isSelected() const { return selected_; }
  virtual void setSelected(bool selected) { selected_ = selected; }
  virtual void setItemRepresentedObject(std::shared_ptr<Object> object) {
    setRepresentedObject(std::move(object));
  }
  // A new item like this one, with a view like this one's (a plain view of
  // the same frame by default).
  virtual std::shared_ptr<PrototypeCollectionViewItem> newItemFromPrototype();

  PrototypeCollectionView* collectionView() const { return collectionView_; }

 private:
  friend class PrototypeCollectionView;
  bool selected_ = false;
  PrototypeCollectionView* collectionView_ = nullptr;  // the view owns its items
};

class PrototypeCollectionView : public View, public KeyValueObserver {
 public:
  explicit PrototypeCollectionView(Rect frame = {});
  ~PrototypeCollectionView() override;

  const std::shared_ptr<PrototypeCollectionViewItem>& itemPrototype() const { return prototype_; }
  void setItemPrototype(std::shared_ptr<PrototypeCollectionViewItem> prototype);

  // Remakes the items, one per object, keeping selected indexes in range.
  void setContent(std::vector<std::shared_ptr<Object>> content);
  const std::vector<std::shared_ptr<Object>>& content() const { return content_; }
  std::size_t numberOfItems() const { return items_.size(); }
  std::shared_ptr<PrototypeCollectionViewItem> itemAtIndex(std::size_t index) const;

  const IndexSet& selectionIndexes() const { return selection_; }
  void setSelectionIndexes(const IndexSet& indexes);
  bool isSelectable() const { return selectable_; }
  void setSelectable(bool selectable) { selectable_ = selectable; }

  Size minItemSize() const { return minItemSize_; }
  void setMinItemSize(Size size);
  Size maxItemSize() const { return maxItemSize_; }
  void setMaxItemSize(Size size);
  // The frame of a tile in the view (flipped: row 0 at the top).
  Rect frameForItemAtIndex(std::size_t index) const;
  // The index of the tile under a point of the view, or none.
  std::optional<std::size_t> indexAtPoint(Point point) const;

  // Content and selection follow the controller (null: none).
  void bindToArrayController(const std::shared_ptr<ArrayController>& controller);
  std::shared_ptr<ArrayController> arrayController() const { return controller_.lock(); }

  bool isFlipped() const override { return true; }
  void layout() override;
  // Selects the tile under the click (nothing when there is none).
  void mouseDown(const UIEvent& event) override;

  void observeValueForKeyPath(const std::string& keyPath, const std::shared_ptr<Object>& object,
                              const KeyValueChange& change, const void* context) override;

  std::string className() const override { return "PrototypeCollectionView"; }

 private:
  struct Grid {
    std::size_t columns;
    Size tile;
  };
  Grid grid() const;
  void placeItemViews();
  void unbind();

  std::shared_ptr<PrototypeCollectionViewItem> prototype_;
  std::vector<std::shared_ptr<Object>> content_;
  std::vector<std::shared_ptr<PrototypeCollectionViewItem>> items_;
  IndexSet selection_;
  bool selectable_ = true;
  Size minItemSize_{0, 0};
  Size maxItemSize_{0, 0};
  std::weak_ptr<ArrayController> controller_;
};

}  // namespace platform
