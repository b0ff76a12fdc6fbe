/*
 * Exercises the processor that compiles, caches and runs scripts, here directly in the test
 * process. A run looks up or makes a script, stores its compiled form, hands it to _runScript and
 * answers through a reply callback; the tests collect that reply in a ProcessorOutcome. Cache ages
 * are measured on the platform clock, which the tests move forward with runMainFor, so expiry can
 * be checked to the second. The last tests cover use from several threads and a subclass that
 * postpones the running.
 */
#include "QNKit/scripting/QNScriptProcessor.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <thread>
#include <vector>

#include "platform/runtime/Clock.h"
#include "platform/script/RecordingApplicationScriptingHost.h"
#include "platform/script/ScriptErrors.h"
#include "platform/storage/StorageErrors.h"
#include "platform/testing/RunLoopPump.h"
#include "platform/testing/TestEnvironment.h"

namespace {

using platform::Value;
using Status = QNScriptProcessorStatus;

// What one reply carried, and how many replies came.
struct ProcessorOutcome {
  int replies = 0;
  Status status = Status::NoScript;
  std::shared_ptr<platform::Error> error;
  platform::AppleEventDescriptor::Ptr result;
  Value errorInfo;

  // The callback writes through this pointer, so the outcome must stay in place until the reply
  // has come.
  QNScriptProcessorReply reply() {
    return [this](Status s, std::shared_ptr<platform::Error> e,
                  platform::AppleEventDescriptor::Ptr r, Value info) {
      ++replies;
      status = s;
      error = std::move(e);
      result = std::move(r);
      errorInfo = std::move(info);
    };
  }
  // Tells a reply without a result ("none") from a result that has no text ("?").
  std::string resultText() const { return result ? result->stringValue().value_or("?") : "none"; }
  // Gives 0 when there is no error information, which the table of cases below uses to mean no
  // error.
  std::int64_t errorNumber() const {
    return errorInfo[Value(platform::kScriptErrorNumberKey)].integerValue();
  }
};

class QNScriptProcessorTest : public ::testing::Test {
 protected:
  std::shared_ptr<QNScriptProcessor> processor = QNScriptProcessor::init();
  // The recording host notes the requests that scripts send to applications, so targets can be
  // checked without other programs.
  std::shared_ptr<platform::RecordingApplicationScriptingHost> host =
      platform::RecordingApplicationScriptingHost::current();
  const std::int32_t ownPID = std::int32_t(::getpid());

  // Returning the outcome by value is possible only because the processor replies before the call
  // ends; a later reply would write to an object that is gone.
  ProcessorOutcome run(const std::string& source, bool useCache = true,
                       std::optional<std::string> handler = std::nullopt,
                       std::optional<platform::Array> arguments = std::nullopt,
                       std::int32_t pid = 0) {
    ProcessorOutcome outcome;
    processor->runScriptWithSource(source, handler, arguments, useCache, pid, outcome.reply());
    EXPECT_EQ(outcome.replies, 1) << "every run replies once, before it returns";
    return outcome;
  }

