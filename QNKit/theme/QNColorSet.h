// The colours of one accent scheme (primary, secondary, text, background and
// the search colour image matching compares against), made explicitly or
// derived from a primary colour. Archived as its primary, secondary and
// background colours.
#pragma once

#include <memory>
#include <mutex>

#include "QNKit/QNKitExport.h"
#include "platform/core/Object.h"
#include "platform/graphics/Color.h"
#include "platform/storage/Coding.h"

class QN_KIT_EXPORT QNColorSet : public platform::Object, public platform::Coding {
 public:
  using ColorPtr = std::shared_ptr<const platform::Color>;

  // Derived: secondary = same hue, 0.75 × saturation, min(1, 1.25 ×
  // brightness); background = 15 % primary over 85 % neutral (alpha too);
  // search = primary; no text colour. Both colours must be RGB.
  static std::shared_ptr<QNColorSet> colorSetWithPrimaryColor(const ColorPtr& primary,
                                                              const ColorPtr& neutralBackground);
  static std::shared_ptr<QNColorSet> colorSetWithPrimaryColor(const ColorPtr& primary,
                                                              const ColorPtr& neutralBackground,
                                                              const ColorPtr& searchColor);
  // Explicit: exactly these colours, no background. The three-colour
  // explicit form (no search colour) is this one with a null search colour,
  // since its arguments cannot be told from the derived form's.
  static std::shared_ptr<QNColorSet> colorSetWithPrimaryColor(const ColorPtr& primary,
                                                              const ColorPtr& secondary,
                                                              const ColorPtr& text,
                                                              const ColorPtr& searchColor);

  ColorPtr searchColor() const;
  void setSearchColor(ColorPtr color);
  ColorPtr primaryColor() const;
  void setPrimaryColor(ColorPtr color);
  ColorPtr secondaryColor() const;
  void setSecondaryColor(ColorPtr color);
  ColorPtr backgroundColor() const;
  void setBackgroundColor(ColorPtr color);
  ColorPtr textColor() const;
  void setTextColor(ColorPtr color);

  std::string archiveClassName() const override { return "QNColorSet"; }
  void encodeWithCoder(platform::KeyedArchiver& coder) const override;
  // Registers the class (and "NSColor") with the archive registry.
  static void registerArchiveClass();

 private:
  mutable std::mutex mutex_;  // the colours are atomic properties
  ColorPtr searchColor_, primaryColor_, secondaryColor_, backgroundColor_, textColor_;
};
