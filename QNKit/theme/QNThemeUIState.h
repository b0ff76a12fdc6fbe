// The UI state of a themed view as one bit set: what the theme turns into
// colours, gradients and shadows.
#pragma once

#include <cstdint>

using QNThemeUIState = std::uint32_t;

inline constexpr QNThemeUIState QNThemeUIStateNormal = 1;
inline constexpr QNThemeUIState QNThemeUIStateInactive = 2;  // window not key, or no window
inline constexpr QNThemeUIState QNThemeUIStateSelected = 4;
inline constexpr QNThemeUIState QNThemeUIStateHovered = 8;
inline constexpr QNThemeUIState QNThemeUIStatePressed = 16;  // replaces Normal
inline constexpr QNThemeUIState QNThemeUIStateDisabled = 32;
inline constexpr QNThemeUIState QNThemeUIStateFirstResponder = 64;
// A control is drawn dimmed under this mask.
inline constexpr QNThemeUIState QNThemeUIStateDimmedMask =
    QNThemeUIStateInactive | QNThemeUIStateDisabled;