  // Writes into the test's own state folder. A second call with the same name replaces the
  // content, which the file caching test uses.
  std::filesystem::path writeFile(const std::string& name, const std::string& text) {
    auto path = platform::testing::currentStateRoot() / name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  // Purges through the reply form and returns the date it reports, which is empty when nothing is
  // left in the cache.
  std::optional<platform::Date> purgeDate() {
    std::optional<platform::Date> date;
    int replies = 0;
    processor->purgeCacheWithReply(
        [&](std::optional<platform::Date> d, std::shared_ptr<platform::Error> e) {
          ++replies;
          date = d;
          EXPECT_EQ(e, nullptr);
        });
    EXPECT_EQ(replies, 1);
    return date;
  }
};

// One source for several cases: two handlers, and a last line that is reached only when the script
// runs as a whole.
const char* const kGreeter =
    "on greet(name, n)\n  return \"hi \" & name & n\nend greet\n"
    "on ping()\n  return \"pong\"\nend ping\n"
    "return \"whole\"";

TEST_F(QNScriptProcessorTest, StartsEmptyWithTenMinutes) {
  // The duration is in seconds. A timestamp of 0 stands for an empty cache.
  EXPECT_EQ(processor->minimumCacheDuration(), 600);
  EXPECT_EQ(processor->oldestItemTimestamp(), 0);
  EXPECT_TRUE(processor->scriptCache().empty());
}

TEST_F(QNScriptProcessorTest, StatusesAndWhatEachReplyCarries) {
  struct Case {
    const char* name;
    const char* source;
    std::optional<std::string> handler;
    std::optional<platform::Array> arguments;
    Status status;
    std::string result;
    std::int64_t errorNumber;  // 0: no error information
  } cases[] = {
      {"whole script", kGreeter, std::nullopt, std::nullopt, Status::Success, "whole", 0},
      {"handler with arguments", kGreeter, "greet", platform::Array{Value("ann"), Value(2)},
       Status::Success, "hi ann2", 0},
      {"handler without arguments gets an empty list", kGreeter, "ping", std::nullopt,
       Status::Success, "pong", 0},
      {"missing arguments for a handler with parameters", kGreeter, "greet", std::nullopt,
       Status::ExecutionFailed, "none", platform::kScriptWrongArgumentCountError},
      {"unknown handler", kGreeter, "nope", std::nullopt, Status::ExecutionFailed, "none",
       platform::kScriptHandlerNotFoundError},
      {"run error", "error \"boom\" number 42", std::nullopt, std::nullopt, Status::ExecutionFailed,
       "none", 42},
      {"compile error", "return (", std::nullopt, std::nullopt, Status::CompilationFailed, "none",
       platform::kScriptSyntaxError},
      {"nothing returned", "set x to 1\nreturn", std::nullopt, std::nullopt, Status::Success,
       "none", 0},
  };
  // Every case runs with and without the cache, and the replies must not differ. In the cached
  // pass the greeter's stored form serves several handlers in turn.
  for (bool useCache : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (useCache ? " (cached)" : ""));
      ProcessorOutcome outcome = run(c.source, useCache, c.handler, c.arguments);
      EXPECT_EQ(outcome.status, c.status);
      // Faults in a script are reported through the error information; the error object stays
      // empty in all these cases.
      EXPECT_EQ(outcome.error, nullptr);
      EXPECT_EQ(outcome.resultText(), c.result);
      EXPECT_EQ(outcome.errorNumber(), c.errorNumber);
      // Error information is present exactly when a case expects an error number.
      EXPECT_EQ(outcome.errorInfo.isNone(), c.errorNumber == 0);
    }
  }
  ProcessorOutcome outcome = run("error \"boom\" number 42");
  EXPECT_EQ(outcome.errorInfo[Value(platform::kScriptErrorMessageKey)].asString(), "boom");
}

TEST_F(QNScriptProcessorTest, NoScriptAndScriptsThatCannotBeMade) {
  ProcessorOutcome none;
  // Handing over no script at all is answered with a status of its own, apart from scripts that
  // could not be made.
  processor->_runScript(nullptr, std::nullopt, std::nullopt, none.reply());
  EXPECT_EQ(none.replies, 1);
  EXPECT_EQ(none.status, Status::NoScript);
  EXPECT_EQ(none.result, nullptr);
  EXPECT_TRUE(none.errorInfo.isNone());

  ProcessorOutcome noMaker;
  // Neither a missing maker nor one that returns nothing supplies an error, so the reply has the
  // status alone.
  processor->_runScriptWithIdentifier("id", nullptr, std::nullopt, std::nullopt, true, 0,
                                      noMaker.reply());
  EXPECT_EQ(noMaker.status, Status::ScriptNotMade);
  EXPECT_EQ(noMaker.error, nullptr);

  ProcessorOutcome silent;
  processor->_runScriptWithIdentifier(
      "id", [](std::shared_ptr<platform::Error>*) { return nullptr; }, std::nullopt, std::nullopt,
      false, 0, silent.reply());
  EXPECT_EQ(silent.status, Status::ScriptNotMade);
  EXPECT_EQ(silent.error, nullptr);

  ProcessorOutcome missing;
  auto url = platform::URL::fileURLWithPath(
      (platform::testing::currentStateRoot() / "missing.scpt").string());
  // When making the script fails with an error, as for this absent file, that error reaches the
  // reply unchanged.
  processor->runScriptWithContentsOfURL(url, std::nullopt, std::nullopt, true, 0, missing.reply());
  EXPECT_EQ(missing.replies, 1);
  EXPECT_EQ(missing.status, Status::ScriptNotMade);
  ASSERT_TRUE(missing.error);
  EXPECT_EQ(missing.error->domain(), platform::kCocoaErrorDomain);
  EXPECT_EQ(missing.error->code(), platform::kFileReadNoSuchFileError);
  // Two of the failed attempts asked for caching, yet nothing was stored for them.
  EXPECT_TRUE(processor->scriptCache().empty());

  // A missing reply is allowed.
  processor->runScriptWithSource("return 1", std::nullopt, std::nullopt, true, 0, nullptr);
  processor->purgeCacheWithReply(nullptr);
}

