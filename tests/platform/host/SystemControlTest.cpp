/*
 * Checks a table of named system values that are read as raw bytes, with status codes in the style
 * of errno. The helper read() fetches a value in two calls, and the tests decode the bytes as a
 * string or an integer. Values come from simulated defaults, from the running machine, from the
 * device registry in the case of the model, or from explicit setters. All of that is static state,
 * which resetForTesting() returns to the defaults.
 */
#include "platform/host/SystemControl.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/host/DeviceRegistry.h"

namespace {

using platform::SystemControl;

// The first call passes no buffer and learns the size; the second fills a vector of that size. If
// the first fails, the result is empty and status says why.
std::vector<std::uint8_t> read(std::string_view name, int* status) {
  std::size_t size = 0;
  *status = SystemControl::valueByName(name, nullptr, &size);
  if (*status != 0) return {};
  std::vector<std::uint8_t> bytes(size);
  *status = SystemControl::valueByName(name, bytes.data(), &size);
  return bytes;
}

TEST(SystemControl, DefaultsDescribeTheSimulatedMachine) {
  int status = 0;
  std::vector<std::uint8_t> brand = read("machdep.cpu.brand_string", &status);
  // Building the string from a bare pointer needs the value to carry its own terminating zero
  // byte.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(brand.data())),
            "Intel(R) Core(TM) i5-4278U CPU @ 2.60GHz");
  std::vector<std::uint8_t> memory = read("hw.memsize", &status);
  ASSERT_EQ(memory.size(), 8u);
  std::uint64_t bytes = 0;
  std::memcpy(&bytes, memory.data(), 8);
  EXPECT_EQ(bytes, 8ULL << 30);
}

TEST(SystemControl, RunningMachineFactsWhenAskedFor) {
  SystemControl::useRunningMachineFacts(true);
  int status = 0;
  std::vector<std::uint8_t> ncpu = read("hw.ncpu", &status);
  ASSERT_EQ(status, 0);
  ASSERT_EQ(ncpu.size(), 4u);
  std::uint32_t count = 0;
  std::memcpy(&count, ncpu.data(), 4);
  // The count depends on the machine running the test, so only a lower bound can be checked.
  EXPECT_GE(count, 1u);
  EXPECT_EQ(read("hw.memsize", &status).size(), 8u);
  std::vector<std::uint8_t> release = read("kern.osrelease", &status);
  ASSERT_EQ(status, 0);
  ASSERT_FALSE(release.empty());
  EXPECT_EQ(release.back(), 0);
}

TEST(SystemControl, ModelFollowsThePlatformExpertUntilSet) {
  platform::DeviceRegistry::setPlatformModel("iMac18,3");
  int status = 0;
  std::vector<std::uint8_t> model = read("hw.model", &status);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(model.data())), "iMac18,3");
  const std::size_t handles = platform::DeviceRegistry::handleCount();
  read("hw.model", &status);
  EXPECT_EQ(platform::DeviceRegistry::handleCount(), handles);  // no handle leaks
  SystemControl::setString("hw.model", "Test1,1");
  model = read("hw.model", &status);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(model.data())), "Test1,1");
}

TEST(SystemControl, SizesAndFailures) {
  SystemControl::setInteger("test.three", 0x030201, 3);
  int status = 0;
  // Three bytes of 0x030201 are stored lowest first, giving 1, 2, 3.
  EXPECT_EQ(read("test.three", &status), (std::vector<std::uint8_t>{1, 2, 3}));
  std::size_t size = 2;
  std::uint8_t small[2];
  // The value needs three bytes and the buffer offers two.
  EXPECT_EQ(SystemControl::valueByName("test.three", small, &size), ENOMEM);
  EXPECT_EQ(SystemControl::valueByName("kern.nosuch", nullptr, &size), ENOENT);
  SystemControl::removeValue("hw.ncpu");
  EXPECT_EQ(SystemControl::valueByName("hw.ncpu", nullptr, &size), ENOENT);
  SystemControl::resetForTesting();
  // Reset works both ways: the removed default is back and the added value is gone.
  EXPECT_EQ(SystemControl::valueByName("hw.ncpu", nullptr, &size), 0);
  EXPECT_EQ(SystemControl::valueByName("test.three", nullptr, &size), ENOENT);
}

}  // namespace
