// Status numbers, message types and names of the device registry (our
// stand-in for the kernel's driver registry). The numbers are the host's own,
// because callers store and compare them (and put them into Mach-domain
// errors), so they must not change.
#pragma once

#include <cstdint>
#include <string_view>

namespace platform {

// A reference to a registry object held by this process: an entry (service),
// an iterator, a notification or the main port. 0 is no object.
using DeviceHandle = std::uint32_t;
// Identifies a registry entry for as long as it exists; never reused while the
// registry lives.
using RegistryEntryID = std::uint64_t;
// 0 or one of the failures below.
using DeviceStatus = std::int32_t;

inline constexpr DeviceHandle kDeviceHandleNone = 0;
// The main port every process may use without asking for it.
inline constexpr DeviceHandle kDefaultMainPort = 0;

inline constexpr DeviceStatus kDeviceStatusSuccess = 0;
inline constexpr DeviceStatus kDeviceStatusError = static_cast<DeviceStatus>(0xe00002bc);
inline constexpr DeviceStatus kDeviceStatusNoMemory = static_cast<DeviceStatus>(0xe00002bd);
inline constexpr DeviceStatus kDeviceStatusNoDevice = static_cast<DeviceStatus>(0xe00002c0);
inline constexpr DeviceStatus kDeviceStatusBadArgument = static_cast<DeviceStatus>(0xe00002c2);
inline constexpr DeviceStatus kDeviceStatusExclusiveAccess = static_cast<DeviceStatus>(0xe00002c5);
inline constexpr DeviceStatus kDeviceStatusUnsupported = static_cast<DeviceStatus>(0xe00002c7);
inline constexpr DeviceStatus kDeviceStatusTimeout = static_cast<DeviceStatus>(0xe00002d6);
inline constexpr DeviceStatus kDeviceStatusNotFound = static_cast<DeviceStatus>(0xe00002f0);

// Interest messages. Termination goes to general-interest clients, busy-state
// changes to busy-interest clients; any other type is a general message.
inline constexpr std::uint32_t kDeviceMessageServiceIsTerminated = 0xe0000010;
inline constexpr std::uint32_t kDeviceMessageServiceBusyStateChange = 0xe0000120;

// The one plane the registry has.
inline constexpr std::string_view kServicePlane = "IOService";

// Interest types.
inline constexpr std::string_view kGeneralInterest = "IOGeneralInterest";
inline constexpr std::string_view kBusyInterest = "IOBusyInterest";

// Matching notification types. The first three report entries as they are
// published (an entry is published once, when it is added); the last one
// reports entries as they terminate.
inline constexpr std::string_view kFirstMatchNotification = "IOServiceFirstMatch";
inline constexpr std::string_view kMatchedNotification = "IOServiceMatched";
inline constexpr std::string_view kPublishNotification = "IOServicePublish";
inline constexpr std::string_view kTerminatedNotification = "IOServiceTerminate";

// Matching dictionary keys (see DeviceMatching.h).
inline constexpr std::string_view kProviderClassKey = "IOProviderClass";
inline constexpr std::string_view kRegistryEntryIDKey = "IORegistryEntryID";
inline constexpr std::string_view kNameMatchKey = "IONameMatch";
inline constexpr std::string_view kPropertyMatchKey = "IOPropertyMatch";

// The platform expert: the root of the service plane, which describes the
// machine.
inline constexpr std::string_view kPlatformExpertDeviceClass = "IOPlatformExpertDevice";
inline constexpr std::string_view kPlatformModelKey = "model";  // zero-terminated bytes
inline constexpr std::string_view kPlatformSerialNumberKey = "IOPlatformSerialNumber";
inline constexpr std::string_view kPlatformUUIDKey = "IOPlatformUUID";

}  // namespace platform
