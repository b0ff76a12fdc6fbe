// What a session holds down, for one way of posting (globally, or to its
// application).
#pragma once

#include <cstdint>
#include <set>

struct RXCoreInputState {
  // Raw keys posted down and not yet up ("PressedKeycodesIndexes").
  std::set<std::uint16_t> pressedKeycodes;
  // Auxiliary keys posted down and not yet up ("PressedAuxCodesIndexes").
  std::set<std::uint16_t> pressedAuxCodes;
  // The modifier flags as the session last set them ("PressedModifiersMask").
  std::uint64_t pressedModifiersMask = 0;
  // Mouse buttons join here with mouse posting.
};
