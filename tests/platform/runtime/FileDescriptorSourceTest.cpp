#include "platform/runtime/FileDescriptorSource.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <thread>

#include "platform/core/UniqueFd.h"
#include "platform/runtime/Clock.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/RunLoopSource.h"
#include "platform/runtime/Thread.h"
#include "platform/testing/RunLoopPump.h"

namespace platform {
namespace {

using testing::drainMainQueue;
using testing::runMainUntilCondition;

struct Pipe {
  UniqueFd readEnd, writeEnd;
  Pipe() {
    int fds[2];
    EXPECT_EQ(::pipe2(fds, O_CLOEXEC | O_NONBLOCK), 0);
    readEnd.reset(fds[0]);
    writeEnd.reset(fds[1]);
  }
  void write(char byte) { ASSERT_EQ(::write(writeEnd.get(), &byte, 1), 1); }
  int drain() {
    char buffer[16];
    int total = 0;
    for (ssize_t got; (got = ::read(readEnd.get(), buffer, sizeof buffer)) > 0;) total += got;
    return total;
  }
};

// Readiness is reported on the loop's thread, once, until the callback
// re-arms; time does not move meanwhile.
TEST(FileDescriptorSourceTest, ReportsReadinessOnceOnTheLoopUntilEnabledAgain) {
  Pipe pipe;
  int reports = 0;
  int bytes = 0;
  bool onMain = false;
  std::shared_ptr<FileDescriptorSource> source;
  source = FileDescriptorSource::create(
      pipe.readEnd.get(),
      [&] {
        ++reports;
        onMain = Thread::isMainThread();
        bytes += pipe.drain();
      },
      nullptr);
  ASSERT_TRUE(source);
  RunLoop::main().addSource(source->runLoopSource(), kRunLoopCommonModes);
  const AbsoluteTime start = Clock::now();

  drainMainQueue();
  EXPECT_EQ(reports, 0);
  pipe.write('a');
  ASSERT_TRUE(runMainUntilCondition([&] { return reports == 1; }));
  EXPECT_TRUE(onMain);
  EXPECT_EQ(bytes, 1);

  // Disarmed: more bytes wait for enable(). A second source, readable after
  // them, shows the watcher had its chance to report.
  pipe.write('b');
  pipe.write('c');
  Pipe witnessPipe;
  bool witnessed = false;
  auto witness = FileDescriptorSource::create(
      witnessPipe.readEnd.get(), [&] { witnessed = true; }, nullptr);
  ASSERT_TRUE(witness);
  RunLoop::main().addSource(witness->runLoopSource(), kRunLoopCommonModes);
  witnessPipe.write('w');
  ASSERT_TRUE(runMainUntilCondition([&] { return witnessed; }));
  drainMainQueue();
  EXPECT_EQ(reports, 1);
  source->enable();
  ASSERT_TRUE(runMainUntilCondition([&] { return reports == 2; }));
  EXPECT_EQ(bytes, 3);
  EXPECT_EQ(Clock::now(), start);
  source->invalidate();
}

// After invalidate nothing is reported and the loop lets go of the source;
// end of file counts as readable.
TEST(FileDescriptorSourceTest, InvalidatedSourcesStayQuietAndEndOfFileIsReadable) {
  Pipe quiet;
  int quietReports = 0;
  auto invalidated = FileDescriptorSource::create(
      quiet.readEnd.get(), [&] { ++quietReports; }, nullptr);
  ASSERT_TRUE(invalidated);
  RunLoop::main().addSource(invalidated->runLoopSource(), kRunLoopCommonModes);
  invalidated->invalidate();
  EXPECT_FALSE(invalidated->isValid());
  EXPECT_FALSE(RunLoop::main().containsSource(invalidated->runLoopSource(), kRunLoopDefaultMode));
  quiet.write('x');

  // A second source on the same kind of event serves as the witness that
  // the watcher had its chance to report.
  Pipe closed;
  bool sawEnd = false;
  auto witness = FileDescriptorSource::create(
      closed.readEnd.get(), [&] { sawEnd = closed.drain() == 0; }, nullptr);
  ASSERT_TRUE(witness);
  RunLoop::main().addSource(witness->runLoopSource(), kRunLoopCommonModes);
  closed.writeEnd.reset();
  ASSERT_TRUE(runMainUntilCondition([&] { return sawEnd; }));
  drainMainQueue();
  EXPECT_EQ(quietReports, 0);
}

TEST(FileDescriptorSourceTest, RefusesWhatCannotBeWatched) {
  Error error;
  EXPECT_FALSE(FileDescriptorSource::create(
      -1, [] {}, &error));
  EXPECT_EQ(error.code(), EBADF);
  // A regular file is always ready: epoll refuses it.
  char path[] = "/tmp/fd-source-XXXXXX";
  UniqueFd file(::mkstemp(path));
  ASSERT_TRUE(file);
  ::unlink(path);
  EXPECT_FALSE(FileDescriptorSource::create(
      file.get(), [] {}, &error));
  EXPECT_EQ(error.code(), EPERM);
}

// A source added to a background thread's loop reports there.
TEST(FileDescriptorSourceTest, ReportsOnTheThreadWhoseLoopHoldsIt) {
  Pipe pipe;
  std::atomic<bool> reported{false};
  std::atomic<bool> onWorker{false};
  auto source = FileDescriptorSource::create(
      pipe.readEnd.get(),
      [&] {
        onWorker = !Thread::isMainThread();
        reported = true;
        RunLoop::current().stop();
      },
      nullptr);
  ASSERT_TRUE(source);
  std::thread worker([&] {
    RunLoop::current().addSource(source->runLoopSource(), kRunLoopDefaultMode);
    pipe.write('a');
    while (!reported) RunLoop::current().runInMode(kRunLoopDefaultMode, 60, true);
  });
  worker.join();
  EXPECT_TRUE(onWorker);
  source->invalidate();
}

}  // namespace
}  // namespace platform
