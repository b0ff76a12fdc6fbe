// The collection view's item: a view controller whose view shows one item of
// the collection view. The collection view makes items through its data
// source (which asks makeItemWithIdentifier for a reused or new one), places
// their views by the layout's attributes, and keeps the item's selection and
// highlight state. An item that scrolls out of view is prepared for reuse and
// queued under its reuse identifier. Main thread only.
#pragma once

#include <memory>
#include <string>

#include "platform/collection/CollectionViewLayoutAttributes.h"
#include "platform/ui/ViewController.h"

namespace platform {

class CollectionView;

// How an item shows that it is about to change its selection or that a drop
// would land on it.
enum class CollectionViewItemHighlightState : int {
  None = 0,
  ForSelection = 1,
  ForDeselection = 2,
  AsDropTarget = 3,
};

class CollectionViewItem : public ViewController {
 public:
  // The collection view that made the item (makeItemWithIdentifier) and
  // shows it; null while it is queued for reuse.
  CollectionView* collectionView() const { return collectionView_; }

  bool isSelected() const { return selected_; }
  virtual void setSelected(bool selected) { selected_ = selected; }
  CollectionViewItemHighlightState highlightState() const { return highlightState_; }
  virtual void setHighlightState(CollectionViewItemHighlightState state) {
    highlightState_ = state;
  }

  // The reuse identifier the collection view made the item under.
  const std::string& reuseIdentifier() const { return reuseIdentifier_; }

  // Before the item is handed out again for another index path.
  virtual void prepareForReuse() {}
  // The view takes the attributes' frame, alpha and hidden state.
  virtual void applyLayoutAttributes(const CollectionViewLayoutAttributes& attributes);
  // Around the view's entering and leaving the collection view.
  virtual void viewWillAppear() {}
  virtual void viewDidAppear() {}
  virtual void viewWillDisappear() {}
  virtual void viewDidDisappear() {}

 private:
  friend class CollectionView;
  CollectionView* collectionView_ = nullptr;  // the collection view owns its items
  std::string reuseIdentifier_;
  bool selected_ = false;
  CollectionViewItemHighlightState highlightState_ = CollectionViewItemHighlightState::None;
};

// What a supplementary or decoration view may adopt to hear of reuse and of
// its attributes (without it, the view just takes the frame, alpha and
// hidden state).
class CollectionViewElement {
 public:
  virtual ~CollectionViewElement() = default;
  virtual void prepareForReuse() {}
  virtual void applyLayoutAttributes(const CollectionViewLayoutAttributes& attributes);
  // The view the element stands for (itself, for a view).
  virtual View& elementView() = 0;
};

void applyLayoutAttributesToView(View& view, const CollectionViewLayoutAttributes& attributes);

}  // namespace platform
