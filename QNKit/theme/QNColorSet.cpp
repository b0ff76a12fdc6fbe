/*
 * Builds colour sets, either from colours given outright or by deriving the missing ones from a
 * primary and a neutral colour, and saves and restores them through keyed archives. The factories
 * write the members directly because no other thread can see the new set yet; later access goes
 * through locked getters and setters. registerArchiveClass must run before an archive holding a
 * set is read, since it supplies the function that rebuilds one.
 */
#include "QNKit/theme/QNColorSet.h"

#include <algorithm>

#include "platform/storage/KeyedArchiver.h"
#include "platform/storage/KeyedUnarchiver.h"
#include "platform/ui/ColorCoding.h"

std::shared_ptr<QNColorSet> QNColorSet::colorSetWithPrimaryColor(const ColorPtr& primary,
                                                                 const ColorPtr& neutral) {
  // Both colours are dereferenced at once, so neither may be null.
  const auto& p = primary->rgba();
  const auto& n = neutral->rgba();
  auto set = std::make_shared<QNColorSet>();
  set->searchColor_ = primary;
  set->primaryColor_ = primary;
  // Saturation 0.8 becomes 0.6. Brightness 0.6 becomes 0.75, while 0.9 would become 1.125 and is
  // held at 1. The primary's alpha is kept.
  set->secondaryColor_ =
      platform::Color::deviceHSB(primary->hueComponent(), primary->saturationComponent() * 0.75,
                                 std::min(1.0, primary->brightnessComponent() * 1.25), p[3]);
  // The weights add up to 1, so each component stays between the two inputs: a primary red of 1.0
  // over a neutral 0.5 gives 0.15 + 0.425 = 0.575.
  set->backgroundColor_ =
      platform::Color::deviceRGB(p[0] * 0.15 + n[0] * 0.85, p[1] * 0.15 + n[1] * 0.85,
                                 p[2] * 0.15 + n[2] * 0.85, p[3] * 0.15 + n[3] * 0.85);
  return set;
}

std::shared_ptr<QNColorSet> QNColorSet::colorSetWithPrimaryColor(const ColorPtr& primary,
                                                                 const ColorPtr& neutral,
                                                                 const ColorPtr& search) {
  auto set = colorSetWithPrimaryColor(primary, neutral);
  // Replaces the primary colour that the derived form put here; the other derived colours do not
  // depend on it.
  set->searchColor_ = search;
  return set;
}

std::shared_ptr<QNColorSet> QNColorSet::colorSetWithPrimaryColor(const ColorPtr& primary,
                                                                 const ColorPtr& secondary,
                                                                 const ColorPtr& text,
                                                                 const ColorPtr& search) {
  auto set = std::make_shared<QNColorSet>();
  set->primaryColor_ = primary;
  set->secondaryColor_ = secondary;
  set->textColor_ = text;
  set->searchColor_ = search;
  return set;
}

// Each getter returns a shared pointer copied under the lock, so the caller's colour stays alive
// even if another thread replaces it straight after. The mutex is not recursive, so code that
// already holds it must not call these.
#define QN_COLOR_SET_PROPERTY(getter, setter, member) \
  QNColorSet::ColorPtr QNColorSet::getter() const {   \
    std::lock_guard<std::mutex> lock(mutex_);         \
    return member;                                    \
  }                                                   \
  void QNColorSet::setter(ColorPtr color) {           \
    std::lock_guard<std::mutex> lock(mutex_);         \
    member = std::move(color);                        \
  }
QN_COLOR_SET_PROPERTY(searchColor, setSearchColor, searchColor_)
QN_COLOR_SET_PROPERTY(primaryColor, setPrimaryColor, primaryColor_)
QN_COLOR_SET_PROPERTY(secondaryColor, setSecondaryColor, secondaryColor_)
QN_COLOR_SET_PROPERTY(backgroundColor, setBackgroundColor, backgroundColor_)
QN_COLOR_SET_PROPERTY(textColor, setTextColor, textColor_)
#undef QN_COLOR_SET_PROPERTY

void QNColorSet::encodeWithCoder(platform::KeyedArchiver& coder) const {
  // A missing colour is archived as an empty value rather than skipped, so all three keys are
  // written each time.
  auto archived = [](const ColorPtr& color) -> platform::Value {
    if (!color) return platform::Value();
    return platform::Value(
        std::static_pointer_cast<platform::Object>(platform::ArchivableColor::make(*color)));
  };
  // Each getter takes the lock separately, so this method must not hold it. A setter running at
  // the same time may fall between two of these reads.
  coder.encodeObject(archived(primaryColor()), "primaryColor");
  coder.encodeObject(archived(secondaryColor()), "secondaryColor");
  coder.encodeObject(archived(backgroundColor()), "backgroundColor");
}

void QNColorSet::registerArchiveClass() {
  // The colours inside a set are archived objects themselves, so their class is registered along
  // with this one.
  platform::registerColorArchiving();
  platform::ArchiveClassRegistry::registerClass(
      "QNColorSet", "NSObject",
      [](platform::KeyedUnarchiver& coder) -> std::shared_ptr<platform::Object> {
        // The search and text colours are not in the archive, so a restored set has null for both
        // until they are set.
        auto set = std::make_shared<QNColorSet>();
        set->setPrimaryColor(
            coder.decodeObjectOfClass("primaryColor", "NSColor").asObject<platform::Color>());
        set->setSecondaryColor(
            coder.decodeObjectOfClass("secondaryColor", "NSColor").asObject<platform::Color>());
        set->setBackgroundColor(
            coder.decodeObjectOfClass("backgroundColor", "NSColor").asObject<platform::Color>());
        return set;
      });
}
