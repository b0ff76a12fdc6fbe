// A list of accent schemes, the built-in vibrant list, and the scheme that
// best matches an image's colours.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "QNKit/QNKitExport.h"
#include "QNKit/theme/QNColorSet.h"
#include "platform/graphics/BitmapImageRep.h"

class QN_KIT_EXPORT QNImageColorSet : public platform::Object {
 public:
  // The seventeen vibrant schemes, derived with the neutral background.
  static std::shared_ptr<QNImageColorSet> vibrantColorSetWithNeutralBackgroundColor(
      const QNColorSet::ColorPtr& neutralBackground);
  // No schemes (it never matches).
  static std::shared_ptr<QNImageColorSet> vibrantGradientsColorSet();

  // The image scaled into a sample bitmap; each pixel counts for every
  // scheme whose search colour lies within 75; among the schemes with at
  // least 20 % of all hits, the one with the least mean distance (the
  // earlier on ties). None when nothing qualifies.
  std::shared_ptr<QNColorSet> colorSetForImage(const platform::BitmapImageRep* image,
                                               platform::Size sampleSize) const;

  std::vector<std::shared_ptr<QNColorSet>> colorSets() const;
  void setColorSets(std::vector<std::shared_ptr<QNColorSet>> sets);

 private:
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<QNColorSet>> colorSets_;
};
