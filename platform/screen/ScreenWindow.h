// The simulated screen in a window of the real desktop (SDL2). The picture
// is the compositor's; about thirty times a second the window takes the real
// input and, only when the screen changed since (ScreenSession::
// renderIfChanged) or the window was exposed, draws a new picture; the real
// pointer, buttons, both wheel axes and keys go into the simulated desktop
// as its hardware events through the screen session.
//
// After the first click in the window the pointer is confined to it, as a
// screen confines it: the real pointer is hidden and its movements move the
// simulated one, which stops at the simulated screen's edges, so pushing
// against an edge reaches the Navigator. F12 lets the pointer go again.
// With `fullscreen` the window covers the real screen. Closing the window
// quits the application. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/screen/ScreenSession.h"

namespace platform {

class Timer;

// The key that releases the confined pointer.
inline constexpr const char* kScreenWindowReleaseKeyName = "F12";

class ScreenWindow {
 public:
  // None when no window can be opened, with the reason in `whyNot`. Only a
  // real display will do: the X11 driver when DISPLAY is set and no Wayland
  // display is, and never one of SDL's drivers that draw nowhere (offscreen,
  // dummy) or take over the console (KMSDRM, evdev).
  static std::unique_ptr<ScreenWindow> open(ScreenSession& session, bool fullscreen,
                                            std::string* whyNot = nullptr);
  ~ScreenWindow();
  ScreenWindow(const ScreenWindow&) = delete;
  ScreenWindow& operator=(const ScreenWindow&) = delete;

  bool pointerConfined() const;

  // Test-only.

  std::uint64_t framesPresentedForTesting() const;

  struct State;
  explicit ScreenWindow(std::unique_ptr<State> state);

 private:
  std::unique_ptr<State> state_;
};

}  // namespace platform