TEST_F(QNScriptProcessorTest, CachedRunsCompileOnceAndUncachedRunsStoreNothing) {
  // The count covers compilations made before this test too, so only differences from a starting
  // value are compared.
  auto before = platform::Script::compilationCount();
  run("return \"a\"", false);
  run("return \"a\"", false);
  // Two uncached runs of the same source compile twice.
  EXPECT_EQ(platform::Script::compilationCount(), before + 2);
  EXPECT_TRUE(processor->scriptCache().empty());

  before = platform::Script::compilationCount();
  EXPECT_EQ(run("return \"b\"").resultText(), "b");
  EXPECT_EQ(run("return \"b\"").resultText(), "b");
  // The second run loads the stored form, so two runs cost one compilation.
  EXPECT_EQ(platform::Script::compilationCount(), before + 1);
  auto cache = processor->scriptCache();
  ASSERT_EQ(cache.size(), 1u);
  EXPECT_TRUE(cache.count("return \"b\""));  // the source is the identifier
  EXPECT_FALSE(cache.begin()->second->compiledScriptData().empty());
}

TEST_F(QNScriptProcessorTest, TheScriptIsStoredBeforeItRuns) {
  // A script that fails while running has still compiled, and its stored form stays for the next
  // run.
  EXPECT_EQ(run("error \"fails\"").status, Status::ExecutionFailed);
  EXPECT_EQ(processor->scriptCache().size(), 1u);
  // A script that does not compile has no compiled data to store.
  EXPECT_EQ(run("return (").status, Status::CompilationFailed);
  EXPECT_EQ(processor->scriptCache().size(), 1u);
}

TEST_F(QNScriptProcessorTest, FilesAreCachedByURLAndKeepTheirCompiledFormUntilItExpires) {
  auto path = writeFile("one.applescript", "return \"first\"");
  auto url = platform::URL::fileURLWithPath(path.string());
  auto runFile = [&] {
    ProcessorOutcome outcome;
    processor->runScriptWithContentsOfURL(url, std::nullopt, std::nullopt, true, 0,
                                          outcome.reply());
    EXPECT_EQ(outcome.replies, 1);
    return outcome.resultText();
  };
  EXPECT_EQ(runFile(), "first");
  // The key is the URL's full text, where a source run uses the source itself.
  EXPECT_TRUE(processor->scriptCache().count(url.absoluteString()));
  writeFile("one.applescript", "return \"second\"");
  // The changed file is not noticed: a hit goes by the URL and does not compare content.
  EXPECT_EQ(runFile(), "first");
  // An entry is dropped once it is unused for more than 600 seconds, so 601 is the shortest whole
  // number that removes it.
  platform::testing::runMainFor(601);
  processor->purgeCache();
  EXPECT_TRUE(processor->scriptCache().empty());
  EXPECT_EQ(runFile(), "second");
}

TEST_F(QNScriptProcessorTest, DamagedCacheEntriesAnswerStatusThreeAndStay) {
  run("return 1");
  auto item = processor->scriptCache().at("return 1");
  // The item is shared with the processor, so this damages the entry that the next run will load.
  item->setCompiledScriptData({'T', 'W', 'S', 'C', 1, 200});
  ProcessorOutcome outcome = run("return 1");
  EXPECT_EQ(outcome.status, Status::CachedScriptNotLoaded);
  ASSERT_TRUE(outcome.error);
  // The loader's error is passed on, and the processor does not fall back to compiling the source
  // again.
  EXPECT_EQ(outcome.error->code(), platform::kScriptCorruptDataError);
  EXPECT_EQ(outcome.result, nullptr);
  EXPECT_EQ(processor->scriptCache().size(), 1u);
  // Uncached runs of the same source are unaffected.
  EXPECT_EQ(run("return 1", false).status, Status::Success);
}

TEST_F(QNScriptProcessorTest, EntriesAreNeverReplaced) {
  auto first = platform::Script::withSource("return \"first\"");
  auto second = platform::Script::withSource("return \"second\"");
  processor->storeCompiledScript(first, "id");
  // The identifier is already taken, so this call changes nothing. The two calls after it lack a
  // script or an identifier and store nothing either.
  processor->storeCompiledScript(second, "id");
  processor->storeCompiledScript(nullptr, "other");
  processor->storeCompiledScript(first, std::nullopt);
  EXPECT_EQ(processor->scriptCache().size(), 1u);
  std::shared_ptr<platform::Error> error;
  auto cached = processor->cachedScriptForIdentifier("id", 0, &error);
  ASSERT_TRUE(cached);
  // Running the loaded script shows which of the two was kept.
  EXPECT_EQ(cached->executeAndReturnError(nullptr)->stringValue(), "first");

  // A miss gives no script and leaves the error empty; that is how a caller tells it from an entry
  // that could not be loaded.
  EXPECT_EQ(processor->cachedScriptForIdentifier("unknown", 0, &error), nullptr);
  EXPECT_EQ(error, nullptr);
  EXPECT_EQ(processor->cachedScriptForIdentifier(std::nullopt, 0, &error), nullptr);
  EXPECT_EQ(error, nullptr);
}

