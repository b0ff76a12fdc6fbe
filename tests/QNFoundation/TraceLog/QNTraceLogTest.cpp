/*
 * Feeds entries to a trace log and compares the rendered text line by line. Entries are grouped by
 * an identifier, and rendering turns one group into lines whose indentation, time column and
 * location depend on the option bits and a maximum age. The clock stands still unless a test moves
 * it, so exact times can be expected. Entries without an identifier go to the platform log
 * instead, where a capture picks them up.
 */
#include "QNFoundation/TraceLog/QNTraceLog.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/runtime/Clock.h"
#include "platform/testing/LogCapture.h"
#include "platform/testing/RunLoopPump.h"

namespace {

using platform::testing::runMainFor;

constexpr const char* kFile = "/src/QNKit/Network/Request.cpp";

// A newline at the end of the text adds no empty last element, and empty text gives an empty list.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) result.push_back(line);
  return result;
}

class TraceLogTest : public ::testing::Test {
 protected:
  // Each test gets its own log, so entries do not carry over and the creation time is the start of
  // the test.
  std::shared_ptr<QNTraceLog> log_ = std::make_shared<QNTraceLog>();
};

TEST_F(TraceLogTest, IndentsByOpenFunctionsAndShortensRepeatedLocations) {
  // Entering A and then B opens two levels, and each leave closes one. The rendered lines show the
  // depth as it was when each entry was added.
  log_->enterIdentifier("req", "A", kFile, 10);
  log_->logIdentifier("req", "A", kFile, 11, "x");
  log_->enterIdentifier("req", "B", kFile, 20);
  log_->leaveIdentifier("req", "B", kFile, 21);
  log_->logIdentifier("req", "A", kFile, 12, "y");
  log_->leaveIdentifier("req", "A", kFile, 13);

  // One open function is worth 8 spaces. A leave line is printed at the depth of its matching
  // enter line, so "Leaving A" is back at the margin.
  const std::string indent(8, ' ');
  // The function name is left out when the line before belongs to the same function: x follows the
  // entry into A and shows only the file and line, while y follows B and names A again. The path
  // is cut to its last part.
  EXPECT_EQ(lines(log_->formattedLogForIdentifier("req", QNTraceLog::kIndentByDepth, 0)),
            (std::vector<std::string>{
                "0.0000 [---> Entered A",
                "0.0000" + indent + " [MSG] x [Request.cpp:11]",
                "0.0000" + indent + " [---> Entered B",
                "0.0000" + indent + " --->] Leaving B",
                "0.0000" + indent + " [MSG] y (A [Request.cpp:12])",
                "0.0000 --->] Leaving A",
            }));

  // Without the option nothing is indented; rendering keeps the entries.
  EXPECT_EQ(lines(log_->formattedLogForIdentifier("req", 0, 0))[1],
            "0.0000 [MSG] x [Request.cpp:11]");
}

TEST_F(TraceLogTest, NestedEntriesIndentDeeper) {
  log_->enterIdentifier("req", "A", kFile, 1);
  log_->enterIdentifier("req", "B", kFile, 2);
  log_->logIdentifier("req", "B", kFile, 3, "deep");
  auto rendered = lines(log_->formattedLogForIdentifier("req", QNTraceLog::kIndentByDepth, 0));
  ASSERT_EQ(rendered.size(), 3u);
  // Two functions are open, so the indent is 2 x 8 = 16 spaces.
  EXPECT_EQ(rendered[2], "0.0000" + std::string(16, ' ') + " [MSG] deep [Request.cpp:3]");
}

TEST_F(TraceLogTest, UnknownIdentifierRendersEmpty) {
  log_->enterIdentifier("other", "A", kFile, 1);
  EXPECT_EQ(log_->formattedLogForIdentifier("req", 0, 0), "");
  // Asking without an identifier gives the same empty text as asking for an unknown one.
  EXPECT_EQ(log_->formattedLogForIdentifier(std::nullopt, 0, 0), "");
}

