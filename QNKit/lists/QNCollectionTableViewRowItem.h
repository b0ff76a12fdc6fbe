// QNCollectionTableViewRowItem: the base of every collection table row. Its
// view is a row container holding a content view that subclasses fill; it
// colours itself for selection, hover and drop highlight, tracks hover, and
// for rows of variable height (the layout's rowHeight −1) reports the
// content view's fitting height to the layout under the index path it was
// first shown for, again whenever the content's height changes. A template
// item (measured off screen) reports nothing. Main thread only.
#pragma once

#include <memory>
#include <optional>

#include "QNKit/QNKitExport.h"
#include "QNKit/controls/QNContainerView.h"
#include "QNKit/lists/QNCollectionTableView.h"
#include "platform/collection/CollectionViewItem.h"
#include "platform/collection/IndexPath.h"
#include "platform/graphics/Color.h"
#include "platform/runtime/NotificationCenter.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/View.h"

class QNCollectionTableViewLayout;

QN_KIT_EXPORT extern const char* const kQNCollectionTableViewRowItemIdentifier;

class QN_KIT_EXPORT QNCollectionTableViewRowItem : public platform::CollectionViewItem,
                                                   public QNCollectionTableViewIndexedItem {
 public:
  using ColorPtr = std::shared_ptr<const platform::Color>;
  using HighlightState = platform::CollectionViewItemHighlightState;

  QNCollectionTableViewRowItem();
  ~QNCollectionTableViewRowItem() override;

  // "CTVRowItem"; subclasses hide it with their own and override
  // identifierOfItem, which answers the class's.
  static const char* itemIdentifier() { return kQNCollectionTableViewRowItemIdentifier; }
  virtual const char* identifierOfItem() const { return itemIdentifier(); }

  // The row container and the content view inside it (the view is loaded
  // first when needed).
  std::shared_ptr<QNContainerView> rowView();
  std::shared_ptr<platform::View> contentView() const override { return contentView_; }
  // The label and image view the row's colours and components address.
  const std::shared_ptr<platform::TextField>& textField() const { return textField_; }
  void setTextField(std::shared_ptr<platform::TextField> field) { textField_ = std::move(field); }
  const std::shared_ptr<platform::ImageView>& imageView() const { return imageView_; }
  void setImageView(std::shared_ptr<platform::ImageView> view) { imageView_ = std::move(view); }

  // --- Index path and height reporting ---
  // The collection view's index path for the item when it has one, else the
  // last one known.
  std::optional<platform::IndexPath> itemIndexPath();
  // The first index path given after a reuse becomes the one the height is
  // reported under.
  void setItemIndexPath(const std::optional<platform::IndexPath>& path) override;
  const std::optional<platform::IndexPath>& appliedIndexPath() const { return appliedIndexPath_; }
  // Follows the content view's height (only for rows of variable height).
  void setContentFrameObservationEnabled(bool enabled);
  bool isObservingContentFrame() const { return observing_; }
  // Tells the layout the content view's fitting height.
  void updateViewHeight();

  bool isTemplate() const { return isTemplate_; }
  void setIsTemplate(bool isTemplate) override { isTemplate_ = isTemplate; }

  // --- Appearance ---
  void setSelected(bool selected) override;
  void setHighlightState(HighlightState state) override;
  bool drawsBackground() const { return drawsBackground_; }
  void setDrawsBackground(bool draws);
  // A colour of the row's own: the automatic colours are then not applied.
  const ColorPtr& backgroundColor() const { return backgroundColor_; }
  void setBackgroundColor(ColorPtr color);
  virtual ColorPtr foregroundColorForSelected(bool selected, bool hovered,
                                              HighlightState state) const;
  virtual ColorPtr backgroundColorForSelected(bool selected, bool hovered,
                                              HighlightState state) const;
  // Applies the colours for the current state; subclasses extend it.
  virtual void updateRowAppearance();

  // --- Hover ---
  bool isHovered() const { return isHovered_; }
  void setIsHovered(bool hovered);
  bool isTrackingHovering() const { return isTrackingHovering_; }
  void setIsTrackingHovering(bool tracking);

  // --- Life cycle ---
  void viewDidAppear() override;
  void viewWillDisappear() override;
  void prepareForReuse() override;
  void applyLayoutAttributes(const platform::CollectionViewLayoutAttributes& attributes) override;

 protected:
  void loadView() override;
  // Hooks for subclasses, empty here.
  virtual void loadContentViews() {}
  virtual void cancelAnimations() {}
  virtual void viewDidBecomeHovered() {}
  virtual void viewDidResignHovered() {}

  QNCollectionTableViewLayout* tableLayout() const;

 private:
  bool hasVariableRowHeight() const;
  void contentFrameDidChange();

  std::shared_ptr<QNContainerView> rowView_;
  std::shared_ptr<platform::View> contentView_;
  std::shared_ptr<platform::TextField> textField_;
  std::shared_ptr<platform::ImageView> imageView_;
  std::optional<platform::IndexPath> itemIndexPath_;
  std::optional<platform::IndexPath> appliedIndexPath_;
  bool observing_ = false;
  std::weak_ptr<platform::View> observedContentView_;
  platform::NotificationCenter::ObserverToken frameObserver_ = 0;
  double observedHeight_ = 0;
  bool isTemplate_ = false;
  bool isHovered_ = false;
  bool isTrackingHovering_ = false;
  bool drawsBackground_ = true;
  ColorPtr backgroundColor_;
};
