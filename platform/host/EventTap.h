// Event taps of the simulated window server, and the path input events take.
//
// Hardware events (injected by tests) and events posted at the HID level pass
// the HID-level taps in order, then the session-level taps; events posted at
// the session level start at the session-level taps. Within a level, taps
// inserted at the head come before earlier ones, taps inserted at the tail
// after them. After the last tap an event goes to the system's own handler
// (a hook; it may consume the event) and then to an application: pointer
// events (buttons, movement, wheel) to the owner of the front-most window
// under the pointer, the rest (and pointer events over the bare desktop) to
// the front application. Pointer events, from the hardware or posted at
// either level, move the pointer (kept on the displays), press and release
// its buttons, and wheel events happen where the pointer is.
// Events posted to a process skip the taps and reach that process only.
// What comes out at the end is recorded while tests record. Events entering
// at the HID level update the HID system state of EventSource, events coming
// out at the end its combined session state.
//
// A tap sees only the types in its mask while enabled. Its callback runs on
// the run loop its source is added to: events wait in the tap until that run
// loop runs the source, and the rest of the path waits for them. A filtering
// tap may change the event in place or swallow it (the callback answers
// false); what a listen-only tap does to its copy goes nowhere.
//
// Thread-safe; callbacks and the system handler run outside the lock.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/core/Mutex.h"
#include "platform/core/Object.h"
#include "platform/core/Value.h"
#include "platform/host/Event.h"

namespace platform {

class RunLoopSource;

enum class EventTapLocation : std::uint32_t { HID = 0, Session = 1 };
enum class EventTapPlacement : std::uint32_t { HeadInsert = 0, TailAppend = 1 };
enum class EventTapOptions : std::uint32_t { Default = 0, ListenOnly = 1 };

// Answers false to swallow the event; may change it in place.
using EventTapCallback = std::function<bool(EventType type, Event& event)>;

// What came out at the end of the path.
struct DeliveredEvent {
  enum class Receiver { System, Application };
  Event event;
  Receiver receiver = Receiver::Application;
  // The receiving process; 0 when no application could take it.
  std::int32_t processIdentifier = 0;
};

class EventTap : public Object {
 public:
  // Null when the host refuses taps (see setTapCreationAllowed).
  static std::shared_ptr<EventTap> create(EventTapLocation location, EventTapPlacement placement,
                                          EventTapOptions options, EventMask mask,
                                          EventTapCallback callback);

  // The source that runs the callback; add it to a run loop. One per tap.
  std::shared_ptr<RunLoopSource> runLoopSource();
  void setEnabled(bool enabled);
  bool isEnabled() const;
  // The tap leaves the path; events waiting in it move on unchanged.
  void invalidate();
  bool isValid() const;

  EventTapLocation location() const { return location_; }
  EventTapOptions options() const { return options_; }
  EventMask mask() const { return mask_; }

  // Posting. The event's timestamp is left as it is.
  static void injectHardwareEvent(Event event);
  static void post(EventTapLocation location, Event event);
  // False (nothing delivered) when no such process runs.
  static bool postToProcessIdentifier(std::int32_t pid, Event event);
  static bool postToProcess(ProcessSerialNumber psn, Event event);

  // The system's own handling after the last tap (hot keys); answers true
  // when it consumed the event. None by default.
  static void setSystemEventHandler(std::function<bool(const Event&)> handler);

  // Knobs. The system switches a tap off for taking too long (or on the
  // user's input): the tap is disabled and its callback receives the pseudo
  // event, whose result goes nowhere.
  static void setTapCreationAllowed(bool allowed);
  static void disableTap(const std::shared_ptr<EventTap>& tap,
                         EventType reason = kEventTapDisabledByTimeout);

  // Test-only.

  // What reached it, kept only while recording is on (platform/core/Recording.h).
  static std::vector<DeliveredEvent> deliveredEventsForTesting();
  static void clearDeliveredEventsForTesting();

  // No taps, no handler, nothing recorded. Runs before every test.
  static void resetForTesting();

  struct Private {};
  EventTap(Private, EventTapLocation location, EventTapOptions options, EventMask mask,
           EventTapCallback callback);

 private:
  struct Pending {
    Event event;
    bool pseudo = false;
  };
  void perform();

  const EventTapLocation location_;
  const EventTapOptions options_;
  const EventMask mask_;
  const EventTapCallback callback_;
  // Taken after the event path's lock when both are held.
  mutable Mutex mutex_;
  std::shared_ptr<RunLoopSource> source_ PLATFORM_GUARDED_BY(mutex_);
  std::deque<Pending> inbox_ PLATFORM_GUARDED_BY(mutex_);
  bool enabled_ PLATFORM_GUARDED_BY(mutex_) = true;
  bool valid_ PLATFORM_GUARDED_BY(mutex_) = true;

  friend struct EventPath;
};

}  // namespace platform
