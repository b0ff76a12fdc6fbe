/*
 * Holds a list of colour sets and picks the one that fits an image best. The vibrant factory turns
 * a fixed table of RGB values into sets, and colorSetForImage scales the image down, tallies the
 * pixels near each set's search colour, and compares the tallies. The list is guarded by a mutex
 * and copied out before matching, so it can be replaced while a match is running.
 */
#include "QNKit/theme/QNImageColorSet.h"

#include <cmath>
#include <limits>

#include "platform/graphics/GraphicsContext.h"

namespace {

// Components run from 0 to 255. An empty search initialiser gives three zeros, so black itself
// cannot be named as a search colour.
struct VibrantScheme {
  int primary[3];
  int search[3];  // all zero: the primary colour
};

constexpr VibrantScheme kVibrantSchemes[] = {
    {{255, 67, 81}, {}},
    {{253, 102, 49}, {}},
    {{252, 136, 15}, {}},
    {{252, 136, 15}, {230, 126, 34}},
    {{252, 136, 15}, {216, 103, 61}},
    {{254, 174, 27}, {}},
    {{255, 212, 38}, {}},
    {{73, 232, 69}, {}},
    {{73, 232, 69}, {165, 222, 55}},
    {{40, 205, 251}, {}},
    {{40, 205, 251}, {85, 218, 225}},
    {{27, 154, 247}, {}},
    {{27, 154, 247}, {52, 152, 219}},
    {{27, 154, 247}, {41, 128, 185}},
    {{123, 114, 233}, {}},
    {{219, 73, 216}, {}},
    {{237, 70, 148}, {}},
};

std::shared_ptr<const platform::Color> deviceColor(const int rgb[3]) {
  return platform::Color::deviceRGB(rgb[0] / 255.0, rgb[1] / 255.0, rgb[2] / 255.0, 1);
}

// The running result for one colour set: its search colour as integers, how many pixels came
// close, and the sum of their distances, from which the mean is taken.
struct Tally {
  int red = 0, green = 0, blue = 0;
  std::uint64_t hits = 0;
  double distanceSum = 0;
};

}  // namespace

std::shared_ptr<QNImageColorSet> QNImageColorSet::vibrantColorSetWithNeutralBackgroundColor(
    const QNColorSet::ColorPtr& neutral) {
  std::vector<std::shared_ptr<QNColorSet>> sets;
  for (const VibrantScheme& scheme : kVibrantSchemes) {
    auto primary = deviceColor(scheme.primary);
    // One non-zero component is enough to count as a search colour of its own.
    bool ownSearch = scheme.search[0] || scheme.search[1] || scheme.search[2];
    sets.push_back(ownSearch ? QNColorSet::colorSetWithPrimaryColor(primary, neutral,
                                                                    deviceColor(scheme.search))
                             : QNColorSet::colorSetWithPrimaryColor(primary, neutral));
  }
  auto result = std::make_shared<QNImageColorSet>();
  result->setColorSets(std::move(sets));
  return result;
}

std::shared_ptr<QNImageColorSet> QNImageColorSet::vibrantGradientsColorSet() {
  return std::make_shared<QNImageColorSet>();
}

std::vector<std::shared_ptr<QNColorSet>> QNImageColorSet::colorSets() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return colorSets_;
}

void QNImageColorSet::setColorSets(std::vector<std::shared_ptr<QNColorSet>> sets) {
  std::lock_guard<std::mutex> lock(mutex_);
  colorSets_ = std::move(sets);
}

std::shared_ptr<QNColorSet> QNImageColorSet::colorSetForImage(const platform::BitmapImageRep* image,
                                                              platform::Size sampleSize) const {
  // Works on a copy, so the indexes of sets and tallies stay matched even if setColorSets runs
  // meanwhile.
  auto sets = colorSets();
  if (!image || sets.empty()) return nullptr;
  std::vector<Tally> tallies(sets.size());
  for (std::size_t i = 0; i < sets.size(); ++i) {
    auto search = sets[i]->searchColor();
    if (!search) continue;
    // The cast drops the fraction: a component of 0.5 gives 127.5 and is stored as 127.
    tallies[i].red = static_cast<int>(search->redComponent() * 255);
    tallies[i].green = static_cast<int>(search->greenComponent() * 255);
    tallies[i].blue = static_cast<int>(search->blueComponent() * 255);
  }
  // Fractions are dropped here too, so a width of 32.9 samples 32 columns.
  int w = static_cast<int>(sampleSize.width), h = static_cast<int>(sampleSize.height);
  auto sample = platform::GraphicsContext::bitmapContext(
      {static_cast<double>(w), static_cast<double>(h)}, 1, false);
  if (!sample) return nullptr;
  sample->drawBitmap(*image,
                     platform::Rect{{0, 0},
                                    {static_cast<double>(image->pixelsWide()),
                                     static_cast<double>(image->pixelsHigh())}},
                     platform::Rect{{0, 0}, {static_cast<double>(w), static_cast<double>(h)}},
                     platform::CompositingOperation::SourceOver, 1, false);
  // Drawing must be finished before the pixels are read below.
  sample->flush();
  const auto& bitmap = *sample->bitmap();
  std::uint64_t total = 0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // Premultiplied components: transparent pixels read as black.
      int r = bitmap.byteAt(x, y, 1), g = bitmap.byteAt(x, y, 2), b = bitmap.byteAt(x, y, 3);
      for (Tally& tally : tallies) {
        int dr = r - tally.red, dg = g - tally.green, db = b - tally.blue;
        float distance = std::sqrt(static_cast<float>(dr * dr + dg * dg + db * db));
        // The limit itself is excluded. One pixel can count for several schemes: 255, 136, 15 lies
        // 3 from the search colour 252, 136, 15 and about 33 from 230, 126, 34, and adds to total
        // for both. Each built-in search colour has a component of at least 185, so black pixels
        // hit none of them.
        if (distance < 75) {
          ++tally.hits;
          tally.distanceSum += distance;
          ++total;
        }
      }
    }
  }
  // This is a share of all hits, not of all pixels, and the division rounds down: 50 hits give a
  // threshold of 10, but 4 hits give 0.
  std::uint64_t threshold = (20 * total) / 100;
  std::shared_ptr<QNColorSet> best;
  double bestMean = std::numeric_limits<double>::max();
  for (std::size_t i = 0; i < sets.size(); ++i) {
    // The zero test is needed because the threshold can be 0, and the mean below would then divide
    // by zero.
    if (tallies[i].hits == 0 || tallies[i].hits < threshold) continue;
    double mean = tallies[i].distanceSum / static_cast<double>(tallies[i].hits);
    // The strict comparison keeps the earlier set when two means are equal.
    if (mean < bestMean) {
      bestMean = mean;
      best = sets[i];
    }
  }
  return best;
}
