// One stage of a staged timer: when it starts (seconds after the timer's
// start) and the action told when the stage is entered and left.
#pragma once

#include <functional>
#include <memory>

#include "QNFoundation/QNFoundationExport.h"
#include "platform/core/Object.h"
#include "platform/runtime/Clock.h"

class QNStagedTimer;

class QN_FOUNDATION_EXPORT QNStagedTimerStage : public platform::Object {
 public:
  // |entered| is true when the stage is entered, false when it is left.
  using Action = std::function<void(QNStagedTimer& timer, bool entered)>;

  QNStagedTimerStage(platform::TimeInterval startsAt, Action action);
  ~QNStagedTimerStage() override;

  static std::shared_ptr<QNStagedTimerStage> stageStartsAt(platform::TimeInterval startsAt,
                                                           Action action);

  platform::TimeInterval startsAt() const;
  void setStartsAt(platform::TimeInterval startsAt);
  Action action() const;
  void setAction(Action action);

 private:
  platform::TimeInterval startsAt_;
  Action action_;
};
