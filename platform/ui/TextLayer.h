// Text layers: a string drawn in the layer's bounds from the top, in a font
// of a name and size, a colour (white by default), aligned, wrapped or on
// one line truncated as set. The font size and colour animate.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/ui/Layer.h"

namespace platform {

inline constexpr std::string_view kAlignmentNatural = "natural";
inline constexpr std::string_view kAlignmentLeft = "left";
inline constexpr std::string_view kAlignmentRight = "right";
inline constexpr std::string_view kAlignmentCenter = "center";
inline constexpr std::string_view kAlignmentJustified = "justified";
inline constexpr std::string_view kTruncationNone = "none";
inline constexpr std::string_view kTruncationStart = "start";
inline constexpr std::string_view kTruncationEnd = "end";
inline constexpr std::string_view kTruncationMiddle = "middle";

class TextLayer : public Layer {
 public:
  static std::shared_ptr<TextLayer> layer();
  TextLayer();

  static const std::shared_ptr<Class>& runtimeClass();

  std::string string() const;
  void setString(std::string_view string);
  // A font name (Font::fontWithName); "Helvetica" by default.
  std::string fontName() const;
  void setFontName(std::string_view name);
  double fontSize() const;  // 36 by default
  void setFontSize(double size);
  std::shared_ptr<Color> foregroundColor() const;
  void setForegroundColor(std::shared_ptr<const Color> color);
  std::string alignmentMode() const;
  void setAlignmentMode(std::string_view mode);
  bool isWrapped() const;
  void setWrapped(bool wrapped);
  std::string truncationMode() const;
  void setTruncationMode(std::string_view mode);

  Value defaultValueForKey(std::string_view key) const override;
  bool isAnimatableKey(std::string_view key) const override;

 protected:
  std::shared_ptr<Layer> makeLayerOfSameClass() const override;
  void drawOwnContent(GraphicsContext& context) override;
};

}  // namespace platform
