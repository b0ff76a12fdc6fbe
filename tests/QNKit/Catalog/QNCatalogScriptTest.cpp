/*
 * Runs QNCatalogScript through the ways a step can be carried out: recorded into an array,
 * executed in this process, or handed to a privileged helper. A recording, like a batch handed to
 * the helper, opens with three prologue steps that carry the admin-rights flag, the error
 * behaviour and the key-value storage, so the first real step sits at index 3. Step calls answer
 * an empty error on success, which is why EXPECT_FALSE marks the good outcome. The tests work on
 * real files in a scratch folder and compare the answer with what is left on disk. A table of
 * small scripts covers the if, else and endif steps.
 */
#include "QNKit/Catalog/QNCatalogScript.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/QNKit/Catalog/CatalogScriptFixtures.h"

namespace {

namespace fs = std::filesystem;
using catalogtest::fileURL;
using catalogtest::PrivilegedHelper;
using catalogtest::scratch;
using catalogtest::UserCannot;
using catalogtest::writeFile;
using platform::Array;
using platform::FileOperation;
using platform::Value;

std::int64_t operationOf(const Value& step) { return step["operation"].integerValue(); }

// A failing step is named in words: what it does and to what.
TEST(QNCatalogScript, AStepIsDescribedInWords) {
  const auto url = [](const char* path) { return platform::URL::fileURLWithPath(path); };
  // The recorded call comes after the prologue, so back() picks its step and the sentence checked
  // belongs to the call under test.
  const auto last = [](const std::function<void(QNCatalogScript&)>& record) {
    return QNCatalogScript::describeStep(catalogtest::recordSteps(false, record).back());
  };
  EXPECT_EQ(last([&](QNCatalogScript& s) {
              s.replaceItemAtURL(url("/Applications/Tarnwell.app"), url("/staging/Tarnwell.app"),
                                 false);
            }),
            "replacing /Applications/Tarnwell.app with /staging/Tarnwell.app");
  EXPECT_EQ(
      last([&](QNCatalogScript& s) { s.moveItemFromURL(url("/a"), url("/b"), false, false); }),
      "moving /a to /b");
  EXPECT_EQ(last([&](QNCatalogScript& s) { s.removeItemAtURL(url("/old")); }), "removing /old");
  EXPECT_EQ(last([&](QNCatalogScript& s) { s.launchApplicationAtURL(url("/A.app")); }),
            "starting /A.app");
  EXPECT_EQ(last([&](QNCatalogScript& s) { s.waitForQuitOfApplicationWithPID(4242); }),
            "waiting for the application to quit");
  // Code 99 belongs to no step, so the description falls back to fixed words instead of failing.
  EXPECT_EQ(QNCatalogScript::describeStep(platform::Value::dictionary({{"operation", 99}})),
            "a step of an unknown kind");
}

TEST(QNCatalogScript, RecordingStartsWithThePrologue) {
  auto script = QNCatalogScript::oneLineScript();
  const fs::path item = scratch() / "item";
  ASSERT_TRUE(script->beginRecording());
  // A second start is refused and leaves the running recording as it was: the steps counted below
  // are still four.
  EXPECT_FALSE(script->beginRecording());
  // While recording, the call only adds a step and answers no error. Nothing has created the item,
  // so a real removal would have failed.
  EXPECT_FALSE(script->removeItemAtURL(fileURL(item)));
  const Array steps = script->endRecording();
  // Three prologue steps plus the removal.
  ASSERT_EQ(steps.size(), 4u);
  EXPECT_EQ(steps[0], Value::dictionary({{"operation", 21}, {"arg1", false}}));
  // Pins the type as well as the value: the flag has to be a boolean, not the number 0.
  EXPECT_TRUE(steps[0]["arg1"].isBool());
  EXPECT_EQ(steps[1], Value::dictionary({{"operation", 20}, {"arg1", 0}}));
  EXPECT_EQ(steps[2], Value::dictionary({{"operation", 22}, {"arg1", platform::Dictionary{}}}));
  // The URL is kept as its absolute string, the form a step built by hand has to use too.
  EXPECT_EQ(steps[3],
            Value::dictionary({{"operation", 2}, {"URL", fileURL(item).absoluteString()}}));
  EXPECT_FALSE(script->isRecording());
  EXPECT_FALSE(script->recordedSteps());
}

TEST(QNCatalogScript, FileStepsRunHereFirstAndPrivilegedOnlyAfterAFailure) {
  const fs::path item = writeFile(scratch() / "item", "x");
  auto script = QNCatalogScript::oneLineScript();
  PrivilegedHelper helper;
  helper.install(*script);
  EXPECT_FALSE(script->removeItemAtURL(fileURL(item)));
  EXPECT_FALSE(fs::exists(item));
  EXPECT_TRUE(helper.received.empty());

  // The first removal deleted the file, so it is written again before removing it as the user is
  // made to fail.
  writeFile(item, "x");
  UserCannot cannot(FileOperation::Remove, item);
  // The local attempt fails and the retry through the helper succeeds, so the answer is no error.
  // A successful retry hides the first failure.
  EXPECT_FALSE(script->removeItemAtURL(fileURL(item)));
  EXPECT_FALSE(fs::exists(item));
  EXPECT_EQ(helper.lastOperation(), kQNCatalogScriptOperationRemove);
}

TEST(QNCatalogScript, AdminRightsHandEveryStepOverBehindThePrologue) {
  const fs::path item = writeFile(scratch() / "item", "x");
  auto script = QNCatalogScript::oneLineScript();
  PrivilegedHelper helper;
  helper.install(*script);
  // With this on, a step goes straight to the helper, even one like the touch below that this
  // process could do itself.
  script->setExecuteWithAdminRights(true);
  script->setErrorHandlingBehaviour(3);
  EXPECT_FALSE(script->touchItemAtURL(fileURL(item)));
  ASSERT_EQ(helper.received.size(), 1u);
  // Index 0 holds the rights flag, 1 the behaviour, 2 the storage and 3 the touch. The settings
  // true and 3 travel as data, so the receiving side can run the step under the same ones.
  const Array& steps = helper.received[0];
  ASSERT_EQ(steps.size(), 4u);
  EXPECT_EQ(steps[0]["arg1"], Value(true));
  EXPECT_EQ(steps[1]["arg1"], Value(3));
  EXPECT_EQ(operationOf(steps[3]), kQNCatalogScriptOperationTouch);

  // A privileged script runs it itself.
  script->setIsPriviledged(true);
  // Admin rights are still on, so without the privileged mark this removal would raise the
  // helper's count to 2.
  EXPECT_FALSE(script->removeItemAtURL(fileURL(item)));
  EXPECT_EQ(helper.received.size(), 1u);
  EXPECT_FALSE(fs::exists(item));
}

TEST(QNCatalogScript, WhichOperationsAreEverHandedOver) {
  auto script = QNCatalogScript::oneLineScript();
  PrivilegedHelper helper;
  helper.install(*script);
  // Stays on for the whole test, so a step that is not handed over is held back by its kind and
  // not by this setting.
  script->setExecuteWithAdminRights(true);
  // Accessibility trust is always privileged.
  EXPECT_FALSE(script->makeProcessAXTrusted(fileURL("/usr/bin/true")));
  EXPECT_EQ(helper.lastOperation(), kQNCatalogScriptOperationMakeProcessAXTrusted);
  // Waiting, launching, saving owners and scripts never are.
  helper.received.clear();
  EXPECT_FALSE(script->waitForQuitOfApplicationWithPID(0));
  // Nothing exists at this path, so the launch fails. Neither this failure nor that of the script
  // raising error 7 below is retried through the helper, as the empty list at the end shows.
  EXPECT_TRUE(script->launchApplicationAtURL(fileURL(scratch() / "None.app")));
  const fs::path item = writeFile(scratch() / "item", "x");
  EXPECT_FALSE(script->saveOwnerAndGroupOfURL(fileURL(item), Value("id")));
  EXPECT_TRUE(script->executeAppleScript(Value("error \"no\" number 7")));
  EXPECT_TRUE(helper.received.empty());
}

TEST(QNCatalogScript, AFailedRetryAnswersTheFirstError) {
  const fs::path item = writeFile(scratch() / "item", "x");
  auto script = QNCatalogScript::oneLineScript();
  PrivilegedHelper helper;
  helper.install(*script);
  // Both attempts fail, each with its own code: EACCES as the user, EROFS when privileged. The
  // code in the answer therefore tells which attempt it came from. Returning 0 lets an operation
  // go ahead.
  platform::FileManager::ScopedFailureInjectionForTesting failing(
      [&](FileOperation op, const fs::path& at) {
        if (op != FileOperation::Remove || at != item) return 0;
        return catalogtest::runningPrivileged() ? EROFS : EACCES;
      });
  QNCatalogScriptError error = script->removeItemAtURL(fileURL(item));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code(), EACCES);
  EXPECT_EQ(helper.received.size(), 1u);

