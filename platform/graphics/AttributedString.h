// Text with attributes over ranges of it (the attribute dictionaries of
// StringDrawing.h), counted in UTF-16 units as the platform counts them.
// Measured and drawn on one line, run after run.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Value.h"

namespace platform {

class AttributedString {
 public:
  AttributedString() = default;
  // The whole text with one set of attributes (a dictionary, or nil).
  explicit AttributedString(std::string string, Value attributes = Value());

  const std::string& string() const { return string_; }
  // In UTF-16 units.
  std::size_t length() const;

  // The attributes at the unit (nil past the end); `effectiveRange`, when
  // given, receives the range of the run that holds it.
  Value attributesAtIndex(std::size_t index, Range* effectiveRange = nullptr) const;
  Value attributeAtIndex(std::string_view name, std::size_t index) const;
  // Ranges past the end are cut to it.
  void setAttributes(const Value& attributes, Range range);
  void addAttribute(std::string_view name, Value value, Range range);
  // The new text takes the attributes of the first replaced unit (or of the
  // unit before an insertion point).
  void replaceCharactersInRange(Range range, std::string_view text);

  // One line: the widths of the runs added, the tallest run's height.
  Size size() const;
  // Runs side by side from the rect's top left, clipped to the rect.
  void drawInRect(const Rect& rect) const;

  friend bool operator==(const AttributedString& a, const AttributedString& b);

 private:
  struct Run {
    std::size_t length;  // UTF-16 units
    Value attributes;
    friend bool operator==(const Run&, const Run&) = default;
  };
  void merge();

  std::string string_;
  std::vector<Run> runs_;
};

}  // namespace platform
