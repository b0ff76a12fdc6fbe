// Runs a sequence of stages on a time line that begins when the timer starts:
// each stage is entered at its start time and left when the next one begins,
// or when the timer stops. Runs on a run loop or on a dispatch queue.
#pragma once

#include <memory>
#include <vector>

#include "QNFoundation/QNFoundationExport.h"
#include "QNFoundation/StagedTimer/QNStagedTimerStage.h"
#include "platform/core/Object.h"
#include "platform/runtime/Clock.h"
#include "platform/runtime/DispatchQueue.h"
#include "platform/runtime/DispatchTimerSource.h"
#include "platform/runtime/Timer.h"

class QN_FOUNDATION_EXPORT QNStagedTimer : public platform::Object {
 public:
  using StagePtr = std::shared_ptr<QNStagedTimerStage>;
  using StageList = std::vector<StagePtr>;

  // No stages, not started. A pending stage timer holds the staged timer
  // strongly, so starting needs it owned by a std::shared_ptr.
  QNStagedTimer();
  // Stops any pending timer and leaves the running stage.
  ~QNStagedTimer() override;

  static std::shared_ptr<QNStagedTimer> timerWithStages(const StageList& stages);

  // Stages are kept sorted by start time; a stage added after the start counts
  // from the next firing on. Null stages are ignored.
  void addStage(const StagePtr& stage);
  void addStages(const StageList& stages);

  // Both do nothing once started. Steps then run on the calling thread's run
  // loop (common modes), or on |queue| (the first step runs on the caller).
  void startInCurrentRunLoop();
  void startInDispatchQueue(std::shared_ptr<platform::DispatchQueue> queue);
  // Stops the pending timer and leaves the running stage, entering the due
  // stage first if none runs; the timer may be started again afterwards.
  void stop();
  // Stops the pending timer and leaves the running stage for good: the timer
  // stays started and cannot be started again.
  void invalidate();

  std::shared_ptr<platform::Object> owner() const;
  void setOwner(const std::shared_ptr<platform::Object>& owner);  // a tag, not retained

 private:
  platform::TimeInterval elapsed() const;
  StagePtr currentStage() const;  // the last stage that has begun
  StagePtr nextStage() const;     // the first stage still to begin
  bool beginStart();
  void startNextTimer();
  void stageTimerFired();
  void runStage(StagePtr stage);
  void stopAndReleaseTimer();

  std::weak_ptr<platform::Object> owner_;
  StageList stages_;  // guarded by the monitor, like |started_|
  bool started_ = false;
  // Touched only on the thread or queue that runs the steps.
  platform::AbsoluteTime startTimeOffset_ = 0;
  std::shared_ptr<platform::Timer> stageTimer_;
  std::shared_ptr<platform::DispatchTimerSource> stageDispatchTimer_;
  std::shared_ptr<platform::DispatchQueue> stageDispatchTimerQueue_;
  bool runLoopBased_ = false;
  unsigned timerStops_ = 0;  // counts stopAndReleaseTimer calls
  StagePtr runningStage_;
};
