// Dispatch queues: the main queue (served by the main run loop in its common
// modes), labelled serial queues, and global concurrent queues per quality of
// service class, all on one bounded worker pool.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/runtime/Clock.h"
#include "platform/runtime/WorkerPool.h"

namespace platform {

// Quality-of-service classes.
inline constexpr long kQosClassUserInteractive = 0x21;
inline constexpr long kQosClassUserInitiated = 0x19;
inline constexpr long kQosClassDefault = 0x15;
inline constexpr long kQosClassUtility = 0x11;
inline constexpr long kQosClassBackground = 0x09;
inline constexpr long kQosClassUnspecified = 0x00;

class DispatchQueue : public WorkerPool::Task, public std::enable_shared_from_this<DispatchQueue> {
 public:
  enum class Kind { Main, Serial, Concurrent };

  static std::shared_ptr<DispatchQueue> main();
  // A QoS class (0 meaning default) or one of the older priorities (2 high,
  // 0 default, -2 low, -32768 background). Unknown values give the default queue.
  static std::shared_ptr<DispatchQueue> global(long qosClass);
  static std::shared_ptr<DispatchQueue> createSerial(std::string label,
                                                     long qosClass = kQosClassDefault);

  // Always returns before the block runs, even on the main queue from main.
  void async(std::function<void()> block);
  // Runs the block on the calling thread once the queue is free, and returns
  // after it. A sync onto a serial queue (or the main queue) the caller is
  // already running on would deadlock: it is logged and the block runs inline.
  void sync(std::function<void()> block);
  // Queues the block once `delaySeconds` of awake time have passed.
  void after(TimeInterval delaySeconds, std::function<void()> block);

  const std::string& label() const { return label_; }
  Kind kind() const { return kind_; }
  long qosClass() const { return qos_; }
  // True while the calling code runs on this queue (for the main queue: on the
  // main thread, outside blocks of other queues).
  bool isCurrent() const;
  // The serial queue whose block the calling code runs (also inside a sync
  // onto it), or null: the calling code's sequence, when it is not its thread.
  static const DispatchQueue* currentSerialQueue();

  struct Private {};
  DispatchQueue(Private, Kind kind, std::string label, long qosClass);
  ~DispatchQueue() override;

 private:
  struct SyncWaiter;
  struct Item {
    std::function<void()> fn;
    SyncWaiter* waiter = nullptr;  // a sync caller waiting for its turn
  };

  void runPoolTask() override;
  void releaseAfterSync();
  void runInline(const std::function<void()>& block);

  const Kind kind_;
  const std::string label_;
  const long qos_;
  const int lane_;

  // Serial queues: the blocks not yet run, and whether a drain (or a sync
  // caller) has the queue.
  std::mutex mutex_;
  std::deque<Item> items_;
  bool active_ = false;
};

}  // namespace platform