TEST_F(TraceLogTest, TimeColumns) {
  // The entries are logged 2.0 s and 3.5 s after creation and rendered at 3.75 s. This gives 0 and
  // 1.5 counted from the first entry, 2.0 and 3.5 from creation, and -1.75 and -0.25 from now.
  runMainFor(2.0);
  log_->logIdentifier("req", "f", kFile, 1, "first");
  runMainFor(1.5);
  log_->logIdentifier("req", "f", kFile, 2, "second");
  runMainFor(0.25);

  struct Case {
    std::uint64_t options;
    const char* first;
    const char* second;
  };
  // The combined cases fix the precedence: time before now wins over both other options, and dates
  // win over time since creation. Dates drop the fraction, so 3.5 s shows as second 03.
  for (const Case& c : {
           Case{0, "0.0000", "1.5000"},
           Case{QNTraceLog::kTimesSinceCreation, "2.0000", "3.5000"},
           Case{QNTraceLog::kTimesBeforeNow, "-1.7500", "-0.2500"},
           Case{QNTraceLog::kTimesBeforeNow | QNTraceLog::kTimesAsDates |
                    QNTraceLog::kTimesSinceCreation,
                "-1.7500", "-0.2500"},
           Case{QNTraceLog::kTimesAsDates, "2026-03-02 09:00:02 +0000",
                "2026-03-02 09:00:03 +0000"},
           Case{QNTraceLog::kTimesAsDates | QNTraceLog::kTimesSinceCreation,
                "2026-03-02 09:00:02 +0000", "2026-03-02 09:00:03 +0000"},
       }) {
    // Adds the option bits to any failure message, since all cases share the same checks.
    SCOPED_TRACE(c.options);
    auto rendered = lines(log_->formattedLogForIdentifier("req", c.options, 0));
    ASSERT_EQ(rendered.size(), 2u);
    EXPECT_EQ(rendered[0], std::string(c.first) + " [MSG] first (f [Request.cpp:1])");
    EXPECT_EQ(rendered[1], std::string(c.second) + " [MSG] second [Request.cpp:2]");
  }
}

TEST_F(TraceLogTest, MaximumAgeLeavesOutOldEntriesAndRemovalTakesThemAll) {
  log_->logIdentifier("req", "f", kFile, 1, "old");
  runMainFor(15.0);
  log_->logIdentifier("req", "f", kFile, 2, "new");
  runMainFor(1.0);

  // Times count from the first entry rendered.
  EXPECT_EQ(lines(log_->formattedLogForIdentifier("req", 0, 10)),
            (std::vector<std::string>{"0.0000 [MSG] new (f [Request.cpp:2])"}));
  EXPECT_EQ(
      lines(log_->formattedLogForIdentifier("req", QNTraceLog::kRemoveAfterRendering, 10)).size(),
      1u);
  // The old entry was not rendered, yet it is gone too: removal clears the whole group and not
  // just the lines that were shown.
  EXPECT_EQ(log_->formattedLogForIdentifier("req", 0, 0), "");

  // Entries logged after a removal start a new list.
  log_->logIdentifier("req", "f", kFile, 3, "again");
  EXPECT_EQ(lines(log_->formattedLogForIdentifier("req", 0, 0)).size(), 1u);
}

TEST_F(TraceLogTest, LogFormatsItsMessageAndIgnoresANullFormat) {
  // %@ takes a string object, and %ld needs a long, hence 3L.
  log_->logIdentifier("req", "f", kFile, 1, "%@ has %ld items", std::string("cart"), 3L);
  // A null format adds no entry at all, not even an empty line.
  log_->logIdentifier("req", "f", kFile, 2, nullptr);
  EXPECT_EQ(log_->formattedLogForIdentifier("req", 0, 0),
            "0.0000 [MSG] cart has 3 items (f [Request.cpp:1])\n");
}

