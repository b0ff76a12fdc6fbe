/*
 * Keeps a per-thread stack of open transactions, with the innermost at the back. Setters write to
 * the innermost frame, opening an implicit one if the stack is empty, while getters for actions,
 * duration and timing search outwards for the first value set. Closing a frame pops it, updates
 * the noted layers if it was the outermost, and then closes its group. A group outlives its frame
 * while animations hold it, and its completion waits for both the close and the last release.
 */
#include "platform/ui/Transaction.h"

#include <optional>
#include <utility>

#include "platform/core/Log.h"
#include "platform/runtime/RunLoop.h"
#include "platform/ui/Layer.h"

namespace platform {

void TransactionGroup::release() {
  // The count stops at zero, so an extra release cannot make it negative and offset a later
  // retain.
  if (pending_ > 0) --pending_;
  runCompletionIfDone();
}

void TransactionGroup::close() {
  closed_ = true;
  runCompletionIfDone();
}

void TransactionGroup::runCompletionIfDone() {
  if (!closed_ || pending_ > 0 || !completion_) return;
  // Runs once; the completion may start transactions of its own.
  auto completion = std::move(completion_);
  // A moved-from std::function is left in an unspecified state, so it is emptied explicitly. This
  // happens before the call so that a nested release or close finds nothing to run.
  completion_ = nullptr;
  completion();
}

namespace {

struct TransactionFrame {
  bool implicit = false;
  std::optional<bool> disableActions;
  std::optional<TimeInterval> duration;
  // The outer optional tells "not set", which inherits, from "set to null", which hides an
  // enclosing transaction's timing function.
  std::optional<std::shared_ptr<MediaTimingFunction>> timingFunction;
  std::shared_ptr<TransactionGroup> group = std::make_shared<TransactionGroup>();
};

struct TransactionState {
  std::vector<TransactionFrame> frames;
  // Weak, so a layer destroyed before the commit is simply skipped.
  std::vector<std::weak_ptr<Layer>> pendingLayers;
  // Bumped by a reset so that a scheduled implicit commit of before is dropped.
  unsigned generation = 0;
};

TransactionState& transactionState() {
  thread_local TransactionState state;
  return state;
}

// Walks from the innermost frame outwards and returns the first set value, so a false or null set
// inside still wins over an outer setting.
template <typename T>
std::optional<T> innermostSetting(std::optional<T> TransactionFrame::*field) {
  const auto& frames = transactionState().frames;
  for (auto it = frames.rbegin(); it != frames.rend(); ++it) {
    if ((*it).*field) return (*it).*field;
  }
  return std::nullopt;
}

TransactionFrame& innermostFrame() {
  Transaction::ensureOpen();
  return transactionState().frames.back();
}

// Lays out and draws the layers changed in the outermost transaction.
void updatePendingLayers() {
  // Taken out of the shared state first, because layout or drawing may note more layers; those go
  // into a fresh list instead of altering the one being walked.
  auto pending = std::move(transactionState().pendingLayers);
  transactionState().pendingLayers.clear();
  for (const auto& weak : pending) {
    auto layer = weak.lock();
    if (!layer) continue;
    Layer* root = layer.get();
    while (root->superlayer()) root = root->superlayer();
    // Layout starts at the top of the layer's tree, and the whole list is laid out before anything
    // is drawn, so drawing sees final geometry.
    root->layoutIfNeeded();
  }
  for (const auto& weak : pending) {
    if (auto layer = weak.lock()) layer->displayIfNeeded();
  }
}

// Closes the innermost frame; after the outermost, updates the layers.
void closeInnermostFrame() {
  auto& state = transactionState();
  // The group is moved out because the pop destroys its frame. It is closed last, so a completion
  // that runs here finds the frame gone and, after the outermost commit, the layers updated.
  auto group = std::move(state.frames.back().group);
  state.frames.pop_back();
  if (state.frames.empty()) updatePendingLayers();
  group->close();
}

}  // namespace

void Transaction::begin() { transactionState().frames.push_back(TransactionFrame{}); }

void Transaction::commit() {
  auto& frames = transactionState().frames;
  // An implicit frame is never ended by commit; flush or the scheduled block closes it.
  if (frames.empty() || frames.back().implicit) {
    log("Transaction: commit without a matching begin; ignored");
    return;
  }
  closeInnermostFrame();
}

void Transaction::flush() {
  auto& frames = transactionState().frames;
  if (frames.size() == 1 && frames.back().implicit) closeInnermostFrame();
}

void Transaction::ensureOpen() {
  auto& state = transactionState();
  if (!state.frames.empty()) return;
  TransactionFrame frame;
  frame.implicit = true;
  state.frames.push_back(std::move(frame));
  unsigned generation = state.generation;
  RunLoop::current().performBlock([generation] {
    auto& state = transactionState();
    // A block scheduled at generation 0 does nothing if a reset has since raised it to 1, even
    // when a new implicit frame is open.
    if (state.generation != generation) return;
    // Explicit transactions still open keep it open until a later pass.
    if (state.frames.size() == 1 && state.frames.back().implicit) {
      closeInnermostFrame();
    } else if (!state.frames.empty() && state.frames.front().implicit) {
      state.frames.front().implicit = false;
      log("Transaction: an explicit transaction is still open at the end of a pass");
    }
  });
}

bool Transaction::disableActions() {
  return innermostSetting(&TransactionFrame::disableActions).value_or(false);
}

void Transaction::setDisableActions(bool disable) { innermostFrame().disableActions = disable; }

TimeInterval Transaction::animationDuration() {
  return innermostSetting(&TransactionFrame::duration).value_or(0.25);
}

void Transaction::setAnimationDuration(TimeInterval duration) {
  innermostFrame().duration = duration;
}

std::shared_ptr<MediaTimingFunction> Transaction::animationTimingFunction() {
  return innermostSetting(&TransactionFrame::timingFunction).value_or(nullptr);
}

void Transaction::setAnimationTimingFunction(std::shared_ptr<MediaTimingFunction> function) {
  innermostFrame().timingFunction = std::move(function);
}

// Reads the innermost transaction only: completions are not inherited, and asking does not open a
// transaction.
std::function<void()> Transaction::completionBlock() {
  const auto& frames = transactionState().frames;
  return frames.empty() ? nullptr : frames.back().group->completion();
}

void Transaction::setCompletionBlock(std::function<void()> completion) {
  innermostFrame().group->setCompletion(std::move(completion));
}

// Adds one pending count to each open group, so the caller must release each returned group once
// when its animation ends or is removed; otherwise those completions never run.
std::vector<std::shared_ptr<TransactionGroup>> Transaction::retainOpenGroups() {
  ensureOpen();
  // Innermost first, so that when one animation ends a nested completion
  // runs before the one around it.
  std::vector<std::shared_ptr<TransactionGroup>> groups;
  const auto& frames = transactionState().frames;
  for (auto it = frames.rbegin(); it != frames.rend(); ++it) {
    it->group->retain();
    groups.push_back(it->group);
  }
  return groups;
}

// A layer noted twice is listed twice. A null layer adds nothing but still opens the implicit
// transaction.
void Transaction::noteLayerNeedsUpdate(const std::shared_ptr<Layer>& layer) {
  ensureOpen();
  if (layer) transactionState().pendingLayers.push_back(layer);
}

void Transaction::resetForTesting() {
  auto& state = transactionState();
  // The groups are dropped without being closed, so the reset runs no completions.
  state.frames.clear();
  state.pendingLayers.clear();
  ++state.generation;
}

}  // namespace platform
