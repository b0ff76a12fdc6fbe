/*
 * Checks that LogCapture gathers log lines while it exists, then puts back the sink it replaced.
 * Captures nest: the innermost one receives the lines, and the one outside it hears nothing until
 * the inner one ends.
 */
#include "platform/testing/LogCapture.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/core/Log.h"

namespace {

using platform::testing::LogCapture;

TEST(LogCaptureTest, CollectsLinesAndRestoresThePreviousSink) {
  std::vector<std::string> outer;
  // Stands for a sink installed before the capture, so the test can see it come back.
  const platform::LogSink saved =
      platform::setLogSink([&](std::string_view line) { outer.emplace_back(line); });
  {
    LogCapture capture;
    platform::log("first line\n");
    platform::log("second");
    // The newline that ends the first message is not part of the stored line.
    EXPECT_EQ(capture.lines(), (std::vector<std::string>{"first line", "second"}));
    EXPECT_TRUE(capture.contains("line"));
    EXPECT_FALSE(capture.contains("third"));
    {
      LogCapture inner;
      platform::log("inner only");
      EXPECT_TRUE(inner.contains("inner only"));
    }
    EXPECT_FALSE(capture.contains("inner only"));
    capture.clear();
    EXPECT_TRUE(capture.lines().empty());
  }
  platform::log("after");
  EXPECT_EQ(outer, (std::vector<std::string>{"after"}));
  // The sink above refers to the local vector, so it must be taken out before the test returns.
  platform::setLogSink(saved);
}

TEST(LogCaptureTest, CollectsFromManyThreads) {
  LogCapture capture;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([] {
      for (int i = 0; i < 100; ++i) platform::log("line");
    });
  }
  for (auto& thread : threads) thread.join();
  // 4 threads with 100 lines each make 400; a line lost between threads would lower the count.
  EXPECT_EQ(capture.lines().size(), 400u);
}

}  // namespace