  // Behaviour bit 0x100: no retry.
  script->setErrorHandlingBehaviour(kQNCatalogScriptBehaviourNoPrivilegedRetry);
  error = script->removeItemAtURL(fileURL(item));
  ASSERT_TRUE(error);
  // Still 1 from the first removal, so this failure was answered without asking the helper.
  EXPECT_EQ(helper.received.size(), 1u);
}

TEST(QNCatalogScript, AHandOverThatCannotRunIsAFailure) {
  const fs::path item = writeFile(scratch() / "item", "x");
  // No helper is installed yet, so the retry after this failure has no callback to run it.
  UserCannot cannot(FileOperation::Remove, item);
  auto script = QNCatalogScript::oneLineScript();
  QNCatalogScriptError error = script->removeItemAtURL(fileURL(item));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code(), EACCES);  // the first error, since the retry failed

  script->setErrorHandlingBehaviour(0);
  // Now the hand-over comes first. There is no earlier local error to answer, and the message
  // about the absent callback comes through.
  script->setExecuteWithAdminRights(true);
  error = script->removeItemAtURL(fileURL(item));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->localizedDescription(), "No block specified for priviledged execution");

  // A callback that answers NO without saying why has not done the step.
  PrivilegedHelper helper;
  helper.answerWithoutError = false;
  helper.install(*script);
  error = script->removeItemAtURL(fileURL(item));
  ASSERT_TRUE(error);
  // The callback gave no error, so the script supplies its own. An empty one would read as success
  // while the file is still there.
  EXPECT_EQ(error->domain(), kQNCatalogScriptErrorDomain);
  EXPECT_EQ(error->localizedDescription(), "Privileged execution failed");
  EXPECT_TRUE(fs::exists(item));
}

