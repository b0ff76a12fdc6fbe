// Recording, dispatch, execution of step lists, conditional blocks and the
// script's settings. What operations 0-15 do when they run here is in
// QNCatalogScriptOperations.cpp; the class operations around scripts
// (temporary folders, free names, bundles, archives) in QNCatalogScriptFiles.cpp.
#include "QNKit/Catalog/QNCatalogScript.h"

#include <utility>

#include "QNKit/Catalog/QNCatalogScriptSupport.h"
#include "QNKit/RuleChecker/QNRuleChecker.h"

using platform::Value;

// Turns an operation call into a step appended to a recording, a short list given to the
// privileged callback, or work done on the spot. executeRecording goes the other way: it reads
// steps back into values and runs them, partly through the same public methods that recorded them.
// Two fields steer both paths: isRecording_ picks appending over acting, and executeScript_ mutes
// what lies in a branch not taken. Settings steps change the script itself when they run, so they
// must come before the steps they govern.
const char kQNCatalogScriptErrorDomain[] = "QNCatalogScriptErrorDomain";

namespace {

// The text the script records for a failed privileged hand-off whose
// callback gave no reason.
constexpr char kQNCatalogScriptPrivilegedFailure[] = "Privileged execution failed";

}  // namespace

std::shared_ptr<QNCatalogScript> QNCatalogScript::oneLineScript() {
  return std::make_shared<QNCatalogScript>();
}

// Answers a copy taken under the lock; it is called after the lock is let go, so a callback may
// read or replace the blocks without deadlocking on blocksMutex_, which is not recursive.
QNCatalogScript::PriviledgedExecutionBlock QNCatalogScript::priviledgedExecutionBlock() const {
  std::lock_guard lock(blocksMutex_);
  return priviledgedExecutionBlock_;
}

void QNCatalogScript::setPriviledgedExecutionBlock(PriviledgedExecutionBlock block) {
  std::lock_guard lock(blocksMutex_);
  priviledgedExecutionBlock_ = std::move(block);
}

QNCatalogScript::UpdateProgressBlock QNCatalogScript::updateProgressBlock() const {
  std::lock_guard lock(blocksMutex_);
  return updateProgressBlock_;
}

void QNCatalogScript::setUpdateProgressBlock(UpdateProgressBlock block) {
  std::lock_guard lock(blocksMutex_);
  updateProgressBlock_ = std::move(block);
}

// The flag and the empty list must be set before the setters are called: while recording, a setter
// appends a step and leaves its field alone, which is how the current settings get into the list.
// In a skipped branch the setters append nothing, so the list starts empty.
bool QNCatalogScript::beginRecording() {
  if (isRecording_) return false;
  isRecording_ = true;
  recordedSteps_ = QNCatalogScriptSteps{};
  setExecuteWithAdminRights(executeWithAdminRights_);
  setErrorHandlingBehaviour(errorHandlingBehaviour_);
  setKeyValueStorage(keyValueStorage_);
  return true;
}

// Without a recording under way the answer is an empty list.
QNCatalogScriptSteps QNCatalogScript::endRecording() {
  QNCatalogScriptSteps steps = recordedSteps_ ? std::move(*recordedSteps_) : QNCatalogScriptSteps{};
  isRecording_ = false;
  recordedSteps_.reset();
  return steps;
}

// The order of the tests matters: skipping wins over recording, and recording wins over running,
// so a recorded step is neither executed nor handed over, whatever its options.
QNCatalogScriptError QNCatalogScript::_recordOrExecuteWithRecordingBlock(
    const StepRecord& record, const StepExecution& execute, unsigned options) {
  if (!executeScript_) return std::nullopt;
  if (isRecording_) {
    if (Value step = record(); step.isDictionary()) recordedSteps_->push_back(std::move(step));
    return std::nullopt;
  }
  // Example with options 5 (1 + 4) and the admin flag off: neither test holds, so the step runs
  // here; if it fails, the retry passes 5 | 2 = 7 and takes this branch. A privileged script does
  // not enter it, so its steps are not handed on again.
  if (!isPriviledged_ && (((options & kPrivilegedWhenAdmin) && executeWithAdminRights_) ||
                          (options & kAlwaysPrivileged))) {
    return _recordAndPerformOperationInPriviledgedBlock(record, execute, options);
  }
  QNCatalogScriptError error = execute();
  if (error && (options & kRetryPrivileged) && !isPriviledged_ &&
      !(errorHandlingBehaviour_ & kQNCatalogScriptBehaviourNoPrivilegedRetry)) {
    if (!_recordOrExecuteWithRecordingBlock(record, execute, options | kAlwaysPrivileged)) {
      return std::nullopt;
    }
  }
  return error;
}

