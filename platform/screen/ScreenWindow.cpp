#include "platform/screen/ScreenWindow.h"

#include <SDL.h>

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/core/Log.h"
#include "platform/host/Displays.h"
#include "platform/host/Event.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/Timer.h"
#include "platform/ui/Application.h"

namespace platform {
namespace {

constexpr double kFrameInterval = 1.0 / 30;

// SDL scancodes to the simulated keyboard's virtual key codes.
struct KeyMapping {
  SDL_Scancode scancode;
  std::uint16_t keyCode;
};
constexpr KeyMapping kKeyMappings[] = {
    {SDL_SCANCODE_A, 0},          {SDL_SCANCODE_S, 1},       {SDL_SCANCODE_D, 2},
    {SDL_SCANCODE_F, 3},          {SDL_SCANCODE_H, 4},       {SDL_SCANCODE_G, 5},
    {SDL_SCANCODE_Z, 6},          {SDL_SCANCODE_X, 7},       {SDL_SCANCODE_C, 8},
    {SDL_SCANCODE_V, 9},          {SDL_SCANCODE_B, 11},      {SDL_SCANCODE_Q, 12},
    {SDL_SCANCODE_W, 13},         {SDL_SCANCODE_E, 14},      {SDL_SCANCODE_R, 15},
    {SDL_SCANCODE_Y, 16},         {SDL_SCANCODE_T, 17},      {SDL_SCANCODE_1, 18},
    {SDL_SCANCODE_2, 19},         {SDL_SCANCODE_3, 20},      {SDL_SCANCODE_4, 21},
    {SDL_SCANCODE_6, 22},         {SDL_SCANCODE_5, 23},      {SDL_SCANCODE_9, 25},
    {SDL_SCANCODE_7, 26},         {SDL_SCANCODE_8, 28},      {SDL_SCANCODE_0, 29},
    {SDL_SCANCODE_O, 31},         {SDL_SCANCODE_U, 32},      {SDL_SCANCODE_I, 34},
    {SDL_SCANCODE_P, 35},         {SDL_SCANCODE_L, 37},      {SDL_SCANCODE_J, 38},
    {SDL_SCANCODE_K, 40},         {SDL_SCANCODE_N, 45},      {SDL_SCANCODE_M, 46},
    {SDL_SCANCODE_RETURN, 36},    {SDL_SCANCODE_TAB, 48},    {SDL_SCANCODE_SPACE, 49},
    {SDL_SCANCODE_BACKSPACE, 51}, {SDL_SCANCODE_ESCAPE, 53}, {SDL_SCANCODE_LEFT, 123},
    {SDL_SCANCODE_RIGHT, 124},    {SDL_SCANCODE_DOWN, 125},  {SDL_SCANCODE_UP, 126},
    {SDL_SCANCODE_F1, 122},       {SDL_SCANCODE_F2, 120},    {SDL_SCANCODE_F3, 99},
    {SDL_SCANCODE_F4, 118},
};

// The characters of the keys SDL names with a word ("Escape", "Return"), as
// the console types them: windows answer Escape and Return by these.
std::string namedKeyCharacters(SDL_Scancode scancode) {
  switch (scancode) {
    case SDL_SCANCODE_RETURN:
      return "\r";
    case SDL_SCANCODE_TAB:
      return "\t";
    case SDL_SCANCODE_SPACE:
      return " ";
    case SDL_SCANCODE_BACKSPACE:
      return "\x7f";
    case SDL_SCANCODE_ESCAPE:
      return "\x1b";
    default:
      return "";
  }
}

int simulatedButton(std::uint8_t sdlButton) {
  switch (sdlButton) {
    case SDL_BUTTON_LEFT:
      return 0;
    case SDL_BUTTON_RIGHT:
      return 1;
    case SDL_BUTTON_MIDDLE:
      return 2;
    case SDL_BUTTON_X1:
      return 3;
    case SDL_BUTTON_X2:
      return 4;
    default:
      return -1;
  }
}

std::uint64_t simulatedModifiers(std::uint16_t mod) {
  std::uint64_t flags = 0;
  if (mod & KMOD_SHIFT) flags |= kEventFlagMaskShift;
  if (mod & KMOD_CTRL) flags |= kEventFlagMaskControl;
  if (mod & KMOD_ALT) flags |= kEventFlagMaskAlternate;
  if (mod & KMOD_GUI) flags |= kEventFlagMaskCommand;
  if (mod & KMOD_CAPS) flags |= kEventFlagMaskAlphaShift;
  return flags;
}

}  // namespace

struct ScreenWindow::State {
  ScreenSession* session = nullptr;
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* texture = nullptr;
  int width = 0, height = 0;  // the simulated screen, in points
  bool confined = false;
  std::shared_ptr<Timer> frameTimer;
  std::uint64_t framesPresented = 0;

