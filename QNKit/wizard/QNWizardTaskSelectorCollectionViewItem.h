// The wizard task selector's collection view item: its view is a
// QNWizardTaskSelectorItemView, which hears the item's selection and
// represented object before the item keeps them. Copies of the prototype get
// a new tile view of the prototype's frame. Main thread only.
#pragma once

#include <memory>

#include "QNKit/QNKitExport.h"
#include "QNKit/wizard/QNWizardTaskSelectorItemView.h"
#include "platform/collection/PrototypeCollectionView.h"

class QN_KIT_EXPORT QNWizardTaskSelectorCollectionViewItem
    : public platform::PrototypeCollectionViewItem {
 public:
  void setSelected(bool selected) override;
  void setItemRepresentedObject(std::shared_ptr<platform::Object> object) override;
  std::shared_ptr<platform::PrototypeCollectionViewItem> newItemFromPrototype() override;

  std::string className() const override { return "QNWizardTaskSelectorCollectionViewItem"; }

 private:
  std::shared_ptr<QNWizardTaskSelectorItemView> tileView();
};
