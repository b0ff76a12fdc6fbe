// Action codes: what a trigger asks the engine to do. The preferences list
// them by code (the index of a pop-up item) and the metrics use their
// identifiers as secondary keys, so the numbers are fixed.
#pragma once

#include <cstdint>

using TarnwellActionCode = std::int32_t;

inline constexpr TarnwellActionCode kTarnwellActionDoNothing = 0;
// 1 is unused: the preferences show a separator at that index.
inline constexpr TarnwellActionCode kTarnwellActionPreviousSpace = 2;
inline constexpr TarnwellActionCode kTarnwellActionNextSpace = 3;
inline constexpr TarnwellActionCode kTarnwellActionMissionControl = 4;
inline constexpr TarnwellActionCode kTarnwellActionApplicationWindows = 5;
inline constexpr TarnwellActionCode kTarnwellActionShowDesktop = 6;
inline constexpr TarnwellActionCode kTarnwellActionDashboard = 7;
inline constexpr TarnwellActionCode kTarnwellActionLaunchpad = 8;
inline constexpr TarnwellActionCode kTarnwellActionNotificationCenter = 9;

// Bits of the desktop mode mask: the Mission Control mode on screen.
inline constexpr std::uint32_t kTarnwellDesktopModeMissionControl = 0x01;
inline constexpr std::uint32_t kTarnwellDesktopModeApplicationWindows = 0x02;
inline constexpr std::uint32_t kTarnwellDesktopModeShowDesktop = 0x04;
inline constexpr std::uint32_t kTarnwellDesktopModeLaunchpad = 0x08;
inline constexpr std::uint32_t kTarnwellDesktopModeDashboard = 0x10;
inline constexpr std::uint32_t kTarnwellDesktopModeNotificationCenter = 0x20;
