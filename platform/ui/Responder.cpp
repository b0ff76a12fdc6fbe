/*
 * Supplies the default bodies of the event operations and of cancelOperation, each a single step
 * along the next-responder links. The call is virtual, so an override further on can take the
 * event or hand it on through its base. The links are weak and locked at each step, so a destroyed
 * responder ends the chain.
 */
#include "platform/ui/Responder.h"

#include "platform/ui/UIEvent.h"

namespace platform {

// Each operation hands the event to the same operation of the next responder.
#define PLATFORM_RESPONDER_PASSES_ON(operation)              \
  void Responder::operation(const UIEvent& event) {          \
    if (auto next = nextResponder()) next->operation(event); \
  }

// No step checks for a loop; a chain leading back to itself would recurse without end.
PLATFORM_RESPONDER_PASSES_ON(mouseDown)
PLATFORM_RESPONDER_PASSES_ON(mouseDragged)
PLATFORM_RESPONDER_PASSES_ON(mouseUp)
PLATFORM_RESPONDER_PASSES_ON(rightMouseDown)
PLATFORM_RESPONDER_PASSES_ON(rightMouseDragged)
PLATFORM_RESPONDER_PASSES_ON(rightMouseUp)
PLATFORM_RESPONDER_PASSES_ON(otherMouseDown)
PLATFORM_RESPONDER_PASSES_ON(otherMouseDragged)
PLATFORM_RESPONDER_PASSES_ON(otherMouseUp)
PLATFORM_RESPONDER_PASSES_ON(mouseMoved)
PLATFORM_RESPONDER_PASSES_ON(mouseEntered)
PLATFORM_RESPONDER_PASSES_ON(mouseExited)
PLATFORM_RESPONDER_PASSES_ON(scrollWheel)
PLATFORM_RESPONDER_PASSES_ON(keyDown)
PLATFORM_RESPONDER_PASSES_ON(keyUp)
PLATFORM_RESPONDER_PASSES_ON(flagsChanged)

#undef PLATFORM_RESPONDER_PASSES_ON

void Responder::cancelOperation(const std::shared_ptr<Object>& sender) {
  if (auto next = nextResponder()) next->cancelOperation(sender);
}

}  // namespace platform
