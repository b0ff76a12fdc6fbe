// A tile of the guide task selector: the item's image in a light box with
// rounded top corners over its title in a darker box with rounded bottom
// corners. The title box is one line high plus 5 points above and below;
// longer titles wrap and the last line that fits is cut with an ellipsis.
// The boxes take the row's colours for its selection and hover state (the
// image box a lighter shade). Main thread only.
#pragma once

#include <memory>

#include "QNKit/QNKitExport.h"
#include "QNKit/controls/QNContainerView.h"
#include "QNKit/lists/QNCollectionTableViewRowItem.h"

// The item identifier of the tiles: "taskSelectorRowItem".
QN_KIT_EXPORT extern const char* const kQNGuideTaskSelectorRowItemIdentifier;

class QN_KIT_EXPORT QNGuideTaskSelectorRowItem : public QNCollectionTableViewRowItem {
 public:
  static const char* itemIdentifier();
  const char* identifierOfItem() const override { return itemIdentifier(); }

  const std::shared_ptr<QNContainerView>& imageViewContainer() const { return imageViewContainer_; }
  const std::shared_ptr<QNContainerView>& textFieldContainer() const { return textFieldContainer_; }
  // The height of one line of the title, measured once.
  double lineHeight() const { return lineHeight_; }

  void updateRowAppearance() override;

  std::string className() const override { return "QNGuideTaskSelectorRowItem"; }

 protected:
  void loadContentViews() override;

 private:
  std::shared_ptr<QNContainerView> imageViewContainer_;
  std::shared_ptr<QNContainerView> textFieldContainer_;
  double lineHeight_ = 0;
};
