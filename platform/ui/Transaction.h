// Transactions: the batches in which layer changes are made, per thread.
//
// A change made outside any transaction opens an implicit one that commits
// on the next pass of the thread's run loop; begin/commit nest explicit ones
// inside. Each transaction may set whether actions run, the duration and
// timing function of the implicit animations (unset values come from the
// enclosing transaction, then the defaults: actions on, 0.25 s, none), and a
// completion that runs once every animation added while the transaction was
// open has ended or been removed, or at commit when there is none. When the
// outermost transaction commits, the layers changed in it are laid out and
// drawn.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/runtime/Clock.h"
#include "platform/ui/MediaTimingFunction.h"

namespace platform {

class Layer;

// What one transaction waits for: the animations added while it was open.
class TransactionGroup {
 public:
  explicit TransactionGroup(std::function<void()> completion = nullptr)
      : completion_(std::move(completion)) {}
  void setCompletion(std::function<void()> completion) { completion_ = std::move(completion); }
  const std::function<void()>& completion() const { return completion_; }
  // One more animation to wait for / one ended.
  void retain() { ++pending_; }
  void release();
  // The transaction closed: the completion runs when nothing is pending.
  void close();

 private:
  void runCompletionIfDone();

  int pending_ = 0;
  bool closed_ = false;
  std::function<void()> completion_;
};

class Transaction {
 public:
  static void begin();
  // Ends the innermost explicit transaction; unbalanced calls are logged.
  static void commit();
  // Commits the implicit transaction now, when it is the only one open.
  static void flush();

  static bool disableActions();
  static void setDisableActions(bool disable);
  static TimeInterval animationDuration();
  static void setAnimationDuration(TimeInterval duration);
  static std::shared_ptr<MediaTimingFunction> animationTimingFunction();
  static void setAnimationTimingFunction(std::shared_ptr<MediaTimingFunction> function);
  static std::function<void()> completionBlock();
  static void setCompletionBlock(std::function<void()> completion);

  // For the layers and animation groups: opens the implicit transaction when
  // none is open.
  static void ensureOpen();
  // The open transactions' groups, innermost first, each now waiting for
  // one more animation.
  static std::vector<std::shared_ptr<TransactionGroup>> retainOpenGroups();
  // A layer to lay out and draw when the outermost transaction commits.
  static void noteLayerNeedsUpdate(const std::shared_ptr<Layer>& layer);

  // Drops the calling thread's open transactions and pending layers.
  static void resetForTesting();
};

}  // namespace platform
