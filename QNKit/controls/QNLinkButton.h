// A borderless button drawn like a link: an optional image tinted in the
// theme's accent colour for the button's state, then the title in the same
// colour, centred in the space right of the image. It redraws when its
// window's key state changes. Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "QNKit/QNKitExport.h"
#include "platform/graphics/AttributedString.h"
#include "platform/ui/Button.h"

class QN_KIT_EXPORT QNLinkButton : public platform::Button {
 public:
  using Button::Button;
  ~QNLinkButton() override;

  // Image position left of the title with an image, none without.
  static std::shared_ptr<QNLinkButton> linkButtonWithTitle(
      std::optional<std::string> title, std::shared_ptr<platform::Image> image,
      const std::shared_ptr<platform::Object>& target, std::string action);

  // The title as drawn: exactly the accent colour of the state, the regular
  // system font and a clear background over the whole title; an empty title
  // as it is.
  std::optional<platform::AttributedString> currentAttributedTitle() const;

  // Image width + 10 + title width (the gap only when both have width);
  // the taller of the two.
  platform::Size intrinsicContentSize() const override;
  bool isFlipped() const override { return false; }
  bool isOpaque() const override { return false; }
  bool allowsVibrancy() const override { return false; }
  void drawRect(const platform::Rect& dirtyRect) override;
  void viewDidMoveToWindow() override;

 private:
  bool redrawsOnKeyChange_ = false;
};
