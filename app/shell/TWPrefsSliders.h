// The two sliders of the Navigator's options: their segments (labels from
// the "Localizable" table) and the texts their knobs show.
#pragma once

#include <string>

#include "QNKit/controls/QNLabelSlider.h"

namespace TWPrefsSliders {

// Screen-edge sensitivity, -100 to 100: "Later", "Default", "Sooner".
QNLabelSliderSegments sensitivitySegments();
// The delay before the Navigator shows, 0 to 1.25 s: "Never", then a delay.
QNLabelSliderSegments delaySegments();

// "Default" for values that truncate to 0, else the truncated value times
// -0.5 as a percentage ("-20 %").
std::string sensitivityKnobLabel(double value);
// "Never" for exactly 0, else the delay the engine waits (the value plus
// 0.5 s) with one fraction digit in the current locale.
std::string delayKnobLabel(double value);

}  // namespace TWPrefsSliders
