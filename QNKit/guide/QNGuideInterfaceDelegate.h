// What a guide needs of whoever shows it: the navigation view controller on
// which its step views are pushed and popped, word of its end, and its
// buttons, either as button objects the guide sets itself or through a call
// that applies a button's state. The two button operations are optional: a
// delegate says which it answers. Held weakly by the guide. Main thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "QNKit/QNKitExport.h"
#include "QNKit/guide/QNGuideTaskStep.h"
#include "platform/ui/Button.h"

class QNGuide;
class QNNavigationViewController;

using QNGuideEndReason = std::uint64_t;
inline constexpr QNGuideEndReason kQNGuideEndReasonCancelled = 0;
inline constexpr QNGuideEndReason kQNGuideEndReasonFinished = 1;

class QN_KIT_EXPORT QNGuideInterfaceDelegate {
 public:
  enum class Operation { kButton, kUpdateButton };

  virtual ~QNGuideInterfaceDelegate() = default;

  virtual void guideDidEndWithReason(QNGuide& guide, QNGuideEndReason reason) = 0;
  virtual std::shared_ptr<QNNavigationViewController> navigationViewControllerForGuide(
      QNGuide& guide) = 0;

  // Whether the delegate answers an optional operation (none by default).
  virtual bool respondsToGuideOperation(Operation /*operation*/) const { return false; }
  // The button of a kind, or null.
  virtual std::shared_ptr<platform::Button> guideButton(QNGuide& /*guide*/,
                                                        QNGuideButton /*kind*/) {
    return nullptr;
  }
  // Applies a button's availability and title itself.
  virtual void guideUpdateButton(QNGuide& /*guide*/, QNGuideButton /*kind*/,
                                 QNGuideButtonAvailability /*availability*/,
                                 QNGuideButtonLabel /*label*/, const std::string& /*title*/) {}
};
