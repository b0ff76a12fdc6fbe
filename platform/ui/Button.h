// Buttons: a control with a button cell (its title, image, type, bezel and
// state) that answers its key equivalent by clicking itself.
#pragma once

#include <memory>
#include <string>

#include "platform/core/Class.h"
#include "platform/ui/ButtonCell.h"
#include "platform/ui/Control.h"

namespace platform {

class Button : public Control {
 public:
  // A rounded push button (momentary push-in) with the title.
  explicit Button(Rect frame = {}, std::string title = {});
  // With a cell of a subclass.
  Button(Rect frame, std::shared_ptr<ButtonCell> cell);

  static const std::shared_ptr<Class>& runtimeClass();

  // The cell as a button cell (null when a cell of another kind was set).
  ButtonCell* buttonCell() const;

  std::string title() const;
  void setTitle(std::string title);
  std::string alternateTitle() const;
  void setAlternateTitle(std::string title);
  AttributedString attributedTitle() const;
  void setAttributedTitle(const AttributedString& title);
  AttributedString attributedAlternateTitle() const;
  void setAttributedAlternateTitle(const AttributedString& title);
  std::shared_ptr<Image> image() const { return cell()->image(); }
  void setImage(std::shared_ptr<Image> image) { cell()->setImage(std::move(image)); }
  std::shared_ptr<Image> alternateImage() const;
  void setAlternateImage(std::shared_ptr<Image> image);
  CellImagePosition imagePosition() const;
  void setImagePosition(CellImagePosition position);
  void setButtonType(ButtonType type);
  BezelStyle bezelStyle() const;
  void setBezelStyle(BezelStyle style);
  bool isBordered() const { return cell()->isBordered(); }
  void setBordered(bool bordered) { cell()->setBordered(bordered); }
  std::string keyEquivalent() const;
  void setKeyEquivalent(std::string key);
  std::uint64_t keyEquivalentModifierMask() const;
  void setKeyEquivalentModifierMask(std::uint64_t mask);

  ControlStateValue state() const { return cell()->state(); }
  void setState(ControlStateValue state) { cell()->setState(state); }
  bool allowsMixedState() const { return cell()->allowsMixedState(); }
  void setAllowsMixedState(bool allows) { cell()->setAllowsMixedState(allows); }
  void highlight(bool flag) { cell()->setHighlighted(flag); }

  // The key equivalent (with its modifiers) clicks the button.
  bool performKeyEquivalent(const UIEvent& event) override;
};

}  // namespace platform
