// The script-service client against the Quillon program this build made,
// running as a separate process.
#include "QNKit/scripting/QNAsyncScript.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include "QNKit/scripting/QNCodedAppleEventDescriptor.h"
#include "QNKit/scripting/QNScriptProcessorInterface.h"
#include "platform/ipc/ServiceCoding.h"
#include "platform/ipc/ServiceDirectory.h"
#include "platform/ipc/ServiceErrors.h"
#include "platform/ipc/ServiceMessage.h"
#include "platform/ipc/SharedServiceProcess.h"
#include "platform/script/ScriptErrors.h"
#include "platform/storage/Bundle.h"
#include "platform/testing/TestEnvironment.h"
#include "platform/testing/TestTimeLimit.h"

namespace {

using platform::Array;
using platform::Value;
using Status = QNScriptProcessorStatus;

// What one reply delivered. The default values are also what wait() hands back when no reply
// arrives, so a NoScript status in a failed test can simply mean that nothing was received.
struct AsyncScriptOutcome {
  Status status = Status::NoScript;
  std::shared_ptr<platform::Error> error;
  platform::AppleEventDescriptor::Ptr result;
  Value errorInfo;
};

// Collects the one reply of a request; a second reply fails the test.
class Pending {
 public:
  // The callback owns a reference to the shared state and not to the Pending itself, so a reply
  // that comes in after the Pending has gone still has somewhere to write.
  QNScriptProcessorReply reply() {
    auto s = shared_;
    return [s](Status st, std::shared_ptr<platform::Error> e, platform::AppleEventDescriptor::Ptr r,
               Value info) {
      std::lock_guard lock(s->mutex);
      // The flag has to be tested before the promise is touched: a second set_value throws, and
      // the exception would surface in whatever code delivers the reply and not as a failure of
      // the test.
      if (s->answered) {
        ADD_FAILURE() << "a request was answered twice";
        return;
      }
      // Both changes are made under the lock, so answered() cannot see the flag set while the
      // value is still to come.
      s->answered = true;
      s->promise.set_value(AsyncScriptOutcome{st, std::move(e), std::move(r), std::move(info)});
    };
  }
  bool answered() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->answered;
  }
  // Can be called once per Pending, because a promise gives out its future a single time and
  // throws on the next get_future.
  AsyncScriptOutcome wait() {
    auto future = shared_->promise.get_future();
    // The wait is bounded, so a lost reply becomes a failure with a default outcome and does not
    // hang the test.
    if (future.wait_for(platform::testing::outcomeWaitLimit()) != std::future_status::ready) {
      ADD_FAILURE() << "no reply";
      return {};
    }
    return future.get();
  }

 private:
  // Held jointly by the Pending and each callback it has given out; the last of them to go frees
  // it.
  struct Shared {
    mutable std::mutex mutex;
    bool answered = false;
    std::promise<AsyncScriptOutcome> promise;
  };
  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

// Each test gets a client of its own and a directory entry that names the built program as the
// service.
class QNAsyncScriptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::ServiceDirectory::resetForTesting();
    // The runner already exists at this point, since members are constructed before SetUp. That
    // works because the program is needed only when the first request starts the service.
    platform::ServiceDirectory::setProgram(
        kQNScriptServiceName, platform::ServiceDirectory::Program{TARNWELL_QUILLON_PROGRAM, {}});
  }
  void TearDown() override {
    // The client goes first, while the directory still describes the service it is connected to.
    runner.reset();
    platform::ServiceDirectory::resetForTesting();
  }

  // Sends one request and blocks until its reply or the time limit. Without a handler name the
  // script is run as a whole.
  AsyncScriptOutcome run(const std::string& source,
                         std::optional<std::string> handler = std::nullopt,
                         std::optional<Array> args = std::nullopt) {
    Pending p;
    runner->runScriptWithSource(source, handler, args, p.reply());
    return p.wait();
  }

  std::shared_ptr<QNAsyncScript> runner = QNAsyncScript::create();
};

