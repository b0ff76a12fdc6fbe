// A queue of element values of one HID device: while started, every new
// value of an element added to it is kept, up to the queue's depth (values
// that arrive at a full queue are dropped), until the owner takes it with
// copyNextValue. The value-available callback runs on the run loop the queue
// is scheduled on once values wait (once per burst).
//
// The queue keeps its device alive. Thread-safe.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string_view>

#include "platform/core/Object.h"
#include "platform/host/HIDDevice.h"
#include "platform/host/HIDElement.h"

namespace platform {

class RunLoop;
class RunLoopSource;

class HIDQueue : public Object {
 public:
  // Null without device or with depth 0.
  static std::shared_ptr<HIDQueue> create(const std::shared_ptr<HIDDevice>& device,
                                          std::size_t depth);

  const std::shared_ptr<HIDDevice>& device() const { return device_; }
  std::size_t depth() const { return depth_; }

  void addElement(const std::shared_ptr<HIDElement>& element);
  bool containsElement(const std::shared_ptr<HIDElement>& element) const;
  void registerValueAvailableCallback(std::function<void()> callback);
  void scheduleWithRunLoop(const std::shared_ptr<RunLoop>& loop, std::string_view mode);
  void unscheduleFromRunLoop(const std::shared_ptr<RunLoop>& loop, std::string_view mode);
  // A stopped queue keeps what it holds but takes no new values.
  void start();
  void stop();
  // The oldest waiting value; null when none.
  std::shared_ptr<HIDValue> copyNextValue();
  std::size_t count() const;

  std::string className() const override { return "HIDQueue"; }

  struct Private {};
  HIDQueue(Private, std::shared_ptr<HIDDevice> device, std::size_t depth);
  ~HIDQueue() override;

 private:
  friend class HIDDevice;
  void receiveValue(const std::shared_ptr<HIDValue>& value);
  void valuesAvailable();

  const std::shared_ptr<HIDDevice> device_;
  const std::size_t depth_;

  mutable std::mutex mutex_;  // the fields below; never held while the callback runs
  std::set<HIDElementCookie> cookies_;
  std::deque<std::shared_ptr<HIDValue>> values_;
  bool started_ = false;
  std::shared_ptr<std::function<void()>> callback_;
  std::shared_ptr<RunLoopSource> source_;
};

}  // namespace platform
