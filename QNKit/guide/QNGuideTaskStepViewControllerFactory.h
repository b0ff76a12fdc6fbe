// Builds the view of every guide step of types 1-7 from its title,
// description, image and accessory view, with auto-layout constraints in one
// of seven arrangements (below), and answers the text attributes of each
// type. The guide owns one; changes to its fields apply to views built
// afterwards. Texts a step has not marked localised are looked up in the
// factory's string table. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "QNKit/Kernel/QNAtomicProperty.h"
#include "QNKit/QNKitExport.h"
#include "QNKit/guide/QNGuideTaskStep.h"
#include "platform/core/Object.h"
#include "platform/core/Value.h"
#include "platform/graphics/Image.h"
#include "platform/storage/Bundle.h"
#include "platform/ui/ViewController.h"

// Step types the factory builds; 0 is kQNGuideTaskStepTypeCustom.
// Image at the left; title, description and accessory to its right.
inline constexpr QNGuideTaskStepType kQNGuideTaskStepTypeImageLeft = 1;
// Title, description and accessory at the left; image at the right.
inline constexpr QNGuideTaskStepType kQNGuideTaskStepTypeImageRight = 2;
// Title and description at the left; the accessory over the full height at the right.
inline constexpr QNGuideTaskStepType kQNGuideTaskStepTypeAccessoryRight = 3;
// Image, title, description, accessory centred horizontally, at the top.
inline constexpr QNGuideTaskStepType kQNGuideTaskStepTypeImageTop = 4;
// Image, title, description, accessory at full width with centred text,
// the block centred vertically.
inline constexpr QNGuideTaskStepType kQNGuideTaskStepTypeCentered = 5;
// Title, description, accessory, image centred horizontally, at the top.
inline constexpr QNGuideTaskStepType kQNGuideTaskStepTypeImageBottom = 6;
// Title, image, description, accessory centred horizontally, at the top.
inline constexpr QNGuideTaskStepType kQNGuideTaskStepTypeImageBetween = 7;

class QN_KIT_EXPORT QNGuideTaskStepViewControllerFactory : public platform::Object {
 public:
  // Main bundle, "Localizable", bold 24 black titles, descriptions in 1.25
  // times the regular system size in the secondary label colour with line
  // spacing 2, gaps 20 / 40 / 20, insets 20 on every side.
  QNGuideTaskStepViewControllerFactory();

  // A new QNGuideTaskStepViewController, or null when its root view cannot
  // be made.
  std::shared_ptr<platform::ViewController> viewControllerForStep(
      const std::shared_ptr<QNGuideTaskStep>& step);
  // The stored attributes; for type 5 a copy with centred paragraphs.
  platform::Value titleTextAttributesForType(QNGuideTaskStepType type) const;
  platform::Value descriptionTextAttributesForType(QNGuideTaskStepType type) const;
  // The text as a key of the table; the key itself when it has no entry.
  std::string localize(const std::string& text) const;

  std::shared_ptr<platform::Bundle> localizationBundle() const { return localizationBundle_.get(); }
  void setLocalizationBundle(std::shared_ptr<platform::Bundle> bundle) {
    localizationBundle_.set(std::move(bundle));
  }
  std::string localizationTable() const { return localizationTable_.get(); }
  void setLocalizationTable(std::string table) { localizationTable_.set(std::move(table)); }
  platform::Value titleTextAttributes() const { return titleTextAttributes_.get(); }
  void setTitleTextAttributes(platform::Value attributes) {
    titleTextAttributes_.set(std::move(attributes));
  }
  platform::Value descriptionTextAttributes() const { return descriptionTextAttributes_.get(); }
  void setDescriptionTextAttributes(platform::Value attributes) {
    descriptionTextAttributes_.set(std::move(attributes));
  }
  double titleDescriptionSpacing() const { return titleDescriptionSpacing_.get(); }
  void setTitleDescriptionSpacing(double spacing) { titleDescriptionSpacing_.set(spacing); }
  double verticalTextImageSpacing() const { return verticalTextImageSpacing_.get(); }
  void setVerticalTextImageSpacing(double spacing) { verticalTextImageSpacing_.set(spacing); }
  double horizontalTextImageSpacing() const { return horizontalTextImageSpacing_.get(); }
  void setHorizontalTextImageSpacing(double spacing) { horizontalTextImageSpacing_.set(spacing); }
  platform::EdgeInsets bodyInsets() const { return bodyInsets_.get(); }
  void setBodyInsets(const platform::EdgeInsets& insets) { bodyInsets_.set(insets); }

  std::string className() const override { return "QNGuideTaskStepViewControllerFactory"; }

 private:
  QNAtomicProperty<std::shared_ptr<platform::Bundle>> localizationBundle_;
  QNAtomicProperty<std::string> localizationTable_;
  QNAtomicProperty<platform::Value> titleTextAttributes_;
  QNAtomicProperty<platform::Value> descriptionTextAttributes_;
  QNAtomicProperty<double> titleDescriptionSpacing_;
  QNAtomicProperty<double> verticalTextImageSpacing_;
  QNAtomicProperty<double> horizontalTextImageSpacing_;
  QNAtomicProperty<platform::EdgeInsets> bodyInsets_;
};