// Goes through the dispatch a second time with recording on, where it stops at the append, so the
// step has the same form as in an ordinary recording. Must not be called while recording:
// endRecording would take away the list already begun. The dispatch ensures this by testing
// isRecording_ first.
QNCatalogScriptError QNCatalogScript::_recordAndPerformOperationInPriviledgedBlock(
    const StepRecord& record, const StepExecution& execute, unsigned options) {
  beginRecording();
  _recordOrExecuteWithRecordingBlock(record, execute, options);
  // Recording ends before the callback runs, because the callback gets this same script and its
  // operations would otherwise be appended instead of run.
  const QNCatalogScriptSteps steps = endRecording();
  const PriviledgedExecutionBlock block = priviledgedExecutionBlock();
  if (!block)
    return qncatalogscript::scriptError(0, "No block specified for priviledged execution");
  std::optional<platform::Error> error;
  const bool done = block(*this, steps, &error, nullptr);
  // An error counts as failure even when the callback answers true.
  if (error) return error;
  // No reason given is still no success: the step was not carried out.
  if (!done) return qncatalogscript::scriptError(0, kQNCatalogScriptPrivilegedFailure);
  return std::nullopt;
}

// The shorter path for settings and progress steps: no options, no hand-off, no error answer. A
// setter called while recording changes its field only when the step is run later.
void QNCatalogScript::recordOrAct(const StepRecord& record, const std::function<void()>& act) {
  if (!executeScript_) return;
  if (isRecording_) {
    if (Value step = record(); step.isDictionary()) recordedSteps_->push_back(std::move(step));
    return;
  }
  act();
}

// Settings steps in the list replace this script's own settings, which stay after the run. The
// branch state is not reset at the start, so each If in the list needs its Endif. After a
// recording's prologue at indexes 0 to 2, a failure of the first operation is reported as index 3.
bool QNCatalogScript::executeRecording(const QNCatalogScriptSteps& steps,
                                       std::optional<platform::Error>* error,
                                       QNCatalogScriptStep* failingStep,
                                       std::optional<std::size_t>* failingIndex) {
  if (error) error->reset();
  if (failingStep) *failingStep = Value();
  if (failingIndex) failingIndex->reset();
  // Keeps an If in this list from seeing an error left by an earlier run.
  lastStatementError_.reset();
  for (std::size_t index = 0; index < steps.size(); ++index) {
    const QNCatalogScriptStep& step = steps[index];
    const QNCatalogScriptStepValues values = valuesOfStep(step);
    const std::int64_t operation = values.operation;
    QNCatalogScriptError result;
    if (executeFileOrProcessStep(values, &result)) {
      lastStatementError_ = result;
      // Any nonzero behaviour goes on after a failure, even 0x100 alone. The field is read after
      // each step, so a behaviour step earlier in the list already counts.
      if (result && errorHandlingBehaviour_ == 0) {
        if (error) *error = result;
        if (failingStep) *failingStep = step;
        if (failingIndex) *failingIndex = index;
        return false;
      }
      continue;
    }
    switch (operation) {
      case kQNCatalogScriptOperationUpdateProgressField:
        updateProgressField(static_cast<std::int32_t>(step["arg1"].integerValue()), step["arg2"]);
        break;
      case kQNCatalogScriptOperationIf:
        beginIfBlock(step["arg1"]);
        break;
      case kQNCatalogScriptOperationElse:
        beginElseBlock();
        break;
      case kQNCatalogScriptOperationEndif:
        endIfBlock();
        break;
      case kQNCatalogScriptOperationSetErrorHandlingBehaviour:
        setErrorHandlingBehaviour(static_cast<std::int32_t>(step["arg1"].integerValue()));
        break;
      case kQNCatalogScriptOperationSetExecuteWithAdminRights:
        // Recorded as a boolean, read as an integer whose low byte is the flag.
        setExecuteWithAdminRights((step["arg1"].integerValue() & 0xff) != 0);
        break;
      case kQNCatalogScriptOperationSetKeyValueStorage:
        setKeyValueStorage(step["arg1"]);
        break;
      default:
        break;
    }
    // Cleared after the step, so an If still sees the error of the step right before it. With a
    // nonzero behaviour, a failed remove followed by If gives the rule 1; with a progress step
    // between them it gives 0.
    lastStatementError_.reset();
  }
  return true;
}