TEST_F(TraceLogTest, NilIdentifierIsReportedAndDropped) {
  // The capture must exist before the calls whose log lines it is to collect.
  platform::testing::LogCapture capture;
  log_->addLogEntryForIdentifier(std::nullopt, 2, "f", kFile, 1, "hello");
  // An enter entry has type 0 and no message, which is reported as "(null)".
  log_->enterIdentifier(std::nullopt, "g", kFile, 2);
  auto entry = std::make_shared<QNTraceLogEntry>();
  log_->addLogEntry(entry, std::nullopt);

  auto logged = capture.lines();
  ASSERT_EQ(logged.size(), 3u);
  EXPECT_EQ(logged[0],
            "QNTraceLog: not logging new entry with NIL identifier: type=2 functionName:f "
            "message:hello");
  EXPECT_EQ(logged[1],
            "QNTraceLog: not logging new entry with NIL identifier: type=0 functionName:g "
            "message:(null)");
  EXPECT_EQ(logged[2],
            "QNTraceLog: not logging new entry with NIL identifier: " + entry->description());
}

TEST_F(TraceLogTest, AddedEntryKeepsItsOwnFields) {
  auto entry = std::make_shared<QNTraceLogEntry>();
  entry->setType(QNTraceLogEntry::kTypeMessage);
  entry->setFunctionName("handler");
  entry->setFile("Handler.cpp");
  entry->setLine(42);
  entry->setLogMessage("made elsewhere");
  // The timestamp lies 1 s before the log was created, so its time since creation is negative. The
  // entry still comes second in the output, because entries keep the order in which they were
  // added.
  entry->setTimestamp(platform::Clock::now() - 1.0);
  log_->logIdentifier("req", "g", kFile, 7, "later");
  log_->addLogEntry(entry, "req");

  EXPECT_EQ(lines(log_->formattedLogForIdentifier("req", QNTraceLog::kTimesSinceCreation, 0)),
            (std::vector<std::string>{"0.0000 [MSG] later (g [Request.cpp:7])",
                                      "-1.0000 [MSG] made elsewhere (handler [Handler.cpp:42])"}));
}

TEST_F(TraceLogTest, EntriesFromManyThreadsKeepEachThreadsOrder) {
  constexpr int kThreads = 4;
  constexpr int kMessages = 100;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([this, t] {
      for (int i = 0; i < kMessages; ++i) {
        // The message is the loop index, so the rendered text alone shows whether one thread's
        // entries stayed in order.
        log_->logIdentifier("req", "t" + std::to_string(t), kFile, i, "%ld", static_cast<long>(i));
      }
    });
  }
  for (auto& thread : threads) thread.join();

  auto rendered = lines(log_->formattedLogForIdentifier("req", 0, 0));
  ASSERT_EQ(rendered.size(), static_cast<size_t>(kThreads * kMessages));
  std::vector<int> next(kThreads, 0);
  // No thread is known yet. The first line has no predecessor and must therefore name its
  // function, which sets this.
  int t = -1;
  for (const auto& line : rendered) {
    // "0.0000 [MSG] <i> (t<thread> [...])", or the short form "0.0000 [MSG] <i> [...]"
    // when the line before came from the same thread.
    int i = std::stoi(line.substr(std::string("0.0000 [MSG] ").size()));
    auto fn = line.find("(t");
    if (fn != std::string::npos) t = line[fn + 2] - '0';
    ASSERT_GE(t, 0) << line;
    // Threads may interleave freely, but each one's numbers must rise by one without gaps.
    EXPECT_EQ(i, next[t]) << line;
    next[t] = i + 1;
  }
  EXPECT_EQ(next, std::vector<int>(kThreads, kMessages));
}

TEST_F(TraceLogTest, SharedLogIsOneObject) {
  EXPECT_EQ(QNTraceLog::sharedTraceLog(), QNTraceLog::sharedTraceLog());
  EXPECT_NE(QNTraceLog::sharedTraceLog(), nullptr);
}

}  // namespace
