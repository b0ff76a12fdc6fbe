#include "platform/host/HostConfiguration.h"

#include <atomic>
#include <mutex>

namespace platform {
namespace {

constexpr double kDefaultAppKitVersionNumber = 1671.6;
constexpr OSVersion kDefaultOSVersion{10, 14, 6};

std::atomic<double> gAppKitVersionNumber{kDefaultAppKitVersionNumber};

std::mutex gOSVersionMutex;
OSVersion gOSVersion = kDefaultOSVersion;

}  // namespace

double HostConfiguration::appKitVersionNumber() {
  return gAppKitVersionNumber.load(std::memory_order_relaxed);
}

void HostConfiguration::setAppKitVersionNumber(double version) {
  gAppKitVersionNumber.store(version, std::memory_order_relaxed);
}

OSVersion HostConfiguration::osVersion() {
  std::lock_guard<std::mutex> guard(gOSVersionMutex);
  return gOSVersion;
}

void HostConfiguration::setOsVersion(OSVersion version) {
  std::lock_guard<std::mutex> guard(gOSVersionMutex);
  gOSVersion = version;
}

void HostConfiguration::reset() {
  setAppKitVersionNumber(kDefaultAppKitVersionNumber);
  setOsVersion(kDefaultOSVersion);
}

}  // namespace platform
