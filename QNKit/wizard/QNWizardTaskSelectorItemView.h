// A tile of the wizard task selector: the task's picture (the platform's
// "NSAdvanced" gear when it has none) above its name, and when selected a
// rounded box behind both and a pill behind the name in the theme's item
// selection colours. Flipped; redraws when its window becomes or resigns
// key. A double click asks the selector task attached to the nearest
// collection view above it to go on with the tile's task. Main thread only.
#pragma once

#include <memory>

#include "QNKit/QNKitExport.h"
#include "platform/ui/View.h"

class QN_KIT_EXPORT QNWizardTaskSelectorItemView : public platform::View {
 public:
  explicit QNWizardTaskSelectorItemView(platform::Rect frame = {});
  ~QNWizardTaskSelectorItemView() override;

  bool isSelected() const { return selected_; }
  void setSelected(bool selected);
  // A QNWizardTask.
  const std::shared_ptr<platform::Object>& representedObject() const { return representedObject_; }
  void setRepresentedObject(std::shared_ptr<platform::Object> object);

  bool isFlipped() const override { return true; }
  void drawRect(const platform::Rect& dirtyRect) override;
  void mouseDown(const platform::UIEvent& event) override;
  void viewDidMoveToWindow() override;

  std::string className() const override { return "QNWizardTaskSelectorItemView"; }

 private:
  bool selected_ = false;
  bool tracksWindowState_ = false;
  std::shared_ptr<platform::Object> representedObject_;
};