void QNCatalogScript::updateProgressField(std::int32_t field, const Value& value) {
  recordOrAct(
      [&] {
        // A negative field survives the round trip: -1 is stored as 4294967295, and the cast to 32
        // bits in executeRecording makes it -1 again.
        return qncatalogscript::step(
            kQNCatalogScriptOperationUpdateProgressField,
            {{"arg1", Value(static_cast<std::uint64_t>(static_cast<std::uint32_t>(field)))},
             {"arg2", value}});
      },
      [&] {
        if (UpdateProgressBlock block = updateProgressBlock()) block(*this, field, value);
      });
}

// Does not use recordOrAct, because an If inside a skipped branch must still be counted. Recording
// does not judge the rule, so both branches end up in the list.
void QNCatalogScript::beginIfBlock(const Value& rule) {
  if (isRecording_) {
    if (executeScript_) {
      recordedSteps_->push_back(
          qncatalogscript::step(kQNCatalogScriptOperationIf, {{"arg1", rule}}));
    }
    return;
  }
  if (!executeScript_) {
    // Example: a false outer If leaves the count at 0; an inner If raises it to 1, its Else does
    // nothing, its Endif lowers it to 0, and the outer Else then turns execution on.
    ++ignoreIfBlocksCount_;
    return;
  }
  std::shared_ptr<QNRuleChecker> checker = QNRuleChecker::ruleCheckerWithDefaultFunctions(true);
  checker->setKvoValues(
      Value::dictionary({{"lastStatementExecutionError", Value(lastStatementError_ ? 1 : 0)}}));
  // A rule that is not a string counts as false, so the Else branch runs.
  executeScript_ = rule.isString() && checker->runCheck(rule.asString(), nullptr);
}

void QNCatalogScript::beginElseBlock() {
  if (isRecording_) {
    if (executeScript_) {
      recordedSteps_->push_back(qncatalogscript::step(kQNCatalogScriptOperationElse, {}));
    }
    return;
  }
  // A count above 0 means this Else belongs to an If nested in the skipped branch; flipping here
  // would run steps of a branch not taken.
  if (ignoreIfBlocksCount_ == 0) executeScript_ = !executeScript_;
}

void QNCatalogScript::endIfBlock() {
  if (isRecording_) {
    if (executeScript_) {
      recordedSteps_->push_back(qncatalogscript::step(kQNCatalogScriptOperationEndif, {}));
    }
    return;
  }
  // No earlier value needs restoring: an If is judged only while the steps around it run, so true
  // is what held before it.
  if (ignoreIfBlocksCount_ == 0) {
    executeScript_ = true;
  } else {
    --ignoreIfBlocksCount_;
  }
}

void QNCatalogScript::setErrorHandlingBehaviour(std::int32_t behaviour) {
  recordOrAct(
      [&] {
        return qncatalogscript::step(
            kQNCatalogScriptOperationSetErrorHandlingBehaviour,
            {{"arg1", Value(static_cast<std::uint64_t>(static_cast<std::uint32_t>(behaviour)))}});
      },
      [&] { errorHandlingBehaviour_ = behaviour; });
}

void QNCatalogScript::setExecuteWithAdminRights(bool flag) {
  recordOrAct(
      [&] {
        return qncatalogscript::step(kQNCatalogScriptOperationSetExecuteWithAdminRights,
                                     {{"arg1", Value(flag)}});
      },
      [&] { executeWithAdminRights_ = flag; });
}

void QNCatalogScript::setKeyValueStorage(const Value& storage) {
  recordOrAct(
      [&] {
        return qncatalogscript::step(kQNCatalogScriptOperationSetKeyValueStorage,
                                     {{"arg1", keyValueStorage_}});
      },
      [&] {
        if (isKeyValueStorage(storage)) keyValueStorage_ = storage;
      });
}

