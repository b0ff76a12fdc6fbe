/*
 * Keeps text measurements in one process-wide hash map, so that a caller holding the text lock can
 * look a key up and insert the result after a miss. Nothing here locks; the map relies on the
 * caller's lock.
 */
#include "platform/graphics/TextMeasurementCache.h"

#include <functional>
#include <utility>

#include "platform/core/HashCombine.h"

namespace platform::text {

MeasurementCache& MeasurementCache::sharedLocked() {
  static MeasurementCache cache;
  return cache;
}

std::size_t MeasurementCache::KeyHash::operator()(const MeasurementKey& key) const {
  std::size_t seed = std::hash<std::string_view>()(key.text);
  hashCombine(seed, std::hash<std::string_view>()(key.family));
  hashCombine(seed, std::hash<double>()(key.pointSize));
  hashCombine(seed, std::hash<double>()(key.width));
  hashCombine(seed, std::hash<double>()(key.height));
  hashCombine(seed, std::hash<double>()(key.lineSpacing));
  // Packs the small fields into separate bits: the operation in bit 0, the flags worth 4, 8 and
  // 16, then the two modes from bits 5 and 12.
  hashCombine(seed, static_cast<std::size_t>(key.operation) | (key.bold ? 4u : 0u) |
                        (key.wrapped ? 8u : 0u) | (key.truncatesLastLine ? 16u : 0u) |
                        (static_cast<std::size_t>(key.lineBreakMode) << 5) |
                        (static_cast<std::size_t>(key.alignment) << 12));
  return seed;
}

std::optional<Rect> MeasurementCache::find(const MeasurementKey& key) const {
  auto found = entries_.find(key);
  if (found == entries_.end()) return std::nullopt;
  return found->second;
}

void MeasurementCache::insert(MeasurementKey key, const Rect& measured) {
  // Checked before the insertion, so the map does not grow past kCapacity.
  if (entries_.size() >= kCapacity) entries_.clear();
  entries_.insert_or_assign(std::move(key), measured);
}

}  // namespace platform::text
