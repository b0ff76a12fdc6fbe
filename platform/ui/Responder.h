// The responder: what can take the keyboard focus in a window and pass
// events and actions on to the next responder.
#pragma once

#include <memory>

#include "platform/core/Object.h"

namespace platform {

class Responder : public Object {
 public:
  std::shared_ptr<Responder> nextResponder() const { return nextResponder_.lock(); }
  void setNextResponder(const std::shared_ptr<Responder>& next) { nextResponder_ = next; }

  virtual bool acceptsFirstResponder() const { return false; }
  // Asked when the window makes this the first responder / takes it away.
  virtual bool becomeFirstResponder() { return true; }
  virtual bool resignFirstResponder() { return true; }

 private:
  std::weak_ptr<Responder> nextResponder_;
};

}  // namespace platform