TEST(QNCatalogScript, ExecutionStopsAtTheFirstFailureWithBehaviourZero) {
  const fs::path kept = writeFile(scratch() / "kept", "x");
  auto recorder = QNCatalogScript::oneLineScript();
  // Recording touches no file, so kept is still on disk when the steps are run below.
  recorder->beginRecording();
  recorder->removeItemAtURL(fileURL(scratch() / "missing"));
  recorder->removeItemAtURL(fileURL(kept));
  Array steps = recorder->endRecording();
  // Both inserts go in at index 3, which gives 21, 20, 22, -1, 23, removal of missing, removal of
  // kept. Operations -1 and 23 must pass without stopping the run, so the first failure is at
  // index 5, counted with the prologue.
  steps.insert(steps.begin() + 3, Value::dictionary({{"operation", 23}}));
  steps.insert(steps.begin() + 3, Value::dictionary({{"operation", -1}}));

  auto script = QNCatalogScript::oneLineScript();
  script->setErrorHandlingBehaviour(kQNCatalogScriptBehaviourNoPrivilegedRetry);
  std::optional<platform::Error> error;
  Value failing;
  std::optional<std::size_t> index;
  // The prologue sets behaviour 0 again.
  EXPECT_FALSE(script->executeRecording(steps, &error, &failing, &index));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code(), ENOENT);
  EXPECT_EQ(index, 5u);
  EXPECT_EQ(failing, steps[5]);
  // Its removal is at index 6, behind the failure, and was not reached.
  EXPECT_TRUE(fs::exists(kept));

  // Another behaviour goes on and answers YES; the last step's error stays readable.
  steps[1] = Value::dictionary({{"operation", 20}, {"arg1", 1}});
  EXPECT_TRUE(script->executeRecording(steps, &error, &failing, &index));
  // The variable still held the ENOENT of the first run, so the call has to clear it.
  EXPECT_FALSE(error);
  EXPECT_FALSE(fs::exists(kept));
  EXPECT_FALSE(script->executeRecordingLastStatementError());
}

// One row of the table: a script and the files that should exist after it. The name becomes the
// test's suffix, so it must be unique and use only letters, digits and underscores.
struct ConditionalCase {
  const char* name;
  std::vector<Value> steps;  // after the prologue
  // Listed in the order a to d, as the test collects them.
  std::vector<std::string> touched;
};

class QNCatalogScriptConditionals : public ::testing::TestWithParam<ConditionalCase> {};

// A touch of a file in the scratch folder, which exists only once a test runs.
Value touchStep(const std::string& name) {
  return Value::dictionary({{"operation", 7}, {"scratchName", name}});
}
// The rule is text evaluated when the run reaches the step, so it can ask how the step before it
// ended.
Value ifStep(const char* rule) { return Value::dictionary({{"operation", 17}, {"arg1", rule}}); }
const Value kElse = Value::dictionary({{"operation", 18}});
const Value kEndif = Value::dictionary({{"operation", 19}});
const Value kFailingStep = Value::dictionary({{"operation", 2}, {"URL", "file:///nonexistent/x"}});
const Value kProgressStep =
    Value::dictionary({{"operation", 16}, {"arg1", 3}, {"arg2", "Installing"}});

