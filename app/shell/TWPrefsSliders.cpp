/*
 * Builds the segment lists of two sliders and the texts their knobs show. Both lists go through
 * makeSegments, which localizes each label and gives the segments of one slider the same knob
 * function, so the text depends on the value and not on the segment it falls in.
 */
#include "app/shell/TWPrefsSliders.h"

#include <initializer_list>

#include "QNKit/NSCategories/QNNumberTools.h"
#include "app/engine/TarnwellLocalization.h"
#include "platform/core/Format.h"

namespace TWPrefsSliders {

namespace {

// The engine waits this much longer than the slider shows.
constexpr double kEngineDelayOffset = 0.5;

struct SegmentSpec {
  const char* label;
  double from, to;
  unsigned alignment;
};

QNLabelSliderSegments makeSegments(std::initializer_list<SegmentSpec> specs,
                                   std::string (*knobLabel)(double)) {
  QNLabelSliderSegments segments;
  for (const SegmentSpec& spec : specs) {
    segments.push_back(QNLabelSliderSegment::segmentWithRangeFromValue(
        spec.from, spec.to, TarnwellLocalizedString(spec.label), true, spec.alignment,
        [knobLabel](const QNLabelSliderSegment&, double value) { return knobLabel(value); }));
  }
  return segments;
}

}  // namespace

QNLabelSliderSegments sensitivitySegments() {
  return makeSegments({{"Later", -100, -1, QNLabelSliderSegment::kAlignLeft},
                       {"Default", -1, 1, QNLabelSliderSegment::kAlignCentre},
                       {"Sooner", 1, 100, QNLabelSliderSegment::kAlignRight}},
                      &sensitivityKnobLabel);
}

QNLabelSliderSegments delaySegments() {
  // The first segment is the single point 0, the value that delayKnobLabel also treats apart.
  return makeSegments({{"Never", 0, 0, QNLabelSliderSegment::kAlignLeft},
                       {"After 1.8 seconds", 0, 1.25, QNLabelSliderSegment::kAlignRight}},
                      &delayKnobLabel);
}

std::string sensitivityKnobLabel(double value) {
  const int whole = static_cast<int>(value);
  if (whole == 0) return TarnwellLocalizedString("Default");
  // The sign flips and the scale halves: 40 gives -20 % and -100 gives 50 %. The cast drops a
  // half, so 41 also gives -20 %.
  return platform::format("%d %%", static_cast<int>(whole * -0.5));
}

std::string delayKnobLabel(double value) {
  if (value == 0) return TarnwellLocalizedString("Never");
  // At the right end 1.25 + 0.5 = 1.75, which one fraction digit turns into the segment label's
  // 1.8.
  const auto seconds = QNNumberTools::localizedStringFormattedWithDecimalStyleWithMinimumDigits(
      platform::Value(value + kEngineDelayOffset), 1, 1);
  return platform::format(TarnwellLocalizedString("After %@ seconds"), seconds.value_or(""));
}

}  // namespace TWPrefsSliders