  ~State() {
    if (session) session->setTracksPopUpMenus(false);
    if (frameTimer) frameTimer->invalidate();
    if (texture) SDL_DestroyTexture(texture);
    if (renderer) SDL_DestroyRenderer(renderer);
    if (window) SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }

  void setConfined(bool on) {
    confined = on;
    SDL_SetRelativeMouseMode(on ? SDL_TRUE : SDL_FALSE);
    SDL_SetWindowTitle(window, on ? "Tarnwell - simulated screen (F12 releases the pointer)"
                                  : "Tarnwell - simulated screen (click to use it)");
  }

  // Real window pixels per simulated point, for relative movements.
  double pointsPerPixel() const {
    int w = 0, h = 0;
    SDL_GetWindowSize(window, &w, &h);
    return w > 0 ? double(width) / w : 1.0;
  }

  void handle(const SDL_Event& event) {
    switch (event.type) {
      case SDL_QUIT:
        Application::sharedApplication()->terminate(nullptr);
        break;
      case SDL_MOUSEMOTION:
        if (confined) {
          const double scale = pointsPerPixel();
          session->movePointerBy(event.motion.xrel * scale, event.motion.yrel * scale);
        } else {
          session->movePointerTo({double(event.motion.x), double(event.motion.y)});
        }
        break;
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP: {
        const bool down = event.type == SDL_MOUSEBUTTONDOWN;
        if (down && !confined && event.button.button == SDL_BUTTON_LEFT) {
          // The first click only takes the pointer in.
          session->movePointerTo({double(event.button.x), double(event.button.y)});
          setConfined(true);
          break;
        }
        const int button = simulatedButton(event.button.button);
        if (button >= 0) session->setButton(button, down);
        break;
      }
      case SDL_MOUSEWHEEL: {
        std::int64_t x = event.wheel.x, y = event.wheel.y;
        if (event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) {
          x = -x;
          y = -y;
        }
        if (x || y) session->scrollWheel(x, y);
        break;
      }
      case SDL_KEYDOWN:
      case SDL_KEYUP: {
        const bool down = event.type == SDL_KEYDOWN;
        if (event.key.keysym.scancode == SDL_SCANCODE_F12) {
          if (down && confined) setConfined(false);
          break;
        }
        for (const KeyMapping& mapping : kKeyMappings) {
          if (mapping.scancode != event.key.keysym.scancode) continue;
          const char* name = SDL_GetKeyName(event.key.keysym.sym);
          std::string characters = namedKeyCharacters(event.key.keysym.scancode);
          if (characters.empty() && name && std::strlen(name) == 1)
            characters = std::string(1, char(std::tolower(name[0])));
          session->key(mapping.keyCode, simulatedModifiers(event.key.keysym.mod), down, characters);
          break;
        }
        break;
      }
      default:
        break;
    }
  }

  void frame() {
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
      // The real window needs its picture again (shown, uncovered, resized).
      if (event.type == SDL_WINDOWEVENT) session->invalidatePicture();
      handle(event);
    }
    // Only a change is drawn: an idle screen costs no rendering.
    auto picture = session->renderIfChanged();
    if (!picture) return;
    ++framesPresented;
    SDL_UpdateTexture(texture, nullptr, picture->pixelBytes(), picture->bytesPerRow());
    SDL_RenderClear(renderer);
    SDL_RenderCopy(renderer, texture, nullptr, nullptr);
    SDL_RenderPresent(renderer);
  }
};