TEST_F(QNScriptProcessorTest, PurgeDates) {
  EXPECT_EQ(purgeDate(), std::nullopt);
  const double t = platform::Clock::now();
  run("return 1");
  EXPECT_EQ(processor->oldestItemTimestamp(), t);
  // The date is the last use plus 600 seconds plus 1, the first full second at which the item is
  // over its limit. The exact comparison works because the clock does not move by itself during
  // the test.
  EXPECT_EQ(purgeDate(), platform::Date{t + 601});
}

TEST_F(QNScriptProcessorTest, ItemsExpireAfterTenMinutesUnused) {
  // The first script is used at t and the second at t + 300; the checks below start at t + 600.
  const double t = platform::Clock::now();
  run("return \"a\"");
  platform::testing::runMainFor(300);
  run("return \"b\"");
  platform::testing::runMainFor(300);
  // Exactly 600 s unused: not expired yet.
  EXPECT_EQ(purgeDate(), platform::Date{t + 601});
  EXPECT_EQ(processor->scriptCache().size(), 2u);
  platform::testing::runMainFor(1);
  // At t + 601 the first script is 601 seconds old and goes. The second, used at t + 300, now sets
  // the date: t + 901.
  EXPECT_EQ(purgeDate(), platform::Date{t + 300 + 601});
  auto cache = processor->scriptCache();
  ASSERT_EQ(cache.size(), 1u);
  EXPECT_TRUE(cache.count("return \"b\""));
  // The clock reaches t + 902, where the second script has been unused for 602 seconds.
  platform::testing::runMainFor(301);
  EXPECT_EQ(purgeDate(), std::nullopt);
  EXPECT_TRUE(processor->scriptCache().empty());
  // With the last entry gone the timestamp returns to its starting value.
  EXPECT_EQ(processor->oldestItemTimestamp(), 0);
}

TEST_F(QNScriptProcessorTest, AScanKeepsItemsOfExactlyTheDuration) {
  const double t = platform::Clock::now();
  run("return \"a\"");
  platform::testing::runMainFor(1);
  run("return \"b\"");
  platform::testing::runMainFor(600);
  // At t + 601 the first script is 601 seconds old and is removed, while the second is exactly 600
  // and stays. The purge returns the oldest remaining stamp, t + 1.
  EXPECT_EQ(processor->purgeCache(), t + 1);
  auto cache = processor->scriptCache();
  ASSERT_EQ(cache.size(), 1u);
  EXPECT_TRUE(cache.count("return \"b\""));
}

TEST_F(QNScriptProcessorTest, AHitOnTheOldestItemMakesThePurgeFindTheNewOldest) {
  const double t = platform::Clock::now();
  run("return \"a\"");
  platform::testing::runMainFor(100);
  run("return \"b\"");
  platform::testing::runMainFor(100);
  const auto before = platform::Script::compilationCount();
  run("return \"a\"");  // a hit: "a" is renewed, and the purge after the run scans
  EXPECT_EQ(platform::Script::compilationCount(), before);
  // Renewing "a" to t + 200 leaves "b" as the oldest, used at t + 100, and the recorded timestamp
  // has followed.
  EXPECT_EQ(processor->oldestItemTimestamp(), t + 100);
  EXPECT_EQ(processor->scriptCache().at("return \"a\"")->lastUsedTimeStamp(), t + 200);
  // Without the scan the purge is skipped: stamps newer than the oldest are not looked at.
  platform::testing::runMainFor(500);
  // The clock stands at t + 700, where "b" is exactly 600 seconds old and is still kept.
  EXPECT_EQ(processor->purgeCache(), t + 100);
  EXPECT_EQ(processor->scriptCache().size(), 2u);
  platform::testing::runMainFor(1);
  // One second later "b" is over the limit and removed; what remains is "a" with its renewed
  // stamp.
  EXPECT_EQ(processor->purgeCache(), t + 200);
  EXPECT_EQ(processor->scriptCache().size(), 1u);
}

