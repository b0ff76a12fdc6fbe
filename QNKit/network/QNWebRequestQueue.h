// Web requests run one after the other. Each queued item makes its request
// when its turn comes and calls the done callback it was given once that
// request has finished; an item answering no request is finished at once.
// With coalesce strategy 1 a newly queued item first drops the pending items
// that are not exempt. The start of each item runs through the scheduling
// callback (by default later on the main queue); a queue with a target queue
// forwards its items there, so several queues share the target's line.
//
// A queue's lists and current item are guarded by its monitor (recursive),
// which is held while an item is called and its request started.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "QNKit/QNKitExport.h"
#include "QNKit/network/QNWebRequest.h"
#include "platform/core/Object.h"

struct QNWebRequestQueueItem;

class QN_KIT_EXPORT QNWebRequestQueue : public platform::Object {
 public:
  using DoneCallback = std::function<void()>;
  using Item = std::function<std::shared_ptr<QNWebRequest>(DoneCallback done)>;
  using ScheduleBlockHandler = std::function<void(std::function<void()> start)>;

  // The shared queue, made once.
  static std::shared_ptr<QNWebRequestQueue> mainQueue();
  static std::shared_ptr<QNWebRequestQueue> create();

  // Nothing for an empty item.
  void enqueueItem(Item item, bool exemptFromCoalescence);
  // YES drops every pending item, NO keeps the exempt ones in their order;
  // the current item is never touched.
  void flushIncludingExemptFromCoalescence(bool includingExempt);
  static bool _isExemptFromCoalescence(const std::shared_ptr<QNWebRequestQueueItem>& item);

  std::vector<std::shared_ptr<QNWebRequestQueueItem>> queueItems() const;
  std::shared_ptr<QNWebRequestQueueItem> currentItem() const;
  std::shared_ptr<QNWebRequest> currentRequest() const;
  unsigned coalesceStrategy() const;
  void setCoalesceStrategy(unsigned strategy);
  ScheduleBlockHandler scheduleBlockHandler() const;
  // Empty: the start runs at once.
  void setScheduleBlockHandler(ScheduleBlockHandler handler);
  std::shared_ptr<QNWebRequestQueue> targetQueue() const;
  void setTargetQueue(std::shared_ptr<QNWebRequestQueue> target);

  std::string className() const override { return "QNWebRequestQueue"; }

  struct Private {};
  explicit QNWebRequestQueue(Private);

 private:
  void enqueue(std::shared_ptr<QNWebRequestQueueItem> item);
  void _executeNextRequest();
  // The finish step of `item`: clears it as the current item (once) and runs
  // the next one.
  DoneCallback finishStepFor(const std::shared_ptr<QNWebRequestQueueItem>& item);

  std::vector<std::shared_ptr<QNWebRequestQueueItem>> queueItems_;
  std::shared_ptr<QNWebRequestQueueItem> currentItem_;
  std::shared_ptr<QNWebRequest> currentRequest_;
  unsigned coalesceStrategy_ = 0;
  ScheduleBlockHandler scheduleBlockHandler_;
  std::shared_ptr<QNWebRequestQueue> targetQueue_;
};

// A queued item and its exempt mark.
struct QNWebRequestQueueItem {
  QNWebRequestQueue::Item block;
  bool exemptFromCoalescence = false;
  // For an item forwarded to a target queue: this queue's finish step, run
  // when the target cannot start the item's request.
  std::function<void()> onStartFailure;
};
