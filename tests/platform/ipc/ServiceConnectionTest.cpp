/*
 * Drives service connections against a real service process: answers, crashes, broken streams,
 * refusals, failed starts, invalidation and sharing. The fixture connects but does not resume, so
 * each test decides when requests may flow. A request's reply and error handler fill the same
 * slot, and the test blocks on it. Two counters keep apart interruption, after which the next
 * request starts the service again, and invalidation, which is final. The last test only looks at
 * how service names map to programs.
 */
#include "platform/ipc/ServiceConnection.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <atomic>

#include "ServiceTestSupport.h"
#include "platform/ipc/ServiceCoding.h"
#include "platform/ipc/ServiceDirectory.h"
#include "platform/ipc/ServiceErrors.h"

namespace platform::testing {
namespace {

class ServiceConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    registerServiceCodingClasses();
    // Clears what an earlier test put into the directory, such as a program path that cannot
    // start, before the test service is registered.
    ServiceDirectory::resetForTesting();
    registerTestService();
    connection_ = ServiceConnection::connectToService(kTestServiceName);
    ASSERT_TRUE(connection_);
    connection_->setRemoteObjectInterface(testServiceInterface());
    // The handlers may run after the test: they count into shared counters.
    connection_->setInterruptionHandler([n = interruptions_] { ++*n; });
    connection_->setInvalidationHandler([n = invalidations_] { ++*n; });
  }
  void TearDown() override {
    // The connection goes first, so its service is let go before the directory entries change.
    connection_.reset();
    ServiceDirectory::resetForTesting();
  }

  // A further connection to the test service, resumed.
  static std::shared_ptr<ServiceConnection> connectAgain() {
    // Sets no handlers, so the two counters speak for the fixture's own connection only.
    auto connection = ServiceConnection::connectToService(kTestServiceName);
    connection->setRemoteObjectInterface(testServiceInterface());
    connection->resume();
    return connection;
  }

  // Sends one request and answers the slot that collects its one answer.
  std::shared_ptr<AnswerSlot> send(const std::string& selector, Value argument,
                                   ServiceConnection* on = nullptr) {
    // Both callbacks share ownership of the slot, so one that runs after the caller has given up
    // still writes to live memory.
    auto slot = std::make_shared<AnswerSlot>();
    auto proxy = (on ? *on : *connection_)
                     .remoteObjectProxyWithErrorHandler([slot](std::shared_ptr<Error> error) {
                       slot->set(Answer{{}, std::move(error)});
                     });
    proxy.send(selector, {std::move(argument)}, [slot](Array reply) {
      slot->set(Answer{std::move(reply), nullptr});
    });
    return slot;
  }

  // Blocks until the answer comes. Requests that the service leaves hanging go through send()
  // instead, so that the test can go on and end them.
  Answer request(const std::string& selector, Value argument, ServiceConnection* on = nullptr) {
    return send(selector, std::move(argument), on)->wait();
  }

  // An answer without an error counts as 0, so comparing with an expected error code also fails
  // when the request succeeded.
  static std::int64_t codeOf(const Answer& a) { return a.error ? a.error->code() : 0; }

  std::shared_ptr<ServiceConnection> connection_;
  std::shared_ptr<std::atomic<int>> interruptions_ = std::make_shared<std::atomic<int>>(0);
  std::shared_ptr<std::atomic<int>> invalidations_ = std::make_shared<std::atomic<int>>(0);
};

TEST_F(ServiceConnectionTest, RequestIsAnsweredByTheStartedService) {
  connection_->resume();
  // A pid of 0 stands for no process: resuming alone does not launch the service.
  EXPECT_EQ(connection_->processIdentifier(), 0) << "nothing starts before the first request";
  Value nested = Value::dictionary(
      {{"list", Value::array({1, 2.5, "three", Value(Range{3, 4})})},
       {"error", Value(Error::create(
                     "Domain", 7, Value::dictionary({{"k", "v"}, {"at", Value(Point{1, 2})}})))}});
  Answer a = request("echo:withReply:", nested);
  ASSERT_FALSE(a.error) << a.error->description();
  ASSERT_EQ(a.reply.size(), 1u);
  EXPECT_EQ(a.reply[0]["list"], nested["list"]);
  // The error comes back as an object decoded from the reply, so its fields are checked one by
  // one, down to the point nested in its user info.
  auto error = a.reply[0]["error"].asObject<Error>();
  ASSERT_TRUE(error);
  EXPECT_EQ(error->domain(), "Domain");
  EXPECT_EQ(error->code(), 7);
  EXPECT_EQ(error->userInfo()["k"], Value("v"));
  EXPECT_EQ(error->userInfo()["at"], Value(Point{1, 2}));
  EXPECT_GT(connection_->processIdentifier(), 0);
}