TEST_F(QNAsyncScriptTest, ScriptsRunInTheServiceProcess) {
  ASSERT_TRUE(runner->xpcConnectionToService());
  // Having a connection does not mean having a process: the identifier stays 0 until a request
  // needs the service.
  EXPECT_EQ(runner->xpcConnectionToService()->processIdentifier(), 0)
      << "started on the first request";
  // The argument crosses to the other process and the text comes back: "hi " joined with "you"
  // gives "hi you".
  AsyncScriptOutcome o = run("on greet(name)\nreturn \"hi \" & name\nend greet",
                             std::string("greet"), Array{Value("you")});
  EXPECT_EQ(o.status, Status::Success);
  ASSERT_TRUE(o.result);
  EXPECT_EQ(o.result->stringValue(), "hi you");
  EXPECT_GT(runner->xpcConnectionToService()->processIdentifier(), 0);
  // An identifier equal to our own would mean that the script ran inside the test process.
  EXPECT_NE(runner->xpcConnectionToService()->processIdentifier(), ::getpid());

  Pending p;
  // ScriptNotMade is the service's own answer about the file. If the service had not been reached,
  // the status would be ServiceUnavailable.
  runner->runScriptWithContentsOfURL(platform::URL::fileURLWithPath("/nonexistent/x.scpt"),
                                     p.reply());
  AsyncScriptOutcome file = p.wait();
  EXPECT_EQ(file.status, Status::ScriptNotMade);
}

TEST_F(QNAsyncScriptTest, ErrorInformationArrivesIntact) {
  // The number must arrive as a number and the message as text: the script's 42 is compared with
  // Value(42), not with a string.
  AsyncScriptOutcome o = run("error \"boom\" number 42");
  EXPECT_EQ(o.status, Status::ExecutionFailed);
  ASSERT_TRUE(o.errorInfo.isDictionary());
  EXPECT_EQ(o.errorInfo[Value(platform::kScriptErrorNumberKey)], Value(42));
  EXPECT_EQ(o.errorInfo[Value(platform::kScriptErrorMessageKey)], Value("boom"));

  AsyncScriptOutcome c = run("return (");
  EXPECT_EQ(c.status, Status::CompilationFailed);
  // A compile error also tells where in the source it lies, and that position has to keep its
  // Range kind across the connection.
  EXPECT_TRUE(c.errorInfo[Value(platform::kScriptErrorRangeKey)].kind() == Value::Kind::Range)
      << c.errorInfo.description();

  // Nested values survive as well. Descriptor indexes start at 1, so index 2 is "two" and index 3
  // is the record {a: 3}.
  AsyncScriptOutcome list = run("return {1, \"two\", {a: 3}}");
  ASSERT_EQ(list.status, Status::Success);
  ASSERT_TRUE(list.result && list.result->isList());
  EXPECT_EQ(list.result->numberOfItems(), 3u);
  EXPECT_EQ(list.result->descriptorAtIndex(2)->stringValue(), "two");
  EXPECT_TRUE(list.result->descriptorAtIndex(3)->isRecord());
}