TEST_F(QNScriptProcessorTest, DefaultTargetIsTheProcessWhenItRuns) {
  // Tells the host that process 4242 is running and which serial number belongs to it.
  host->setProcess(4242, platform::ProcessSerialNumber{0, 0x2002});
  struct Case {
    const char* name;
    std::int32_t pid;
    std::optional<platform::ProcessSerialNumber> target;
  } cases[] = {
      {"own process", ownPID, platform::RecordingApplicationScriptingHost::kOwnProcessSerialNumber},
      {"another running process", 4242, platform::ProcessSerialNumber{0, 0x2002}},
      {"identifier 0", 0, std::nullopt},
      {"unknown process", 999999, std::nullopt},
  };
  // In the cached pass all four cases share one stored script, so the target has to be set for
  // each run and may not stick to the entry.
  for (bool useCache : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      // Drops the requests of the case before, so that exactly one is expected below.
      host->clearRequests();
      EXPECT_EQ(run("activate", useCache, std::nullopt, std::nullopt, c.pid).status,
                Status::Success);
      auto requests = host->requests();
      ASSERT_EQ(requests.size(), 1u);
      // Identifier 0 and an unknown process both leave the script without a default target, and it
      // still runs successfully.
      EXPECT_EQ(requests[0].processSerialNumber, c.target);
      EXPECT_EQ(requests[0].applicationName, "");
    }
  }
  // A process that has quit.
  host->setProcess(4242, std::nullopt);
  // An identifier whose process has quit is treated like an unknown one: there is an instance, but
  // it has no target.
  auto instance = processor->getAppleScriptInstanceForDefaultTargetPID(4242);
  EXPECT_EQ(instance->defaultTarget(), nullptr);
  EXPECT_NE(processor->getAppleScriptInstanceForDefaultTargetPID(ownPID),
            instance);  // a new one each time
}

TEST_F(QNScriptProcessorTest, RunsFromSeveralThreadsShareTheCache) {
  constexpr int kThreads = 4;
  constexpr int kRuns = 25;
  std::vector<std::thread> threads;
  // Each thread counts in an element of its own, so the counters need no lock.
  std::vector<int> successes(kThreads, 0);
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([this, i, &successes] {
      for (int n = 0; n < kRuns; ++n) {
        // The remainder gives five different sources, "0" to "4", each used five times by every
        // thread, so the threads meet on the same entries.
        const std::string source = "return \"" + std::to_string(n % 5) + "\"";
        processor->runScriptWithSource(
            source, std::nullopt, std::nullopt, true, 0,
            [&, source](Status status, auto, auto result, Value) {
              // Rebuilding the source from the result shows that each reply belongs to its own
              // script and not to one run by another thread.
              if (status == Status::Success && result &&
                  "return \"" + result->stringValue().value_or("") + "\"" == source) {
                ++successes[std::size_t(i)];
              }
            });
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (int count : successes) EXPECT_EQ(count, kRuns);
  // Threads that compile the same source at the same time still leave one entry for it, so 100
  // runs end with 5.
  EXPECT_EQ(processor->scriptCache().size(), 5u);
}

// A processor that runs scripts elsewhere: the run operations hand over to it.
class DeferringProcessor : public QNScriptProcessor {
 public:
  std::vector<std::function<void()>> pending;
  void _runScript(std::shared_ptr<platform::Script> script,
                  const std::optional<std::string>& handlerName,
                  const std::optional<platform::Array>& handlerArguments,
                  QNScriptProcessorReply reply) override {
    // Everything is captured by value, since the references passed in may be gone when the
    // function runs. The processor itself is held by a plain pointer and must outlive the queue.
    pending.push_back([this, script, handlerName, handlerArguments, reply] {
      // The class name in the call selects the base version; a plain call would reach this
      // override again and only queue once more.
      QNScriptProcessor::_runScript(script, handlerName, handlerArguments, reply);
    });
  }
};

TEST_F(QNScriptProcessorTest, SubclassesDecideWhereScriptsRun) {
  auto deferring = std::make_shared<DeferringProcessor>();
  ProcessorOutcome outcome;
  deferring->runScriptWithSource("return \"later\"", std::nullopt, std::nullopt, true, 0,
                                 outcome.reply());
  // The call has returned, but with the run held back there is no reply yet.
  EXPECT_EQ(outcome.replies, 0);
  // Making and storing the script happen before the handover, so the cache is filled although
  // nothing has run.
  EXPECT_EQ(deferring->scriptCache().size(), 1u);
  ASSERT_EQ(deferring->pending.size(), 1u);
  // Running the queued function delivers the one reply, into an outcome that the test has kept
  // alive until now.
  deferring->pending[0]();
  EXPECT_EQ(outcome.replies, 1);
  EXPECT_EQ(outcome.resultText(), "later");
}

}  // namespace