TEST_F(ServiceConnectionTest, NilTravels) {
  connection_->resume();
  Answer a = request("echo:withReply:", Value());
  ASSERT_FALSE(a.error);
  // One element that is none, as opposed to a reply with no elements.
  ASSERT_EQ(a.reply.size(), 1u);
  EXPECT_TRUE(a.reply[0].isNone());
}

TEST_F(ServiceConnectionTest, RequestsBeforeResumeWaitForIt) {
  auto slot = send("echo:withReply:", "early");
  // The request is queued and has not launched anything either.
  EXPECT_EQ(connection_->processIdentifier(), 0);
  connection_->resume();
  Answer a = slot->wait();
  ASSERT_FALSE(a.error);
  EXPECT_EQ(a.reply.at(0), Value("early"));
}

TEST_F(ServiceConnectionTest, KilledServiceAnswersPendingWithInterruptionAndRestartsOnNextUse) {
  connection_->resume();
  ASSERT_FALSE(request("echo:withReply:", 1).error);
  pid_t first = connection_->processIdentifier();
  // This request gets no reply of its own, so it is still open when the process is killed and can
  // only end through the interruption.
  auto pending = send("hang:withReply:", 2);
  ASSERT_EQ(::kill(first, SIGKILL), 0);
  Answer a = pending->wait();
  EXPECT_EQ(codeOf(a), kServiceConnectionInterruptedError);

  Answer again = request("echo:withReply:", "again");
  ASSERT_FALSE(again.error) << again.error->description();
  EXPECT_EQ(again.reply.at(0), Value("again"));
  EXPECT_NE(connection_->processIdentifier(), first);
  // One dead process counts as one interruption, and the restart adds none.
  EXPECT_EQ(interruptions_->load(), 1);
  EXPECT_EQ(invalidations_->load(), 0);
  EXPECT_TRUE(connection_->isValid());
}

TEST_F(ServiceConnectionTest, BrokenStreamFromTheServiceInterruptsTheConnection) {
  connection_->resume();
  for (const char* kind : {"malformed", "oversize"}) {
    SCOPED_TRACE(kind);
    auto pending = send("hang:withReply:", 0);
    // The service answers with bytes that are not a valid frame. That ends the whole stream, so
    // the hanging request fails along with the one that caused it.
    Answer a = request("garbage:withReply:", kind);
    EXPECT_EQ(codeOf(a), kServiceConnectionInterruptedError);
    EXPECT_EQ(codeOf(pending->wait()), kServiceConnectionInterruptedError);
    // Also prepares the next round: the second kind of garbage meets a newly started service.
    EXPECT_FALSE(request("echo:withReply:", "next").error)
        << "the next request starts the service again";
  }
}

TEST_F(ServiceConnectionTest, RefusedOrUnservedRequestsGetAnErrorAndTheConnectionStays) {
  connection_->resume();
  // Starts the service, so that there is a pid to compare with after the refusals.
  ASSERT_FALSE(request("echo:withReply:", 0).error);
  pid_t pid = connection_->processIdentifier();
  struct Case {
    const char* selector;
    Value argument;
  };
  const Case cases[] = {
      {"dropReply:withReply:", Value(1)},          // the service dropped the reply
      {"url:withReply:", Value("file:///tmp/x")},  // reply class not allowed here
      {"echo:withReply:", Value(std::make_shared<CodedURL>(
                              URL::fileURLWithPath("/tmp")))},  // argument class not allowed there
      {"notInTheInterface:", Value(1)},                         // refused before sending
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.selector);
    // The refusal may happen before sending, in the service or on reading the reply; the caller
    // sees the same code for each.
    EXPECT_EQ(codeOf(request(c.selector, c.argument)), kServiceReplyInvalidError);
  }
  EXPECT_FALSE(request("echo:withReply:", 1).error);
  // Same pid and no interruption: a refused request costs neither the process nor the connection.
  EXPECT_EQ(connection_->processIdentifier(), pid);
  EXPECT_EQ(interruptions_->load(), 0);
}

TEST_F(ServiceConnectionTest, ServiceThatCannotStartInvalidatesTheConnection) {
  // The connection already exists from SetUp, yet this change still takes effect: the program is
  // looked up when the service starts, not when connecting.
  ServiceDirectory::setProgram(kTestServiceName,
                               ServiceDirectory::Program{"/nonexistent/service", {}});
  connection_->resume();
  EXPECT_EQ(codeOf(request("echo:withReply:", 1)), kServiceConnectionInvalidError);
  EXPECT_FALSE(connection_->isValid());
  EXPECT_EQ(codeOf(request("echo:withReply:", 2)), kServiceConnectionInvalidError);
  // Two requests failed, but the handler ran once, for the connection as a whole.
  EXPECT_EQ(invalidations_->load(), 1);
}