TEST_F(QNAsyncScriptTest, ServiceKilledWhileARequestIsPendingIsStartedAgain) {
  // This run must succeed before any signal is sent. Until the service has started its identifier
  // is 0, and kill() with 0 would signal the test's own process group.
  ASSERT_EQ(run("return 1").status, Status::Success);
  const pid_t first = runner->xpcConnectionToService()->processIdentifier();
  // Stopped, the service cannot answer: the request is surely pending when it dies.
  ASSERT_EQ(::kill(first, SIGSTOP), 0);
  Pending pending;
  runner->runScriptWithSource("return 2", pending.reply());
  EXPECT_FALSE(pending.answered());
  // SIGKILL ends a stopped process too, so the service needs no SIGCONT first and gets no chance
  // to answer.
  ASSERT_EQ(::kill(first, SIGKILL), 0);
  AsyncScriptOutcome o = pending.wait();
  EXPECT_EQ(o.status, Status::ServiceUnavailable);
  ASSERT_TRUE(o.error);
  // Interrupted means that the process was lost during a request while the connection stays
  // usable; the next run relies on that. A service that cannot be started gives the invalid code
  // instead.
  EXPECT_EQ(o.error->code(), platform::kServiceConnectionInterruptedError);

  AsyncScriptOutcome again = run("return 3");
  EXPECT_EQ(again.status, Status::Success);
  // The same client object now talks to a new process, without having been set up again.
  EXPECT_NE(runner->xpcConnectionToService()->processIdentifier(), first);
}

TEST_F(QNAsyncScriptTest, PurgeIsAnsweredByTheService) {
  // Puts one script into the service's cache, so that the purge has an expiry date to report.
  ASSERT_EQ(run("return 1").status, Status::Success);
  std::promise<std::pair<std::optional<platform::Date>, std::shared_ptr<platform::Error>>> answer;
  runner->purgeCacheWithReply(
      [&](std::optional<platform::Date> d, std::shared_ptr<platform::Error> e) {
        answer.set_value({d, std::move(e)});
      });
  auto future = answer.get_future();
  ASSERT_EQ(future.wait_for(platform::testing::outcomeWaitLimit()), std::future_status::ready);
  auto [date, error] = future.get();
  EXPECT_TRUE(date) << "the cached script expires some time";
  EXPECT_FALSE(error);
}

// A script whose result, a text of 2^20 characters, is far larger than what a
// socket buffers: until its reply is read, the service's main thread is busy
// writing it.
std::string longTextScript() {
  std::string source = "set t to \"x\"\n";
  // Each pass doubles the text, from 1 character to 2, 4, 8 and so on; 20 passes make 1048576. The
  // source itself stays short.
  for (int i = 0; i < 20; ++i) source += "set t to t & t\n";
  return source + "return t\n";
}

