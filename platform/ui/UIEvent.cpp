#include "platform/ui/UIEvent.h"

#include "platform/host/Displays.h"

namespace platform {

std::optional<UIEvent> UIEvent::otherEventWithType(UIEventType type, Point location,
                                                   std::uint64_t modifierFlags, double timestamp,
                                                   std::int64_t windowNumber, std::int16_t subtype,
                                                   std::int64_t data1, std::int64_t data2) {
  if (type < kUIEventTypeAppKitDefined || type > kUIEventTypePeriodic) return std::nullopt;
  UIEvent event;
  event.type_ = type;
  event.location_ = location;
  event.modifierFlags_ = modifierFlags;
  event.timestamp_ = timestamp;
  event.windowNumber_ = windowNumber;
  event.subtype_ = subtype;
  event.data1_ = data1;
  event.data2_ = data2;
  return event;
}

Event UIEvent::cgEvent() const {
  const Point global = windowNumber_ == 0 ? Displays::globalPointFromScreen(location_) : location_;
  Event event(type_, global, modifierFlags_);
  // Negative times would not convert; events are never stamped before boot.
  event.setTimestamp(timestamp_ > 0 ? static_cast<std::uint64_t>(timestamp_ * 1e9) : 0);
  event.setSystemDefinedData({subtype_, data1_, data2_});
  return event;
}

Point UIEvent::mouseLocation() {
  return Displays::screenPointFromGlobal(Displays::pointerLocation());
}

}  // namespace platform
