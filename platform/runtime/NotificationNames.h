// Names of the system notifications the platform itself posts.
#pragma once

namespace platform {

// Workspace centre: the machine is about to sleep / has woken.
inline constexpr const char* kWorkspaceWillSleepNotification = "NSWorkspaceWillSleepNotification";
inline constexpr const char* kWorkspaceDidWakeNotification = "NSWorkspaceDidWakeNotification";
// Workspace centre: the displays went to sleep / woke up.
inline constexpr const char* kWorkspaceScreensDidSleepNotification =
    "NSWorkspaceScreensDidSleepNotification";
inline constexpr const char* kWorkspaceScreensDidWakeNotification =
    "NSWorkspaceScreensDidWakeNotification";
// Default centre: the displays were added, removed or rearranged.
inline constexpr const char* kApplicationDidChangeScreenParametersNotification =
    "NSApplicationDidChangeScreenParametersNotification";
// Workspace centre: an application was launched, terminated, activated,
// hidden or shown again; the user info describes it with the
// "NSApplication…" keys of the process world.
inline constexpr const char* kWorkspaceDidLaunchApplicationNotification =
    "NSWorkspaceDidLaunchApplicationNotification";
inline constexpr const char* kWorkspaceDidTerminateApplicationNotification =
    "NSWorkspaceDidTerminateApplicationNotification";
inline constexpr const char* kWorkspaceDidActivateApplicationNotification =
    "NSWorkspaceDidActivateApplicationNotification";
inline constexpr const char* kWorkspaceDidHideApplicationNotification =
    "NSWorkspaceDidHideApplicationNotification";
inline constexpr const char* kWorkspaceDidUnhideApplicationNotification =
    "NSWorkspaceDidUnhideApplicationNotification";
// Default centre: the running application became active, resigned active, hid.
inline constexpr const char* kApplicationDidBecomeActiveNotification =
    "NSApplicationDidBecomeActiveNotification";
inline constexpr const char* kApplicationDidResignActiveNotification =
    "NSApplicationDidResignActiveNotification";
inline constexpr const char* kApplicationDidHideNotification = "NSApplicationDidHideNotification";
// Default centre: the application is about to resign active (its name only:
// observers such as the resource mediator listen for it; nothing posts it yet).
inline constexpr const char* kApplicationWillResignActiveNotification =
    "NSApplicationWillResignActiveNotification";
// Default centre: the system time zone changed / the wall clock was set.
inline constexpr const char* kSystemTimeZoneDidChangeNotification =
    "NSSystemTimeZoneDidChangeNotification";
inline constexpr const char* kSystemClockDidChangeNotification =
    "NSSystemClockDidChangeNotification";
// Default centre: the application is about to terminate (posted once).
inline constexpr const char* kApplicationDidFinishLaunchingNotification =
    "NSApplicationDidFinishLaunchingNotification";
inline constexpr const char* kApplicationWillTerminateNotification =
    "NSApplicationWillTerminateNotification";

}  // namespace platform