// Scripts of every connection of a program run one at a time on the service's
// main thread. The first connection is spoken to on the wire, so that its
// reply stays unread and holds the main thread; the second connection's script
// waits for it.
TEST_F(QNAsyncScriptTest, ScriptsOfAllConnectionsRunOneAtATime) {
  // Starts the service, so that its identifier can be compared with that of the two further
  // connections below.
  ASSERT_EQ(run("return 1").status, Status::Success);
  const pid_t service = runner->xpcConnectionToService()->processIdentifier();

  std::shared_ptr<platform::Error> error;
  // Opens a separate connection to the process that is already running. What arrives on this
  // socket is read only when the test asks for it, which a QNAsyncScript would not allow.
  auto wire = platform::SharedServiceProcess::connect(kQNScriptServiceName, &error);
  ASSERT_TRUE(wire) << error->description();
  EXPECT_EQ(wire->process->processIdentifier(), service);
  platform::ServiceMessage request;
  request.identifier = 1;
  request.selector = QNScriptProcessorInterface::kRunScriptWithSourceSelector;
  // The values stand in the order of the processor's parameters: source, handler name, handler
  // arguments, cache flag and target process, here with no handler and 0 for the process.
  request.arguments = *platform::archiveServiceArguments(
      {Value(longTextScript()), Value(), Value(), Value(false), Value(std::int32_t{0})}, nullptr);
  ASSERT_TRUE(platform::writeServiceFrame(wire->socket, request.encoded()));
  // Its first bytes: the script ran and the main thread writes the rest.
  struct pollfd readable {
    wire->socket, POLLIN, 0
  };
  // A result of 1 means that the one descriptor is ready; a timeout would give 0. Polling consumes
  // nothing, so the reply still fills the socket afterwards.
  ASSERT_EQ(::poll(&readable, 1, platform::testing::outcomeWaitMilliseconds()), 1);

  // The second connection's purge is answered on that connection's own queue,
  // after its run was queued for the main thread: the run waits.
  auto second = QNAsyncScript::create();
  Pending queued;
  // The run has to be sent before the purge. Only then does the purge's answer show that the
  // service has already taken in the run.
  second->runScriptWithSource("return \"second\"", queued.reply());
  std::promise<void> purged;
  second->purgeCacheWithReply(
      [&](std::optional<platform::Date>, std::shared_ptr<platform::Error>) { purged.set_value(); });
  ASSERT_EQ(purged.get_future().wait_for(platform::testing::outcomeWaitLimit()),
            std::future_status::ready);
  // Both connections must lead to one process, or the waiting script would say nothing about a
  // shared main thread.
  EXPECT_EQ(second->xpcConnectionToService()->processIdentifier(), service);
  EXPECT_FALSE(queued.answered()) << "ran while the first script's run was not over";

  // Reading the first reply lets the main thread go on to the second script.
  platform::Data payload;
  // Takes the whole frame off the socket, which is what finally lets the service finish writing.
  ASSERT_EQ(platform::readServiceFrame(wire->socket, &payload), platform::FrameReadResult::Frame);
  auto reply = platform::ServiceMessage::decode(payload, nullptr);
  ASSERT_TRUE(reply && reply->kind == platform::ServiceMessage::Kind::Reply);
  // Decoded with the classes that the interface lists for this method's reply, since a raw
  // connection has no client to do it.
  auto values = platform::unarchiveServiceArguments(
      reply->arguments,
      QNScriptProcessorInterface::interface()
          .method(QNScriptProcessorInterface::kRunScriptWithSourceSelector)
          ->replyClasses,
      nullptr);
  ASSERT_TRUE(values);
  // The status travels as an unsigned 64-bit number in first place; the result descriptor is the
  // third value and has to be turned back from its coded form.
  EXPECT_EQ(values->at(0), Value(static_cast<std::uint64_t>(Status::Success)));
  auto text = QNCodedAppleEventDescriptor::unarchived(values->at(2))
                  .asObject<platform::AppleEventDescriptor>();
  ASSERT_TRUE(text);
  // With value_or a result without text shows up as size 0 against the expected 1048576.
  EXPECT_EQ(text->stringValue().value_or("").size(), std::size_t{1} << 20);
  ::close(wire->socket);

  AsyncScriptOutcome o = queued.wait();
  EXPECT_EQ(o.status, Status::Success);
  ASSERT_TRUE(o.result);
  EXPECT_EQ(o.result->stringValue(), std::optional<std::string>("second"));
}

TEST_F(QNAsyncScriptTest, UnreachableServiceAnswersStatusOne) {
  // No program: the connection is invalidated and every request answers 1.
  platform::ServiceDirectory::setProgram(
      kQNScriptServiceName, platform::ServiceDirectory::Program{"/nonexistent/Quillon", {}});
  // The second round shows that a failed start leaves the client answering in the same way, not
  // silent or stuck.
  for (int i = 0; i < 2; ++i) {
    AsyncScriptOutcome o = run("return 1");
    EXPECT_EQ(o.status, Status::ServiceUnavailable);
    ASSERT_TRUE(o.error);
    EXPECT_EQ(o.error->code(), platform::kServiceConnectionInvalidError);
  }
}

