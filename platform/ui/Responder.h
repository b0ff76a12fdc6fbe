// The responder: what can take the keyboard focus in a window and pass
// events and actions on to the next responder. Every event operation passes
// the event on to the next responder unless a subclass takes it; at the end
// of the chain it is dropped. The cancel command (Escape that nobody took
// as a key, see Window) travels the same way.
#pragma once

#include <memory>

#include "platform/core/Object.h"

namespace platform {

class UIEvent;

class Responder : public Object {
 public:
  std::shared_ptr<Responder> nextResponder() const { return nextResponder_.lock(); }
  void setNextResponder(const std::shared_ptr<Responder>& next) { nextResponder_ = next; }

  virtual bool acceptsFirstResponder() const { return false; }
  // Asked when the window makes this the first responder / takes it away.
  virtual bool becomeFirstResponder() { return true; }
  virtual bool resignFirstResponder() { return true; }

  virtual void mouseDown(const UIEvent& event);
  virtual void mouseDragged(const UIEvent& event);
  virtual void mouseUp(const UIEvent& event);
  virtual void rightMouseDown(const UIEvent& event);
  virtual void rightMouseDragged(const UIEvent& event);
  virtual void rightMouseUp(const UIEvent& event);
  virtual void otherMouseDown(const UIEvent& event);
  virtual void otherMouseDragged(const UIEvent& event);
  virtual void otherMouseUp(const UIEvent& event);
  virtual void mouseMoved(const UIEvent& event);
  virtual void mouseEntered(const UIEvent& event);
  virtual void mouseExited(const UIEvent& event);
  virtual void scrollWheel(const UIEvent& event);
  virtual void keyDown(const UIEvent& event);
  virtual void keyUp(const UIEvent& event);
  virtual void flagsChanged(const UIEvent& event);

  // The cancel command (cancelOperation:), passed on by default.
  virtual void cancelOperation(const std::shared_ptr<Object>& sender);

 private:
  std::weak_ptr<Responder> nextResponder_;
};

}  // namespace platform
