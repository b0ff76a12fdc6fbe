#include "platform/graphics/TextMeasurementCache.h"

#include <functional>
#include <utility>

namespace platform::text {

namespace {

void combine(std::size_t& seed, std::size_t value) {
  seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

}  // namespace

MeasurementCache& MeasurementCache::sharedLocked() {
  static MeasurementCache cache;
  return cache;
}

std::size_t MeasurementCache::KeyHash::operator()(const MeasurementKey& key) const {
  std::size_t seed = std::hash<std::string_view>()(key.text);
  combine(seed, std::hash<std::string_view>()(key.family));
  combine(seed, std::hash<double>()(key.pointSize));
  combine(seed, std::hash<double>()(key.width));
  combine(seed, std::hash<double>()(key.height));
  combine(seed, std::hash<double>()(key.lineSpacing));
  combine(seed, static_cast<std::size_t>(key.operation) | (key.bold ? 4u : 0u) |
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
  if (entries_.size() >= kCapacity) entries_.clear();
  entries_.insert_or_assign(std::move(key), measured);
}

}  // namespace platform::text