ScreenWindow::ScreenWindow(std::unique_ptr<State> state) : state_(std::move(state)) {}

ScreenWindow::~ScreenWindow() = default;

bool ScreenWindow::pointerConfined() const { return state_->confined; }

std::uint64_t ScreenWindow::framesPresentedForTesting() const { return state_->framesPresented; }

std::unique_ptr<ScreenWindow> ScreenWindow::open(ScreenSession& session, bool fullscreen,
                                                 std::string* whyNot) {
  auto fail = [whyNot](const std::string& reason) -> std::unique_ptr<ScreenWindow> {
    // Said once: by the caller when it asked for the reason, else here.
    if (whyNot)
      *whyNot = reason;
    else
      log("ScreenWindow: " + reason);
    return nullptr;
  };
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  const bool hasX11 = x11 && *x11, hasWayland = wayland && *wayland;
  if (!hasX11 && !hasWayland) return fail("no display: neither DISPLAY nor WAYLAND_DISPLAY is set");
  // Without a driver named, SDL tries Wayland first, and when no driver
  // reaches a display it quietly takes its offscreen one, which shows
  // nothing. A person's SDL_VIDEODRIVER still wins.
  SDL_SetHint(SDL_HINT_VIDEODRIVER, hasWayland ? "wayland,x11" : "x11");
  // One texture a frame needs no GPU; the software renderer also spares a
  // machine without one the emulated GL driver and its threads.
  SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  const std::string display = hasWayland ? std::string("the Wayland display ") + wayland
                                         : std::string("the X display ") + x11;
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
    return fail(display + " cannot be reached (" + SDL_GetError() + ")");
  const char* driver = SDL_GetCurrentVideoDriver();
  if (!driver || (std::strcmp(driver, "x11") != 0 && std::strcmp(driver, "wayland") != 0)) {
    const std::string name = driver ? driver : "none";
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return fail("SDL's video driver \"" + name + "\" shows no window on " + display);
  }
  auto state = std::make_unique<State>();
  state->session = &session;
  const Rect screen = Displays::mainDisplay().frame;
  state->width = static_cast<int>(screen.size.width);
  state->height = static_cast<int>(screen.size.height);
  Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
  SDL_Rect place{static_cast<int>(SDL_WINDOWPOS_CENTERED), static_cast<int>(SDL_WINDOWPOS_CENTERED),
                 state->width, state->height};
  // Full screen is the window manager's to grant; without one the window
  // keeps the size it was made with while SDL draws for the screen's. So
  // the window is made the screen's size and place to begin with.
  if (fullscreen) {
    flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    if (SDL_GetDisplayBounds(0, &place) == 0) flags |= SDL_WINDOW_BORDERLESS;
  }
  state->window = SDL_CreateWindow("Tarnwell", place.x, place.y, place.w, place.h, flags);
  if (!state->window) return fail(std::string("no window on ") + display + ": " + SDL_GetError());
  state->renderer = SDL_CreateRenderer(state->window, -1, 0);
  if (!state->renderer)
    state->renderer = SDL_CreateRenderer(state->window, -1, SDL_RENDERER_SOFTWARE);
  if (!state->renderer) return fail(std::string("no renderer: ") + SDL_GetError());
  // The picture keeps its proportions whatever the window's size; pointer
  // positions arrive in the picture's points.
  SDL_RenderSetLogicalSize(state->renderer, state->width, state->height);
  state->texture = SDL_CreateTexture(state->renderer, SDL_PIXELFORMAT_ARGB8888,
                                     SDL_TEXTUREACCESS_STREAMING, state->width, state->height);
  if (!state->texture) return fail(std::string("no texture: ") + SDL_GetError());
  state->setConfined(fullscreen);
  State* raw = state.get();
  state->frameTimer = Timer::create(kFrameInterval, true, [raw](const auto&) { raw->frame(); });
  RunLoop::main().addTimer(state->frameTimer, kRunLoopCommonModes);
  // A person picks from the program's pop-up menus on this screen; the
  // frames keep coming while one waits.
  session.setTracksPopUpMenus(true);
  return std::make_unique<ScreenWindow>(std::move(state));
}

}  // namespace platform
