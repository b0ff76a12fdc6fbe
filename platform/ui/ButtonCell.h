// The button cell: a title and an image (each with an alternate form), a
// button type that says how the cell highlights and whether clicks change
// its state, a bezel style, a key equivalent, and the drawing of all that.
// Type, bezel and image-position numbers are the platform's.
#pragma once

#include <optional>
#include <string>

#include "platform/graphics/AttributedString.h"
#include "platform/ui/Cell.h"

namespace platform {

enum class ButtonType : int {
  MomentaryLight = 0,
  PushOnPushOff = 1,
  Toggle = 2,
  Switch = 3,
  Radio = 4,
  MomentaryChange = 5,
  OnOff = 6,
  MomentaryPushIn = 7,
};

enum class BezelStyle : int {
  Rounded = 1,
  RegularSquare = 2,
  Disclosure = 5,
  ShadowlessSquare = 6,
  Circular = 7,
  TexturedSquare = 8,
  HelpButton = 9,
  SmallSquare = 10,
  TexturedRounded = 11,
  RoundRect = 12,
  Recessed = 13,
  RoundedDisclosure = 14,
  Inline = 15,
};

enum class CellImagePosition : int {
  NoImage = 0,
  ImageOnly = 1,
  ImageLeft = 2,
  ImageRight = 3,
  ImageBelow = 4,
  ImageAbove = 5,
  ImageOverlaps = 6,
};

class ButtonCell : public Cell {
 public:
  explicit ButtonCell(std::string title = {});

  std::string title() const override { return title_; }
  void setTitle(std::string title) override;
  const std::string& alternateTitle() const { return alternateTitle_; }
  void setAlternateTitle(std::string title);
  // The title with its attributes: the one set, or the plain title in the
  // cell's font, centred.
  AttributedString attributedTitle() const;
  void setAttributedTitle(const AttributedString& title);
  AttributedString attributedAlternateTitle() const;
  void setAttributedAlternateTitle(const AttributedString& title);
  const std::shared_ptr<Image>& alternateImage() const { return alternateImage_; }
  void setAlternateImage(std::shared_ptr<Image> image);
  CellImagePosition imagePosition() const { return imagePosition_; }
  void setImagePosition(CellImagePosition position);

  ButtonType buttonType() const { return buttonType_; }
  void setButtonType(ButtonType type);
  BezelStyle bezelStyle() const { return bezelStyle_; }
  void setBezelStyle(BezelStyle style);
  const std::string& keyEquivalent() const { return keyEquivalent_; }
  void setKeyEquivalent(std::string key) { keyEquivalent_ = std::move(key); }
  std::uint64_t keyEquivalentModifierMask() const { return keyEquivalentModifierMask_; }
  void setKeyEquivalentModifierMask(std::uint64_t mask) { keyEquivalentModifierMask_ = mask; }

  // Buttons are bordered (bezelled) by default; the flag stands for both.
  bool isBordered() const { return Cell::isBordered(); }

  // Momentary types keep their state; the others toggle it.
  ControlStateValue nextState() const override;
  // A button follows the mouse out and back in until it goes up.
  bool prefersTrackingUntilMouseUp() const override { return true; }
  bool acceptsFirstResponder() const override { return false; }

  Size cellSize() const override;
  Rect drawingRectForBounds(const Rect& bounds) const override;
  void drawWithFrame(const Rect& cellFrame, View& controlView) override;
  void drawInteriorWithFrame(const Rect& cellFrame, View& controlView) override;
  // The bezel alone.
  virtual void drawBezelWithFrame(const Rect& frame, View& controlView);
  // Check boxes and radio buttons: the mark, then the title beside it.
  void drawToggleWithFrame(const Rect& frame);
  // The title (attributed) centred in the frame; answers where it went.
  virtual Rect drawTitle(const AttributedString& title, const Rect& frame, View& controlView);
  virtual void drawImage(const Image& image, const Rect& frame, View& controlView);

 protected:
  // Whether the cell shows its alternate title and image now: while
  // highlighted for momentary-change buttons, while on for toggles.
  bool showsAlternate() const;
  // The default button (key equivalent Return) of a key window.
  bool isDefaultButtonIn(const View& controlView) const;

 private:
  std::string title_;
  std::string alternateTitle_;
  std::optional<AttributedString> attributedTitle_;
  std::optional<AttributedString> attributedAlternateTitle_;
  std::shared_ptr<Image> alternateImage_;
  CellImagePosition imagePosition_ = CellImagePosition::NoImage;
  ButtonType buttonType_ = ButtonType::MomentaryPushIn;
  BezelStyle bezelStyle_ = BezelStyle::Rounded;
  std::string keyEquivalent_;
  std::uint64_t keyEquivalentModifierMask_ = 0;
};

}  // namespace platform