std::string QNCatalogScript::describeStep(const QNCatalogScriptStep& step) {
  const auto item = [&](const char* key) {
    const std::optional<platform::URL> url = qncatalogscript::urlFromStep(step, key);
    if (!url) return std::string("an unnamed item");
    return url->isFileURL() ? url->path() : url->absoluteString();
  };
  const auto text = [&](const char* key) {
    return step[Value(key)].stringIfString().value_or("an unnamed one");
  };
  const char* url = kQNCatalogScriptStepURLKey;
  const char* from = kQNCatalogScriptStepFromURLKey;
  const char* to = kQNCatalogScriptStepToURLKey;
  switch (step[Value(kQNCatalogScriptStepOperationKey)].integerValue()) {
    case kQNCatalogScriptOperationWaitForQuit:
      return "waiting for the application to quit";
    case kQNCatalogScriptOperationLaunchApplication:
      return "starting " + item(url);
    case kQNCatalogScriptOperationRemove:
      return "removing " + item(url);
    case kQNCatalogScriptOperationTrash:
      return "moving " + item(url) + " to the trash";
    case kQNCatalogScriptOperationMove:
      return "moving " + item(from) + " to " + item(to);
    case kQNCatalogScriptOperationCopy:
      return "copying " + item(from) + " to " + item(to);
    // Here toURL is the item being replaced and fromURL the new one, so the words come in the
    // reverse order of a move.
    case kQNCatalogScriptOperationReplace:
      return "replacing " + item(to) + " with " + item(from);
    case kQNCatalogScriptOperationTouch:
      return "touching " + item(url);
    case kQNCatalogScriptOperationExecuteTool:
      return "running the tool " + text("arg1");
    case kQNCatalogScriptOperationSetPreferences:
      return "setting preferences of " + text("arg1");
    case kQNCatalogScriptOperationSaveOwnerAndGroup:
      return "noting the owner of " + item(from);
    case kQNCatalogScriptOperationApplyOwnerAndGroup:
      return "giving " + item(to) + " its noted owner";
    case kQNCatalogScriptOperationChangeOwnership:
      return "changing the owner of " + item(url);
    case kQNCatalogScriptOperationChangeMode:
      return "changing the permissions of " + item(url);
    case kQNCatalogScriptOperationMakeProcessAXTrusted:
      return "trusting " + item(url) + " for accessibility";
    case kQNCatalogScriptOperationExecuteAppleScript:
      return "running an AppleScript";
    case kQNCatalogScriptOperationUpdateProgressField:
      return "showing progress";
    case kQNCatalogScriptOperationIf:
    case kQNCatalogScriptOperationElse:
    case kQNCatalogScriptOperationEndif:
      return "choosing which steps run";
    case kQNCatalogScriptOperationSetErrorHandlingBehaviour:
    case kQNCatalogScriptOperationSetExecuteWithAdminRights:
    case kQNCatalogScriptOperationSetKeyValueStorage:
      return "setting up the script";
    default:
      return "a step of an unknown kind";
  }
}

// Reads arg1 in every form whatever the operation is, so a field means something only to an
// operation that uses it. An arg1 of 66029 (65536 + 493) gives int1 66029 but mode 493, which is
// octal 0755.
QNCatalogScriptStepValues QNCatalogScript::valuesOfStep(const QNCatalogScriptStep& step) {
  using qncatalogscript::urlFromStep;
  QNCatalogScriptStepValues v;
  v.operation = step[kQNCatalogScriptStepOperationKey].integerValue();
  v.url = urlFromStep(step, kQNCatalogScriptStepURLKey);
  v.fromURL = urlFromStep(step, kQNCatalogScriptStepFromURLKey);
  v.toURL = urlFromStep(step, kQNCatalogScriptStepToURLKey);
  v.arg1 = step["arg1"];
  v.arg2 = step["arg2"];
  v.arg3 = step["arg3"];
  v.arg4 = step["arg4"];
  v.arg5 = step["arg5"];
  v.flag1 = v.arg1.boolValue();
  v.flag2 = v.arg2.boolValue();
  v.flag3 = v.arg3.boolValue();
  v.int1 = static_cast<std::int32_t>(v.arg1.integerValue());
  v.int2 = static_cast<std::int32_t>(v.arg2.integerValue());
  v.mode = static_cast<std::uint16_t>(v.arg1.integerValue());
  return v;
}

bool QNCatalogScript::isKeyValueStorage(const Value& storage) { return storage.isDictionary(); }

// Answering nothing keeps "none saved" apart from a saved user 0, which is root.
std::optional<std::pair<std::int32_t, std::int32_t>> QNCatalogScript::savedOwner(
    const Value& storage, const Value& saveIdentifier) {
  const Value saved = storage[saveIdentifier];
  if (!saved.isDictionary()) return std::nullopt;
  return std::make_pair(static_cast<std::int32_t>(saved["uid"].integerValue()),
                        static_cast<std::int32_t>(saved["gid"].integerValue()));
}
