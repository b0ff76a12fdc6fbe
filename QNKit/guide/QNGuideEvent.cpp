/*
 * Makes the events that pass through a guide and combines their handlers. An event starts with
 * just its type, and the action form adds selector, target and sender. Chained handlers run in
 * order until one answers true.
 */
#include "QNKit/guide/QNGuideEvent.h"

#include <utility>

#include "QNKit/guide/QNGuideTask.h"
#include "QNKit/guide/QNGuideTaskStep.h"

std::shared_ptr<QNGuideEvent> QNGuideEvent::eventWithType(QNGuideEventType type) {
  return std::make_shared<QNGuideEvent>(type);
}

std::shared_ptr<QNGuideEvent> QNGuideEvent::eventForActionSelector(
    std::string selector, const std::shared_ptr<platform::Object>& target,
    std::shared_ptr<platform::Object> sender) {
  auto event = eventWithType(kQNGuideEventTypeAction);
  event->setActionSelector(std::move(selector));
  event->setActionTarget(target);
  event->setActionSender(std::move(sender));
  return event;
}

QNGuideEventHandler QNGuideEvent::eventHandlerPrependedToEventHandler(QNGuideEventHandler a,
                                                                      QNGuideEventHandler b) {
  if (!a) return b;
  if (!b) return a;
  // The closure owns both handlers, so its result can be chained again. With a answering false and
  // b true, both run and the answer is true.
  return [a = std::move(a), b = std::move(b)](platform::Object& owner, QNGuideEvent& event) {
    return a(owner, event) || b(owner, event);
  };
}

QNGuideEventHandler QNGuideEvent::eventHandlerAppendedToEventHandler(QNGuideEventHandler a,
                                                                     QNGuideEventHandler b) {
  return eventHandlerPrependedToEventHandler(std::move(b), std::move(a));
}

void QNGuideSendDeallocEvent(platform::Object& owner, QNGuideEventHandler& handler) {
  if (!handler) return;
  // Taken first, so that the handler runs once even if it touches its owner.
  QNGuideEventHandler last = std::exchange(handler, nullptr);
  // This event lives on the stack, so a handler must not keep its address after returning.
  QNGuideEvent event(kQNGuideEventTypeDealloc);
  last(owner, event);
}