TEST_F(QNAsyncScriptTest, NoConnectionAnswersStatusOneAtOnce) {
  auto orphan = QNAsyncScript::create("not a service name");
  ASSERT_FALSE(orphan->xpcConnectionToService());
  int replies = 0;
  Status status{};
  // Capturing locals by reference is enough here, because without a connection the reply is made
  // inside the call itself.
  orphan->runScriptWithSource("return 1", [&](Status s, std::shared_ptr<platform::Error> e,
                                              platform::AppleEventDescriptor::Ptr, Value) {
    ++replies;
    status = s;
    EXPECT_TRUE(e);
  });
  EXPECT_EQ(replies, 1) << "before the call returned";
  EXPECT_EQ(status, Status::ServiceUnavailable);
  int purges = 0;
  orphan->purgeCacheWithReply(
      [&](std::optional<platform::Date> d, std::shared_ptr<platform::Error> e) {
        ++purges;
        // The purge reports its failure through the error, with no date beside it.
        EXPECT_FALSE(d);
        EXPECT_TRUE(e);
      });
  EXPECT_EQ(purges, 1);
  orphan->runScriptWithSource("return 1", nullptr);  // a missing reply is fine
}

// The shared runner's service is started through a launcher that notes each
// start, so a test can see whether loading started it.
class QNAsyncScriptLoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = platform::testing::currentStateRoot();
    launches_ = root_ / "launches";
    auto launcher = root_ / "launcher.sh";
    // The script notes the start and then uses exec, so the service takes over the shell's process
    // and its identifier. The temporary stream closes at the end of the statement, before anything
    // can run the file.
    std::ofstream(launcher) << "#!/bin/sh\necho started >> '" << launches_.string() << "'\nexec '"
                            << TARNWELL_QUILLON_PROGRAM << "'\n";
    // A newly written file is not executable, and the launcher could not be started without this.
    std::filesystem::permissions(launcher, std::filesystem::perms::owner_all);
    platform::ServiceDirectory::setProgram(kQNScriptServiceName,
                                           platform::ServiceDirectory::Program{launcher, {}});
  }
  void TearDown() override {
    platform::ServiceDirectory::resetForTesting();
    // The main bundle path is set for the whole process, so it is cleared here to keep it from
    // reaching later tests.
    platform::Bundle::setMainBundlePath(std::nullopt);
  }

  // Makes a minimal application folder and declares it the main bundle. The text goes into the
  // dictionary unescaped, so it must be well-formed property list content or empty.
  void useMainBundleWith(const char* plistBody) {
    // A folder per call: bundles are cached by folder.
    auto app = root_ / ("Host" + std::to_string(bundles_++) + ".app");
    std::filesystem::create_directories(app / "Contents");
    std::ofstream(app / "Contents" / "Info.plist")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>" << plistBody
        << "</dict></plist>\n";
    platform::Bundle::setMainBundlePath(app);
  }

  // Looks for the launcher's note every 20 ms and returns as soon as it exists. When nothing
  // starts, the call takes the full time given.
  bool launched(std::chrono::seconds within) {
    const auto end = std::chrono::steady_clock::now() + within;
    while (std::chrono::steady_clock::now() < end) {
      if (std::filesystem::exists(launches_)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // One more look after the deadline, for a note written during the last sleep.
    return std::filesystem::exists(launches_);
  }

  std::filesystem::path root_;
  std::filesystem::path launches_;
  int bundles_ = 0;
};

TEST_F(QNAsyncScriptLoadTest, EarlyLaunchFollowsTheInfoKey) {
  // Absent or false: loading starts nothing (the launcher would note it).
  for (const char* body : {"", "<key>QNAsyncScriptEarlyXPCLaunch</key><false/>",
                           "<key>QNAsyncScriptEarlyXPCLaunch</key><string>YES</string>"}) {
    useMainBundleWith(body);
    QNAsyncScript::load();
  }
  // One check covers all three bodies, since a start by any of them would have left the note. It
  // has to come before the true case, because the note is never removed.
  EXPECT_FALSE(launched(std::chrono::seconds(1)));

  useMainBundleWith("<key>QNAsyncScriptEarlyXPCLaunch</key><true/>");
  QNAsyncScript::load();
  EXPECT_TRUE(launched(platform::testing::outcomeWaitLimit()))
      << "the purge request started the service";
}

}  // namespace