TEST_P(QNCatalogScriptConditionals, TakeTheRightBranches) {
  fs::create_directories(scratch());
  // Behaviour 1 lets the run pass a failing step. With 0 it would end there, and an if placed
  // after the failure would not be read.
  Array steps{Value::dictionary({{"operation", 20}, {"arg1", 1}})};
  for (Value step : GetParam().steps) {
    // Turns the placeholder name into the URL the touch needs. The loop works on a copy, so the
    // table row stays unchanged.
    if (step.contains("scratchName")) {
      step.set("URL", fileURL(scratch() / step["scratchName"].asString()).absoluteString());
    }
    steps.push_back(step);
  }
  auto script = QNCatalogScript::oneLineScript();
  script->setErrorHandlingBehaviour(kQNCatalogScriptBehaviourNoPrivilegedRetry);
  std::vector<std::string> progress;
  script->setUpdateProgressBlock([&](QNCatalogScript&, std::int32_t field, const Value& value) {
    progress.push_back(std::to_string(field) + ":" + value.asString());
  });
  EXPECT_TRUE(script->executeRecording(steps, nullptr, nullptr));
  std::vector<std::string> touched;
  for (const char* name : {"a", "b", "c", "d"}) {
    if (fs::exists(scratch() / name)) touched.push_back(name);
  }
  EXPECT_EQ(touched, GetParam().touched);
}

// A rule that cannot be parsed counts as false: bad_rule skips a and touches b after the endif. In
// cleared_by_progress the progress step succeeds after the failure, so the last error is no longer
// 1 and the else branch touches b. In nested_in_skipped the outer rule is false, so the inner if
// may not run either of its branches although 1 == 1 holds; its else and endif belong to it alone,
// the outer else then touches c, and d follows outside the blocks.
INSTANTIATE_TEST_SUITE_P(
    Table, QNCatalogScriptConditionals,
    ::testing::Values(
        ConditionalCase{
            "true_rule", {ifStep("1 == 1"), touchStep("a"), kElse, touchStep("b"), kEndif}, {"a"}},
        ConditionalCase{
            "false_rule", {ifStep("1 == 2"), touchStep("a"), kElse, touchStep("b"), kEndif}, {"b"}},
        ConditionalCase{"bad_rule", {ifStep("((("), touchStep("a"), kEndif, touchStep("b")}, {"b"}},
        ConditionalCase{
            "after_failure",
            {kFailingStep, ifStep("lastStatementExecutionError == 1"), touchStep("a"), kEndif},
            {"a"}},
        ConditionalCase{"cleared_by_progress",
                        {kFailingStep, kProgressStep, ifStep("lastStatementExecutionError == 1"),
                         touchStep("a"), kElse, touchStep("b"), kEndif},
                        {"b"}},
        // Blocks inside a skipped branch leave the outer else and endif working.
        ConditionalCase{"nested_in_skipped",
                        {ifStep("1 == 2"), ifStep("1 == 1"), touchStep("a"), kElse, touchStep("b"),
                         kEndif, kElse, touchStep("c"), kEndif, touchStep("d")},
                        {"c", "d"}}),
    [](const ::testing::TestParamInfo<ConditionalCase>& info) { return info.param.name; });

// Owners saved in the user's process reach the privileged one through the
// prologue's storage step.
TEST(QNCatalogScript, SavedOwnersTravelWithAPrivilegedStep) {
  if (::geteuid() != 0) GTEST_SKIP() << "owner changes need root";
  const fs::path reference = writeFile(scratch() / "reference", "r");
  const fs::path item = writeFile(scratch() / "item", "i");
  ::chown(reference.c_str(), 4321, 4322);
  auto script = QNCatalogScript::oneLineScript();
  PrivilegedHelper helper;
  helper.install(*script);
  EXPECT_FALSE(script->saveOwnerAndGroupOfURL(fileURL(reference), Value("owner")));
  // Saving stores the numeric ids under the given key, without changing the reference file.
  EXPECT_EQ(script->keyValueStorage()["owner"],
            Value::dictionary({{"uid", 4321u}, {"gid", 4322u}}));
  script->setExecuteWithAdminRights(true);
  EXPECT_FALSE(script->applyOwnerAndGroupOfURL(fileURL(item), false, Value("owner")));
  ASSERT_EQ(helper.received.size(), 1u);
  // Index 2 is the prologue's storage step. It carries the saved ids along, so the helper can
  // apply an owner that was read in this process.
  EXPECT_EQ(helper.received[0][2]["arg1"]["owner"]["uid"], Value(4321));
  struct stat st {};
  ::stat(item.c_str(), &st);
  EXPECT_EQ(st.st_uid, 4321u);
  // Nothing was saved under this key, so applying it is an error and not a silent no-op.
  QNCatalogScriptError missing =
      QNCatalogScript::oneLineScript()->applyOwnerAndGroupOfURL(fileURL(item), false, Value("x"));
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->localizedDescription(), "saveID doesn't exist");
}

}  // namespace
