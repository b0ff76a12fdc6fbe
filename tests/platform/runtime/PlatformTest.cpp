#include "platform/runtime/Platform.h"

#include <gtest/gtest.h>

#include <thread>

TEST(PlatformTest, TheTestThreadIsTheMainThread) {
  EXPECT_TRUE(platform::isMainThread());
  bool other = true;
  std::thread([&] { other = platform::isMainThread(); }).join();
  EXPECT_FALSE(other);
}
