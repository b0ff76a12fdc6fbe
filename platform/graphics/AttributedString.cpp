/*
 * Keeps the text as UTF-8 next to a list of runs whose UTF-16 lengths add up to the length of the
 * text. Edits build a new run list and pass it through merge(), which restores the normal form: no
 * empty runs and no equal neighbours. Measuring and drawing walk the runs in order, cutting each
 * run's text out of the string by its running start.
 */
#include "platform/graphics/AttributedString.h"

#include <algorithm>

#include "platform/core/Utf16.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/StringDrawing.h"

namespace platform {

AttributedString::AttributedString(std::string string, Value attributes)
    : string_(std::move(string)) {
  // Empty text gets no run, so attributes given with it are dropped.
  const std::size_t units = utf16Length(string_);
  if (units > 0) runs_.push_back({units, std::move(attributes)});
}

std::size_t AttributedString::length() const {
  std::size_t total = 0;
  for (const Run& run : runs_) total += run.length;
  return total;
}

// Walks the runs, adding up their starts. With runs of 3 and 2 units, index 3 falls in the second
// and reports the range {3, 2}; index 5 is past the end and reports the empty range {5, 0}.
Value AttributedString::attributesAtIndex(std::size_t index, Range* effectiveRange) const {
  std::size_t start = 0;
  for (const Run& run : runs_) {
    if (index < start + run.length) {
      if (effectiveRange) *effectiveRange = Range{start, run.length};
      return run.attributes;
    }
    start += run.length;
  }
  if (effectiveRange) *effectiveRange = Range{start, 0};
  return Value();
}

Value AttributedString::attributeAtIndex(std::string_view name, std::size_t index) const {
  Value attributes = attributesAtIndex(index);
  return attributes.isDictionary() ? attributes[name] : Value();
}

void AttributedString::setAttributes(const Value& attributes, Range range) {
  const std::size_t total = length();
  const std::size_t begin = std::min<std::size_t>(range.location, total);
  const std::size_t end = std::min<std::size_t>(begin + range.length, total);
  if (begin == end) return;
  // The parts of the runs before and after the range keep their attributes.
  std::vector<Run> ordered;
  std::size_t start = 0;
  for (const Run& run : runs_) {
    const std::size_t runEnd = start + run.length;
    if (start < begin) ordered.push_back({std::min(runEnd, begin) - start, run.attributes});
    start = runEnd;
  }
  // The new run sits between the kept parts. Setting B on {1, 2} of a single 5-unit run A gives
  // A1, B2, A2.
  ordered.push_back({end - begin, attributes});
  start = 0;
  for (const Run& run : runs_) {
    const std::size_t runEnd = start + run.length;
    if (runEnd > end) ordered.push_back({runEnd - std::max(start, end), run.attributes});
    start = runEnd;
  }
  runs_ = std::move(ordered);
  merge();
}

void AttributedString::addAttribute(std::string_view name, Value value, Range range) {
  const std::size_t total = length();
  const std::size_t begin = std::min<std::size_t>(range.location, total);
  const std::size_t end = std::min<std::size_t>(begin + range.length, total);
  // Each run inside the range gets the attribute on top of its own.
  std::vector<std::pair<Range, Value>> changes;
  std::size_t start = 0;
  for (const Run& run : runs_) {
    const std::size_t runEnd = start + run.length;
    const std::size_t from = std::max(start, begin), to = std::min(runEnd, end);
    if (from < to) {
      Dictionary attributes =
          run.attributes.isDictionary() ? run.attributes.asDictionary() : Dictionary{};
      attributes[Value(std::string(name))] = value;
      changes.push_back({Range{from, to - from}, Value(std::move(attributes))});
    }
    start = runEnd;
  }
  // Applied only after the walk, because setAttributes replaces the run list being iterated. The
  // collected ranges stay valid since it never changes the total length.
  for (const auto& [changed, attributes] : changes) setAttributes(attributes, changed);
}

void AttributedString::replaceCharactersInRange(Range range, std::string_view text) {
  const std::size_t total = length();
  const std::size_t begin = std::min<std::size_t>(range.location, total);
  const std::size_t end = std::min<std::size_t>(begin + range.length, total);
  const auto bytes = utf8RangeForUtf16Range(string_, Range{begin, end - begin});
  // Without a matching byte range neither the text nor the runs are touched, so the two cannot
  // drift apart.
  if (!bytes) return;
  // At the end of the text there is no unit at `begin`, so the last unit lends its attributes;
  // empty text has none to lend.
  Value attributes = begin < total ? attributesAtIndex(begin)
                                   : (begin > 0 ? attributesAtIndex(begin - 1) : Value());
  std::vector<Run> runs;
  std::size_t start = 0;
  bool inserted = false;
  const std::size_t added = utf16Length(text);
  for (const Run& run : runs_) {
    const std::size_t runEnd = start + run.length;
    if (start < begin) runs.push_back({std::min(runEnd, begin) - start, run.attributes});
    // The new run goes in once, at the first run that reaches `begin`, after that run's kept front
    // part. Replacing {2, 2} in A3 B3 with three units gives A2 A3 B2, which merges to A5 B2.
    if (!inserted && runEnd >= begin) {
      if (added > 0) runs.push_back({added, attributes});
      inserted = true;
    }
    if (runEnd > end) runs.push_back({runEnd - std::max(start, end), run.attributes});
    start = runEnd;
  }
  // Reached only when there were no runs, that is, when the text was empty.
  if (!inserted && added > 0) runs.push_back({added, attributes});
  string_.replace(bytes->offset, bytes->length, text);
  runs_ = std::move(runs);
  merge();
}

void AttributedString::merge() {
  std::vector<Run> merged;
  for (Run& run : runs_) {
    if (run.length == 0) continue;
    if (!merged.empty() && merged.back().attributes == run.attributes) {
      merged.back().length += run.length;
    } else {
      merged.push_back(std::move(run));
    }
  }
  runs_ = std::move(merged);
}

Size AttributedString::size() const {
  Size total;
  std::size_t start = 0;
  for (const Run& run : runs_) {
    const auto text = substringWithUtf16Range(string_, Range{start, run.length});
    const Size size = StringDrawing::sizeWithAttributes(text.value_or(""), run.attributes);
    total.width += size.width;
    total.height = std::max(total.height, size.height);
    start += run.length;
  }
  return total;
}

void AttributedString::drawInRect(const Rect& rect) const {
  auto context = GraphicsContext::currentContext();
  if (!context) return;
  // The saved state bounds the clip to this call; each run gets the rect's full height and its own
  // measured width, and the clip cuts what passes the right edge.
  context->saveGraphicsState();
  context->clipToRect(rect);
  double x = rect.origin.x;
  std::size_t start = 0;
  for (const Run& run : runs_) {
    const std::string text =
        substringWithUtf16Range(string_, Range{start, run.length}).value_or("");
    const Size size = StringDrawing::sizeWithAttributes(text, run.attributes);
    StringDrawing::drawInRect(text, Rect{{x, rect.origin.y}, {size.width, rect.size.height}},
                              run.attributes);
    x += size.width;
    start += run.length;
  }
  context->restoreGraphicsState();
}

// Comparing run lists is enough because merge() leaves one form for the same attributes over the
// same text.
bool operator==(const AttributedString& a, const AttributedString& b) {
  return a.string_ == b.string_ && a.runs_ == b.runs_;
}

}  // namespace platform