TEST_F(ServiceConnectionTest, InvalidateAnswersPendingAndEndsTheService) {
  connection_->resume();
  auto pending = send("hang:withReply:", 1);
  ASSERT_FALSE(request("echo:withReply:", 1).error);  // the hang request is in the service by now
  pid_t pid = connection_->processIdentifier();
  connection_->invalidate();
  EXPECT_EQ(codeOf(pending->wait()), kServiceConnectionInvalidError);
  EXPECT_EQ(codeOf(request("echo:withReply:", 2)), kServiceConnectionInvalidError);
  connection_.reset();  // waits for the service to be reaped
  // waitpid tells three states apart: 0 for a child still running, the pid for one that ended but
  // was not reaped, and -1 when no such child is left.
  EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), -1) << "the service process is gone and reaped";
  EXPECT_EQ(invalidations_->load(), 1);
}

TEST_F(ServiceConnectionTest, ConnectionsOfOneProgramShareTheServiceProcess) {
  connection_->resume();
  auto second = connectAgain();
  ASSERT_FALSE(request("echo:withReply:", 1).error);
  ASSERT_FALSE(request("echo:withReply:", 2, second.get()).error);
  const pid_t shared = connection_->processIdentifier();
  // Two connections, one process: the second request did not launch another.
  EXPECT_EQ(second->processIdentifier(), shared);

  // One connection going away leaves the process to the other.
  second->invalidate();
  second.reset();
  ASSERT_FALSE(request("echo:withReply:", 3).error);
  // The same pid shows that the process survived, rather than being ended and started again for
  // this request.
  EXPECT_EQ(connection_->processIdentifier(), shared);

  // The process dying interrupts every connection; the next requests start
  // one process again, for both.
  auto third = connectAgain();
  ASSERT_FALSE(request("echo:withReply:", 4, third.get()).error);
  auto pending = send("hang:withReply:", 5);
  auto pendingOnThird = send("hang:withReply:", 6, third.get());
  ASSERT_EQ(::kill(shared, SIGKILL), 0);
  EXPECT_EQ(codeOf(pending->wait()), kServiceConnectionInterruptedError);
  EXPECT_EQ(codeOf(pendingOnThird->wait()), kServiceConnectionInterruptedError);
  ASSERT_FALSE(request("echo:withReply:", 7).error);
  ASSERT_FALSE(request("echo:withReply:", 8, third.get()).error);
  const pid_t restarted = connection_->processIdentifier();
  EXPECT_NE(restarted, shared);
  // Whichever connection asks first starts the new process; the other one joins it.
  EXPECT_EQ(third->processIdentifier(), restarted);

  // The last connection to let go ends the process.
  third.reset();
  EXPECT_EQ(::waitpid(restarted, nullptr, WNOHANG), 0) << "still serving the first connection";
  connection_.reset();
  EXPECT_EQ(::waitpid(restarted, nullptr, WNOHANG), -1) << "the service process is gone and reaped";
}

TEST(ServiceDirectoryTest, NamesMapToProgramsBesideTheRunningProgram) {
  ServiceDirectory::resetForTesting();
  // The part of the name after the last dot becomes the file name, in the folder of the running
  // executable.
  auto program = ServiceDirectory::program("com.quenlark.Quillon");
  ASSERT_TRUE(program);
  EXPECT_EQ(program->path.filename(), "Quillon");
  EXPECT_EQ(program->path.parent_path(),
            std::filesystem::read_symlink("/proc/self/exe").parent_path());
  // Names with a slash, a leading dot or a space could point outside that folder or at an
  // unintended file; they get neither a program nor a connection.
  for (const char* bad : {"", "../x", "a/b", ".hidden", "name "}) {
    EXPECT_FALSE(ServiceDirectory::program(bad)) << bad;
    EXPECT_FALSE(ServiceConnection::connectToService(bad)) << bad;
  }
  ServiceDirectory::setProgram("x", ServiceDirectory::Program{"relative/path", {}});
  // Had the relative path been taken, the file name would be "path". "x" is the default mapping,
  // where a name without a dot is used whole.
  EXPECT_EQ(ServiceDirectory::program("x")->path.filename(), "x")
      << "relative programs are ignored";
}

}  // namespace
}  // namespace platform::testing
