// The navigation bar's back button: a chevron pointing left, then the
// title, both in one text colour: dark grey in a window that is not key,
// else the selection colour, darkened by a quarter while pressed. It
// redraws when its window's key state changes. Main thread.
#pragma once

#include <memory>

#include "QNKit/QNKitExport.h"
#include "platform/core/Value.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Font.h"
#include "platform/ui/Button.h"

class QN_KIT_EXPORT QNNavigationBarButton : public platform::Button {
 public:
  QNNavigationBarButton();
  ~QNNavigationBarButton() override;

  std::shared_ptr<platform::Font> font() const { return font_; }
  void setFont(std::shared_ptr<platform::Font> font) { font_ = std::move(font); }
  double imageTextSpacing() const { return imageTextSpacing_; }

  // The pressed look follows, with a redraw.
  void setHighlighted(bool highlighted);

  std::shared_ptr<platform::Color> textColor() const;
  // {font, text colour}.
  platform::Value textAttributesForCurrentState() const;

  // The arrow's width (half the title's height) and the spacing before the
  // title, by the title's height.
  platform::Size intrinsicContentSize() const override;
  void drawRect(const platform::Rect& dirtyRect) override;
  void viewDidMoveToWindow() override;

 private:
  std::shared_ptr<platform::Font> font_;
  double imageTextSpacing_ = 3;
  bool redrawsOnKeyChange_ = false;
};
