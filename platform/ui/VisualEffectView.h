// The visual-effect view: a translucent material behind its subviews, blended
// with what lies behind the window or within it, active or following the
// window's active state, and optionally cut to a mask image (stretched by its
// cap insets). Here the material is a translucent tint; what shows through
// is the window's own background. Material, blending and state numbers are
// the platform's.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/graphics/Image.h"
#include "platform/ui/View.h"

namespace platform {

using VisualEffectMaterial = std::int64_t;
inline constexpr VisualEffectMaterial kVisualEffectMaterialAppearanceBased = 0;
inline constexpr VisualEffectMaterial kVisualEffectMaterialLight = 1;
inline constexpr VisualEffectMaterial kVisualEffectMaterialDark = 2;
inline constexpr VisualEffectMaterial kVisualEffectMaterialTitlebar = 3;
inline constexpr VisualEffectMaterial kVisualEffectMaterialSelection = 4;
inline constexpr VisualEffectMaterial kVisualEffectMaterialMenu = 5;
inline constexpr VisualEffectMaterial kVisualEffectMaterialPopover = 6;
inline constexpr VisualEffectMaterial kVisualEffectMaterialSidebar = 7;
inline constexpr VisualEffectMaterial kVisualEffectMaterialMediumLight = 8;
inline constexpr VisualEffectMaterial kVisualEffectMaterialUltraDark = 9;

// The appearance a view asks for, by its platform name.
inline constexpr const char* kAppearanceNameVibrantLight = "NSAppearanceNameVibrantLight";
inline constexpr const char* kAppearanceNameVibrantDark = "NSAppearanceNameVibrantDark";

enum class VisualEffectBlendingMode : int { BehindWindow = 0, WithinWindow = 1 };
enum class VisualEffectState : int { FollowsWindowActiveState = 0, Active = 1, Inactive = 2 };

class VisualEffectView : public View {
 public:
  explicit VisualEffectView(Rect frame = {});

  VisualEffectMaterial material() const { return material_; }
  void setMaterial(VisualEffectMaterial material);
  VisualEffectBlendingMode blendingMode() const { return blendingMode_; }
  void setBlendingMode(VisualEffectBlendingMode mode);
  VisualEffectState state() const { return state_; }
  void setState(VisualEffectState state);
  const std::shared_ptr<Image>& maskImage() const { return maskImage_; }
  void setMaskImage(std::shared_ptr<Image> image);
  // Recorded only: the tint here does not change with it.
  const std::string& appearanceName() const { return appearanceName_; }
  void setAppearanceName(std::string name) { appearanceName_ = std::move(name); }
  // Whether the material shows its active look now.
  bool isActive() const;

  bool allowsVibrancy() const override { return true; }
  void drawRect(const Rect& dirtyRect) override;

 private:
  VisualEffectMaterial material_ = kVisualEffectMaterialAppearanceBased;
  VisualEffectBlendingMode blendingMode_ = VisualEffectBlendingMode::BehindWindow;
  VisualEffectState state_ = VisualEffectState::FollowsWindowActiveState;
  std::shared_ptr<Image> maskImage_;
  std::string appearanceName_;
};

}  // namespace platform
