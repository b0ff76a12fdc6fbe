/*
 * Drives a simulated desktop through pointer, button, key and console input and checks the
 * picture, the delivered events and the menu actions that result. The fixture installs the desktop
 * and a status item with a small menu; tests feed its session, let the main loop deliver what was
 * queued, then read pixels, overlay state or the actions recorded by the target. Window frames
 * have their origin at the bottom left, while pictures and the pointer count from the top left, so
 * window positions are worked out from the display's height. Generated input streams check the
 * console's line limit.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <optional>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "platform/desktop/SimulatedDesktop.h"
#include "platform/graphics/BezierPath.h"
#include "platform/graphics/BitmapImageRep.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Image.h"
#include "platform/host/Displays.h"
#include "platform/host/Event.h"
#include "platform/host/EventTap.h"
#include "platform/host/MissionControlModes.h"
#include "platform/host/Spaces.h"
#include "platform/runtime/RunLoop.h"
#include "platform/screen/InputConsole.h"
#include "platform/screen/ScreenCompositor.h"
#include "platform/screen/ScreenSession.h"
#include "platform/testing/ActionTarget.h"
#include "platform/testing/RunLoopPump.h"
#include "platform/testing/TestEnvironment.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Layer.h"
#include "platform/ui/Menu.h"
#include "platform/ui/MenuItem.h"
#include "platform/ui/PopUpButton.h"
#include "platform/ui/StatusBar.h"
#include "platform/ui/StatusItem.h"
#include "platform/ui/TrackingArea.h"
#include "platform/ui/UIEvent.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

namespace platform {
namespace {

using Pixel = std::array<int, 3>;

// The picture's colour at a global point (top-left origin), 0-255.
Pixel pixelAt(const BitmapImageRep& picture, Point global) {
  // Coordinates are cut to whole pixels. Adding 0.5 rounds each channel to the nearest value where
  // a bare cast would cut it: 0.45 gives 114.75 and so 115, not 114.
  const auto c = picture.colorAt(int(global.x), int(global.y));
  return {int(c[0] * 255 + 0.5), int(c[1] * 255 + 0.5), int(c[2] * 255 + 0.5)};
}

// Each channel must be within the tolerance by itself, the limit included: at the default a
// difference of 6 still matches and 7 does not.
bool near(const Pixel& a, const Pixel& b, int tolerance = 6) {
  for (int i = 0; i < 3; ++i)
    if (std::abs(a[i] - b[i]) > tolerance) return false;
  return true;
}

class ScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs without its
    // desktop.
    ASSERT_TRUE(SimulatedDesktop::install({}));
    item = StatusBar::systemStatusBar()->statusItemWithLength(20);
    auto menu = std::make_shared<Menu>("");
    target = testing::ActionTarget::make();
    // The order fixes the indexes the tests use: First is 0, the separator 1 and Second 2.
    for (const char* title : {"First", "-", "Second"}) {
      if (std::string(title) == "-") {
        menu->addItem(MenuItem::separatorItem());
        continue;
      }
      auto entry = menu->addItemWithTitle(title, "takeAction", "");
      entry->setTarget(target);
    }
    item->setMenu(menu);
    // Events delivered during the set-up are dropped, so a test that reads the list sees its own
    // input.
    EventTap::clearDeliveredEventsForTesting();
  }
  // The centre of a status-menu row (global coordinates).
  Point menuRowCentre(std::size_t index) {
    const Rect frame = ScreenCompositor::menuFrame(*item);
    // Rows start 4 points below the menu's top edge. For index 2 the sum adds one item height and
    // one separator height, and half an item height then leads to the middle of the row.
    double y = frame.origin.y + 4;
    for (std::size_t i = 0; i < index; ++i)
      y += item->menu()->itemAtIndex(i)->isSeparatorItem() ? ScreenCompositor::kMenuSeparatorHeight
                                                           : ScreenCompositor::kMenuItemHeight;
    return {frame.origin.x + frame.size.width / 2, y + ScreenCompositor::kMenuItemHeight / 2};
  }
  Point statusItemCentre() {
    // The frame is optional, and the dereference needs the item to have its place in the menu bar.
    const Rect frame = *ScreenCompositor::statusItemFrame(*item);
    return {frame.origin.x + frame.size.width / 2, frame.origin.y + frame.size.height / 2};
  }
  void click(Point at) {
    // The pointer has to be in place before the press, since button changes carry no position of
    // their own. The drain at the end lets queued work finish before the caller looks at the
    // result.
    session.movePointerTo(at);
    session.setButton(0, true);
    session.setButton(0, false);
    testing::drainMainQueue();
  }

  std::shared_ptr<StatusItem> item;
  std::shared_ptr<testing::ActionTarget> target;
  ScreenSession session;
};

TEST_F(ScreenTest, ThePictureIsTheMainDisplayWithADesktopOfItsOwnPerSpace) {
  auto first = session.render();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->pixelsWide(), int(Displays::mainDisplay().frame.size.width));
  EXPECT_EQ(first->pixelsHigh(), int(Displays::mainDisplay().frame.size.height));
  // A point below the menu bar with no window over it, so it shows the bare desktop in both
  // pictures.
  const Point desktop{300, 500};
  const Pixel before = pixelAt(*first, desktop);
  ASSERT_TRUE(Spaces::switchToNextSpace());
  auto second = session.render();
  EXPECT_FALSE(near(before, pixelAt(*second, desktop)));
  // The menu bar lies over the top 22 points, lighter than any desktop.
  const Pixel bar = pixelAt(*second, {200, 11});
  // A sum above 600 means the three channels average more than 200 of 255.
  EXPECT_GT(bar[0] + bar[1] + bar[2], 600);
}

TEST_F(ScreenTest, TheProgramsWindowsAreDrawnWhereTheyAreFrontToBack) {
  const double height = Displays::mainDisplay().frame.size.height;
  // The bottom edge is at height - 400 and the window is 200 high, so its top edge is 200 points
  // below the top of the screen.
  auto back = Window::make({{100, height - 400}, {200, 200}});  // global top-left (100, 200)
  back->setBackgroundColor(Color::calibratedRGB(1, 0, 0));
  back->orderFront();
  // This window spans x 200 to 400 and the other 100 to 300. They share 200 to 300, so x 250 shows
  // whichever is in front, and x 150 belongs to the first window alone.
  auto front = Window::make({{200, height - 400}, {200, 200}});
  front->setBackgroundColor(Color::calibratedRGB(0, 0, 1));
  front->orderFront();
  auto picture = session.render();
  EXPECT_TRUE(near(pixelAt(*picture, {150, 300}), {255, 0, 0}));
  EXPECT_TRUE(near(pixelAt(*picture, {250, 300}), {0, 0, 255}));  // the overlap is the front one's
  back->orderFront();
  picture = session.render();
  EXPECT_TRUE(near(pixelAt(*picture, {250, 300}), {255, 0, 0}));
  back->orderOut();
  front->orderOut();
  picture = session.render();
  EXPECT_FALSE(near(pixelAt(*picture, {150, 300}), {255, 0, 0}));
}

// The window on a real display draws only when the screen may have changed:
// an idle screen costs no picture, however long it stays idle.
TEST_F(ScreenTest, APictureIsDrawnAgainOnlyAfterAChange) {
  const double height = Displays::mainDisplay().frame.size.height;
  auto window = Window::make({{100, height - 400}, {200, 200}});
  auto view = std::make_shared<View>(Rect{{10, 10}, {50, 50}});
  // The opacity animation further down is added to the view's layer, so the view needs one.
  view->setWantsLayer(true);
  window->contentView()->addSubview(view);
  window->orderFront();
  int drawn = 0;
  // Returns how many pictures were drawn in the given time: 10 s make 300 chances, and each one
  // that returns a picture counts.
  auto frames = [&](double seconds) {
    // One chance to draw every 1/30 s, as the window has.
    const int steps = int(seconds * 30 + 0.5);
    int count = 0;
    for (int i = 0; i < steps; ++i) {
      testing::runMainFor(1.0 / 30);
      count += session.renderIfChanged() != nullptr;
    }
    drawn += count;
    return count;
  };
  testing::drainMainQueue();  // the window's first layout pass
  EXPECT_TRUE(session.renderIfChanged()) << "the first picture";
  EXPECT_EQ(frames(10), 0) << "idle";

  // From here each step changes one thing and then gives 30 chances to draw. Exactly one picture
  // shows both that the change was noticed and that it was not drawn twice.
  session.movePointerBy(5, 0);
  EXPECT_EQ(frames(1), 1);
  ASSERT_TRUE(Spaces::switchToNextSpace());
  EXPECT_EQ(frames(1), 1);
  ASSERT_TRUE(Spaces::switchToPreviousSpace());
  EXPECT_EQ(frames(1), 1);
  view->setNeedsDisplay(true);
  EXPECT_EQ(frames(1), 1);
  window->setFrameOrigin({120, height - 400});
  EXPECT_EQ(frames(1), 1);
  click(statusItemCentre());  // the menu opens
  EXPECT_EQ(frames(1), 1);

  // A half-second animation moves the picture by itself until its end.
  auto fade = BasicAnimation::animationWithKeyPath("opacity");
  fade->setFromValue(Value(1.0));
  fade->setToValue(Value(0.2));
  fade->setDuration(0.5);
  view->layer()->addAnimation(fade, "fade");
  // Half a second at 30 chances a second is 15 pictures. The range up to 17 leaves room for one at
  // the start and one for the final state.
  const int animated = frames(1);
  EXPECT_GE(animated, 15);
  EXPECT_LE(animated, 17);
  EXPECT_EQ(frames(5), 0) << "idle again";

  // Nothing on the screen has changed, so only the request can bring a picture, and it is used up
  // by the first one.
  session.invalidatePicture();
  EXPECT_TRUE(session.renderIfChanged()) << "asked for";
  EXPECT_FALSE(session.renderIfChanged());
}

TEST_F(ScreenTest, APressOnTheStatusItemOpensItsMenuAndTheNextPressChooses) {
  click(statusItemCentre());
  ASSERT_TRUE(session.statusMenuIsOpen());
  session.movePointerTo(menuRowCentre(2));
  EXPECT_EQ(session.overlay().highlightedMenuIndex, std::optional<std::size_t>(2));
  // The picture is taken while Second is highlighted; its row, sampled 5 points in from the menu's
  // left edge, must have the highlight's blue.
  auto picture = session.render();
  EXPECT_TRUE(
      near(pixelAt(*picture, {ScreenCompositor::menuFrame(*item).origin.x + 5, menuRowCentre(2).y}),
           {51, 115, 230}, 10));
  session.movePointerTo(menuRowCentre(1));  // the separator highlights nothing
  EXPECT_FALSE(session.overlay().highlightedMenuIndex);
  // The press on an item closes the menu and sends its action once, with the menu item as the
  // sender and not the status item.
  click(menuRowCentre(2));
  EXPECT_FALSE(session.statusMenuIsOpen());
  ASSERT_EQ(target->count(), 1u);
  EXPECT_EQ(target->sent[0].sender, item->menu()->itemAtIndex(2));
  // A press beside an open menu only closes it.
  click(statusItemCentre());
  click({300, 500});
  EXPECT_FALSE(session.statusMenuIsOpen());
  EXPECT_EQ(target->count(), 1u);
}

TEST_F(ScreenTest, PushingAgainstAnEdgeKeepsThePointerAndSendsTheDeltas) {
  session.movePointerTo({0, 400});
  // The pointer is already at the left edge, so its location stays at x 0. The event still carries
  // the full -60, so a receiver can tell that the person keeps pushing.
  session.movePointerBy(-60, 0);
  EXPECT_EQ(Displays::pointerLocation(), (Point{0, 400}));
  // The copy has to live as long as the reference taken from it below.
  const auto delivered = EventTap::deliveredEventsForTesting();
  ASSERT_FALSE(delivered.empty());
  const Event& push = delivered.back().event;
  EXPECT_EQ(push.type(), kEventMouseMoved);
  EXPECT_EQ(push.integerValueField(kMouseEventDeltaX), -60);
  EXPECT_EQ(push.location(), (Point{0, 400}));
  // With the left button held the movement is a drag.
  session.setButton(0, true);
  session.movePointerBy(10, 0);
  EXPECT_EQ(EventTap::deliveredEventsForTesting().back().event.type(), kEventLeftMouseDragged);
  session.setButton(0, false);
}

// A view that notes the pointer entering and leaving it.
class HoverView : public View {
 public:
  using View::View;
  void mouseEntered(const UIEvent&) override { events.push_back("entered"); }
  void mouseExited(const UIEvent&) override { events.push_back("exited"); }
  // Kept in order of arrival, so the test can check the sequence as well as the number of calls.
  std::vector<std::string> events;
};

TEST_F(ScreenTest, ThePointerPassingOverTheProgramsWindowsReachesTheirTrackingAreas) {
  const double height = Displays::mainDisplay().frame.size.height;
  auto window = Window::make({{100, height - 300}, {200, 200}});  // global (100, 100)-(300, 300)
  auto view = std::make_shared<HoverView>(Rect{{0, 0}, {200, 200}});
  // The view is both the owner that receives the events and the view the area is attached to. The
  // area is active always, so the window need not be the key window.
  view->addTrackingArea(std::make_shared<TrackingArea>(
      Rect{{0, 0}, {200, 200}}, kTrackingMouseEnteredAndExited | kTrackingActiveAlways, view,
      Value()));
  window->contentView()->addSubview(view);
  window->orderFront();
  // Starts outside the window, enters it, moves within it and leaves. The move from 150 to 160
  // must not produce a second entry.
  session.movePointerTo({50, 50});
  session.movePointerTo({150, 150});
  session.movePointerTo({160, 160});
  session.movePointerTo({400, 400});
  testing::drainMainQueue();
  EXPECT_EQ(view->events, (std::vector<std::string>{"entered", "exited"}));
  window->orderOut();
}

// Console lines and the answers they get.
TEST_F(ScreenTest, TheConsoleAnswersEveryLine) {
  struct Case {
    const char* line;
    const char* answer;
  };
  // The cases share one session, so their order matters: the pointer is at 10,20 when moveby -50
  // comes, and x stops at 0. Numbers are checked at both ends of their ranges, such as 0 and 101
  // for ticks that go from 1 to 100.
  const std::vector<Case> cases = {
      {"move 10 20", "ok space 1/3 pointer 10,20 menu closed"},
      {"moveby -50 0", "ok space 1/3 pointer 0,20 menu closed"},
      {"move 1", "error: move needs two numbers"},
      {"move a b", "error: move needs two numbers"},
      {"click 32", "error: a button is a number from 0 to 31"},
      {"wheel sideways", "error: the direction is left, right, up or down"},
      {"wheel right 0", "error: ticks are a number from 1 to 100"},
      {"wheel right 101", "error: ticks are a number from 1 to 100"},
      {"key hyper+a", "error: unknown modifier hyper"},
      {"key ctrl+zz", "error: unknown key zz"},
      {"wait -1", "error: wait needs 0 to 3600 seconds"},
      {"wait 4000", "error: wait needs 0 to 3600 seconds"},
      {"menu", "error: menu needs an item title"},
      {"menu Third", "error: no enabled menu item Third (the menu has: First, Second)"},
      {"menu Second", "ok chose Second"},
      {"screenshot", "error: screenshot needs a path"},
      {"FROB", "error: unknown command FROB (help lists them)"},
      {"   ", ""},
  };
  for (const Case& c : cases) {
    std::ostringstream out;
    InputConsole console(session, out);
    console.execute(c.line);
    // An empty expected answer means no output at all, not even a line end; the others end in one
    // newline.
    EXPECT_EQ(out.str(), *c.answer ? std::string(c.answer) + "\n" : "") << c.line;
  }
  // Menu Second is the one line that reaches the target. The refused titles must not have sent
  // anything.
  EXPECT_EQ(target->count(), 1u);
}

TEST_F(ScreenTest, ConsoleKeysAndWheelTicksReachTheSystem) {
  std::ostringstream out;
  InputConsole console(session, out);
  console.execute("key ctrl+right");  // the factory shortcut of the next Space
  testing::drainMainQueue();
  // Spaces are counted from 0 here, so 1 is the second one, although the console's answers count
  // from 1.
  EXPECT_EQ(Spaces::currentSpaceIndex(), 1u);
  console.execute("wheel left 2");
  std::vector<Event> wheel;
  for (const auto& delivered : EventTap::deliveredEventsForTesting())
    if (delivered.event.type() == kEventScrollWheel) wheel.push_back(delivered.event);
  // Two ticks arrive as two separate events, not as one of double size. Left is negative on axis
  // 2, with one line and 10 points a tick, and axis 1 stays at 0.
  ASSERT_EQ(wheel.size(), 2u);
  EXPECT_EQ(wheel[0].integerValueField(kScrollWheelEventDeltaAxis2), -1);
  EXPECT_EQ(wheel[0].integerValueField(kScrollWheelEventPointDeltaAxis2), -10);
  EXPECT_EQ(wheel[0].integerValueField(kScrollWheelEventDeltaAxis1), 0);
}

// Input made as it is read: `run` bytes of one letter, then `tail`; it holds
// one chunk at a time, so a line of any length costs no memory here.
class GeneratedInput : public std::streambuf {
 public:
  GeneratedInput(std::size_t run, std::string tail) : left_(run), tail_(std::move(tail)) {}

 protected:
  // The stream calls this when its current characters are used up. It offers the next chunk of the
  // run, then the tail once, then the end. A run of 100 MB is made of 1600 refills of the same 64
  // KB array. An empty tail leaves no characters to offer and so reads as the end at once.
  int_type underflow() override {
    if (left_ > 0) {
      const std::size_t n = std::min(left_, chunk_.size());
      std::fill_n(chunk_.begin(), n, 'x');
      left_ -= n;
      setg(chunk_.data(), chunk_.data(), chunk_.data() + n);
    } else if (!tailGiven_) {
      tailGiven_ = true;
      setg(tail_.data(), tail_.data(), tail_.data() + tail_.size());
    }
    // Returns the current character without consuming it, as underflow must; the stream moves on
    // by itself.
    return gptr() < egptr() ? traits_type::to_int_type(*gptr()) : traits_type::eof();
  }

 private:
  std::size_t left_;
  std::string tail_;
  bool tailGiven_ = false;
  std::array<char, 64 * 1024> chunk_{};
};

// Lines at the limit are read; longer ones are refused without being kept,
// however long, and reading goes on with the next line.
TEST_F(ScreenTest, ConsoleLinesOverTheLimitAreRefusedWithoutBeingKept) {
  // The sizes below sit on both sides of this limit. The case with an empty tail ends its long
  // line with the end of input instead of a newline, and must be refused in the same way.
  constexpr std::size_t kLimit = InputConsole::kMaximumLineLength;
  using Read = InputConsole::LineRead;
  struct Case {
    const char* name;
    std::size_t run;
    const char* tail;
    Read first;
  };
  const Case cases[] = {
      {"at the limit", kLimit, "\nstatus\n", Read::Line},
      {"one byte over", kLimit + 1, "\nstatus\n", Read::TooLong},
      {"one byte over, the buffer's size", kLimit + 1, "", Read::TooLong},
      {"two bytes over", kLimit + 2, "\nstatus\n", Read::TooLong},
      {"100 MB", std::size_t{100} << 20, "\nstatus\n", Read::TooLong},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GeneratedInput generated(c.run, c.tail);
    std::istream in(&generated);
    std::string line;
    EXPECT_EQ(InputConsole::readLine(in, line), c.first);
    // Capacity is checked and not size, because a cleared string keeps its storage: a line that
    // was gathered and then thrown away would still show here.
    EXPECT_LE(line.capacity(), kLimit + 1) << "the line was kept";
    if (c.first == Read::Line) {
      EXPECT_EQ(line, std::string(c.run, 'x'));
    }
    // After a refusal the rest of the long line must have been skipped up to its newline, so the
    // next read yields status and not leftover letters.
    if (*c.tail) {
      EXPECT_EQ(InputConsole::readLine(in, line), Read::Line);
      EXPECT_EQ(line, "status");
    }
    EXPECT_EQ(InputConsole::readLine(in, line), Read::End);
  }
}

TEST_F(ScreenTest, TheConsoleSaysALineIsTooLongAndServesTheNext) {
  GeneratedInput generated(std::size_t{100} << 20, "\nstatus\n");
  std::istream in(&generated);
  std::ostringstream out;
  InputConsole console(session, out);
  bool ended = false;
  // The console reads while the main loop is run, and the callback reports the end of the input.
  // The output is compared only after that, when both answers are in it.
  console.startReading(in, [&] { ended = true; });
  ASSERT_TRUE(testing::runMainUntilCondition([&] { return ended; }));
  EXPECT_EQ(out.str(),
            "error: line too long (at most 4096 bytes)\nok " + session.describe() + "\n");
}

TEST_F(ScreenTest, TheHelpNamesEveryCommandAndAScreenshotIsAPngOfTheScreen) {
  // Two spaces before a name and one after it are part of the search, so move is not found inside
  // the entry for moveby.
  for (const char* command : {"move", "moveby", "down", "up", "click", "wheel", "key", "menu",
                              "wait", "screenshot", "status", "help"})
    EXPECT_NE(InputConsole::helpText().find(std::string("  ") + command + " "), std::string::npos)
        << command;
  const auto path = testing::currentStateRoot() / "shot.png";
  std::ostringstream out;
  InputConsole console(session, out);
  console.execute("screenshot " + path.string());
  EXPECT_EQ(out.str(), "ok wrote " + path.string() + " 1440x900\n");
  EXPECT_TRUE(std::filesystem::exists(path));
}

}  // namespace
}  // namespace platform

namespace platform {
namespace {

// Mission Control is left as on the desktop it stands for: with Escape or a
// click on its background, not only with its shortcut.
TEST_F(ScreenTest, EscapeOrAClickLeavesMissionControl) {
  std::ostringstream out;
  InputConsole console(session, out);
  for (const char* leave : {"key escape", "click"}) {
    SCOPED_TRACE(leave);
    // The stream is emptied before each command, so every check looks at the newest answer and not
    // at what an earlier command left.
    out.str("");
    console.execute("key ctrl+up");
    testing::drainMainQueue();
    EXPECT_NE(out.str().find("showing Mission Control"), std::string::npos) << out.str();
    out.str("");
    console.execute(leave);
    testing::drainMainQueue();
    // The answer after leaving must no longer name a mode, and the mode itself must be gone as
    // well.
    EXPECT_EQ(out.str().find("showing"), std::string::npos) << out.str();
    EXPECT_FALSE(MissionControlModes::isShown(MissionControlMode::MissionControl));
  }
}

// Mission Control's title in the middle of the screen stays under the
// program's windows, also where they are translucent (the Gesture Puck's
// labels are): it does not show through them.
TEST_F(ScreenTest, AModesTitleDoesNotShowThroughTheProgramsTranslucentWindows) {
  MissionControlModes::show(MissionControlMode::MissionControl);
  testing::drainMainQueue();
  ASSERT_TRUE(MissionControlModes::isShown(MissionControlMode::MissionControl));
  const Size screen = Displays::mainDisplay().frame.size;
  // The pointer is drawn into the picture too, so it is moved away from the band where bright
  // pixels are counted.
  session.movePointerTo({100, 100});
  // The title's band (global, top-left origin): its white letters are the
  // only bright pixels there.
  const Rect band{{screen.width / 2 - 160, screen.height / 2 - 36}, {320, 40}};
  // Counts the pixels in the band whose brightest channel is above 70.
  auto brightPixels = [&](const BitmapImageRep& picture) {
    int bright = 0;
    for (int y = int(band.origin.y); y < int(maxY(band)); ++y) {
      for (int x = int(band.origin.x); x < int(maxX(band)); ++x) {
        const Pixel p = pixelAt(picture, {double(x), double(y)});
        bright += std::max({p[0], p[1], p[2]}) > 70;
      }
    }
    return bright;
  };
  EXPECT_GT(brightPixels(*session.render()), 100);
  // A panel of black at 0.6 over the middle, as the puck's labels are drawn.
  auto panel = Window::make({{screen.width / 2 - 200, screen.height / 2 - 70}, {400, 140}});
  // The panel reaches 200 points to each side of the middle and 70 above and below it. The band
  // reaches 160 to each side, 36 up and 4 down, so it is covered entirely.
  panel->setOpaque(false);
  panel->setHasShadow(false);
  panel->setBackgroundColor(Color::calibratedWhite(0, 0.6));
  panel->orderFront();
  auto picture = session.render();
  // White letters under black at 0.6 would still come through at 0.4 of 255, about 102, which is
  // over the threshold of 70. A count of zero therefore means that the title is not drawn beneath
  // the panel at all.
  EXPECT_EQ(brightPixels(*picture), 0);
  // Beside the panel the overlay is as before.
  const Pixel beside = pixelAt(*picture, {100, screen.height / 2});
  EXPECT_LT(std::max({beside[0], beside[1], beside[2]}), 70);
  panel->orderOut();
  EXPECT_GT(brightPixels(*session.render()), 100);
  MissionControlModes::leave(MissionControlMode::MissionControl);
  testing::drainMainQueue();
}

// A chosen item's answer comes before its action, which may end the process.
TEST_F(ScreenTest, AMenuChoiceIsAnsweredBeforeItsActionRuns) {
  std::optional<std::size_t> actionsAtAnswer;
  // The callback notes how many actions had been sent when the answer was given: 0 then, and 1
  // after the call returns. For a title the menu lacks, the call returns false and the callback is
  // not run.
  EXPECT_TRUE(session.chooseStatusMenuItem("First", [&] { actionsAtAnswer = target->count(); }));
  EXPECT_EQ(actionsAtAnswer, std::optional<std::size_t>(0));
  EXPECT_EQ(target->count(), 1u);
  actionsAtAnswer.reset();
  EXPECT_FALSE(session.chooseStatusMenuItem("Third", [&] { actionsAtAnswer = 0; }));
  EXPECT_FALSE(actionsAtAnswer);
}

// A pop-up button's menu opens on the screen under the button and waits for
// the person, whose input arrives while it waits; every way of ending it.
TEST_F(ScreenTest, APopUpButtonsMenuWaitsForThePersonsPick) {
  const double height = Displays::mainDisplay().frame.size.height;
  auto window = Window::make({{100, height - 300}, {300, 200}});  // global (100, 100)-(400, 300)
  // The button's top edge is 176 above the window's bottom, so 24 below its top at 100, which
  // gives 124. It is 26 high, so its menu opens at 150.
  auto popUp = std::make_shared<PopUpButton>(Rect{{20, 150}, {160, 26}});  // global top 124
  popUp->addItemsWithTitles({"One", "Two", "Three"});
  popUp->setTarget(target);
  popUp->setAction("takeAction");
  window->contentView()->addSubview(popUp);
  window->orderFront();
  session.setTracksPopUpMenus(true);
  const Point button{200, 137};
  const Point thirdRow{
      200, 150 + 4 + 2 * ScreenCompositor::kMenuItemHeight + ScreenCompositor::kMenuItemHeight / 2};
  struct Case {
    const char* name;
    std::function<void()> input;  // while the menu waits
    const char* selected;
    std::size_t actions;
    bool thirdRowHighlighted = false;  // as the menu closes
  };
  // The cases run in order on the same button, so selection and count carry over: the first picks
  // Three, the two dismissals leave Three and one action, and Return makes it One and two.
  const std::vector<Case> cases = {
      {"a press on an item picks it",
       [&] {
         session.movePointerTo(thirdRow);
         session.setButton(0, true);
         session.setButton(0, false);
       },
       "Three", 1, true},
      {"a press beside the menu dismisses it",
       [&] {
         session.movePointerTo({600, 600});
         session.setButton(0, true);
         session.setButton(0, false);
       },
       "Three", 1},
      {"Escape dismisses it",
       [&] {
         // One row above the third highlights Two. Escape must not turn that highlight into a
         // choice.
         session.movePointerTo({thirdRow.x, thirdRow.y - ScreenCompositor::kMenuItemHeight});
         session.key(53, 0, true);
       },
       "Three", 1},
      {"Return picks the highlighted item",
       [&] {
         // Two rows above the third is the first row, One.
         session.movePointerTo({thirdRow.x, thirdRow.y - 2 * ScreenCompositor::kMenuItemHeight});
         session.key(36, 0, true);
       },
       "One", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<Rect> shownAt;
    std::optional<Pixel> rowColour;
    // The click below does not come back until the menu has closed, so the person's input has to
    // be queued before it. The block is given the event-tracking mode alone, which is the mode the
    // loop runs in while the menu waits.
    RunLoop::main().performBlock(
        [&] {
          if (!session.popUpMenuIsOpen()) return;  // ends nothing: the test fails below
          shownAt = session.overlay().popUpMenu->frame;
          c.input();
          // The highlight is read in the same block as the input, before control goes back to the
          // waiting menu and it closes.
          if (session.overlay().popUpMenu->highlightedIndex)
            rowColour = pixelAt(*session.render(), {shownAt->origin.x + 5, thirdRow.y});
        },
        {std::string(kEventTrackingRunLoopMode)});
    click(button);
    EXPECT_FALSE(session.popUpMenuIsOpen());
    ASSERT_TRUE(shownAt) << "the menu did not wait for the person";
    EXPECT_EQ(shownAt->origin, (Point{120, 150}));  // under the button, as wide
    EXPECT_EQ(shownAt->size.width, 160);
    EXPECT_EQ(popUp->titleOfSelectedItem(), c.selected);
    EXPECT_EQ(target->count(), c.actions);
    if (c.thirdRowHighlighted) {
      ASSERT_TRUE(rowColour);
      EXPECT_TRUE(near(*rowColour, {51, 115, 230}, 10));
    }
  }
  session.setTracksPopUpMenus(false);
  window->orderOut();
}

std::shared_ptr<Image> solidImage(const std::shared_ptr<Color>& color) {
  auto image = Image::imageWithBitmap(BitmapImageRep::make(16, 16));
  // The fill goes into the image only between lockFocus and unlockFocus, so the drawing has to
  // stay inside the pair.
  image->lockFocus();
  color->setFill();
  BezierPath::rect({{0, 0}, {16, 16}})->fill();
  image->unlockFocus();
  return image;
}

// While its menu is open the status item shows its highlighted image.
TEST_F(ScreenTest, AnOpenMenusItemShowsItsHighlightedImage) {
  item->setImage(solidImage(Color::deviceRGB(0, 0, 1)));
  item->setAlternateImage(solidImage(Color::deviceRGB(1, 0, 0)));
  item->setHighlightMode(true);
  // Up and left of the centre: the pointer's arrow hangs down and right.
  const auto logo = [&] {
    const Point c = statusItemCentre();
    return pixelAt(*session.render(), {c.x - 4, c.y - 4});
  };
  // The wide tolerance of 40 cannot mix up the two images: blue and red differ by 255 in two
  // channels.
  EXPECT_TRUE(near(logo(), {0, 0, 255}, 40));
  click(statusItemCentre());
  ASSERT_TRUE(session.statusMenuIsOpen());
  EXPECT_TRUE(near(logo(), {255, 0, 0}, 40));
  // A press on the desktop closes the menu without choosing anything, and the normal image must
  // come back.
  click({300, 500});
  EXPECT_TRUE(near(logo(), {0, 0, 255}, 40));
}

}  // namespace
}  // namespace platform
