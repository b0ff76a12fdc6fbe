// Internal to the graphics library: the sizes pango measured, kept by what
// decides them (the text, the font, the paragraph settings that change line
// breaking and the box it was measured in). Layout passes measure the same
// labels again and again; shaping a text is far dearer than a lookup. The
// cache is bounded and starts over when full. Callers hold the text lock.
// Included by .cpp files only.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/graphics/Geometry.h"

namespace platform::text {

// Everything a measurement depends on; two keys alike measure alike.
struct MeasurementKey {
  enum class Operation { Size, BoundingRect };
  Operation operation = Operation::Size;
  std::string text;
  std::string family;
  bool bold = false;
  double pointSize = 0;
  int lineBreakMode = 0;
  int alignment = 0;
  double lineSpacing = 0;
  bool wrapped = false;
  double width = -1;
  double height = -1;
  bool truncatesLastLine = false;

  bool operator==(const MeasurementKey&) const = default;
};

class MeasurementCache {
 public:
  // Measurements kept before the cache starts over.
  static constexpr std::size_t kCapacity = 4096;

  // The one cache of the process; call with the text lock held.
  static MeasurementCache& sharedLocked();

  std::optional<Rect> find(const MeasurementKey& key) const;
  void insert(MeasurementKey key, const Rect& measured);
  std::size_t size() const { return entries_.size(); }

 private:
  struct KeyHash {
    std::size_t operator()(const MeasurementKey& key) const;
  };
  std::unordered_map<MeasurementKey, Rect, KeyHash> entries_;
};

}  // namespace platform::text
