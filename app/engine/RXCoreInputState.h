// What a session holds down, for one way of posting (globally, or to its
// application).
#pragma once

#include <cstdint>
#include <set>

// Buttons are numbered 0 left, 1 right, 2 and up the others.
struct RXCoreMouseButtonState {
  // Bit n set while button n is down.
  std::uint64_t pressedButtons = 0;
  // The click state of the current click sequence.
  std::int64_t clickCount = 0;
  std::uint32_t lastButton = 0;
  // Seconds since the reference date.
  double lastPressTime = 0;
  // Set by every posted movement; clears the click count at the next release.
  bool movedSincePress = false;
};

struct RXCoreInputState {
  // Raw keys posted down and not yet up ("PressedKeycodesIndexes").
  std::set<std::uint16_t> pressedKeycodes;
  // Auxiliary keys posted down and not yet up ("PressedAuxCodesIndexes").
  std::set<std::uint16_t> pressedAuxCodes;
  // The modifier flags as the session last set them ("PressedModifiersMask").
  std::uint64_t pressedModifiersMask = 0;
  // The mouse buttons the session pressed and its click sequence
  // ("MouseButtonStateData").
  RXCoreMouseButtonState mouseButtonState;
};
