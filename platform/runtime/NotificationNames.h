// Names of the system notifications the platform itself posts.
#pragma once

namespace platform {

// Workspace centre: the machine is about to sleep / has woken.
inline constexpr const char* kWorkspaceWillSleepNotification = "NSWorkspaceWillSleepNotification";
inline constexpr const char* kWorkspaceDidWakeNotification = "NSWorkspaceDidWakeNotification";
// Default centre: the system time zone changed / the wall clock was set.
inline constexpr const char* kSystemTimeZoneDidChangeNotification =
    "NSSystemTimeZoneDidChangeNotification";
inline constexpr const char* kSystemClockDidChangeNotification = "NSSystemClockDidChangeNotification";
// Default centre: the application is about to terminate (posted once).
inline constexpr const char* kApplicationWillTerminateNotification =
    "NSApplicationWillTerminateNotification";

}  // namespace platform
