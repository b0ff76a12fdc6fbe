/*
 * Turns lines of text into pointer, button, wheel, key and menu input for a screen session and
 * answers each command on the output stream with "ok" or "error:". A reader thread takes the lines
 * and queues each on the main run loop, where execute() parses it, acts and answers. The reader
 * waits for that before it reads on, so commands never overlap and the session is not touched from
 * the reader thread. When the input ends or the output fails, the end action is queued on the main
 * loop too.
 */
#include "platform/screen/InputConsole.h"

#include <array>
#include <charconv>
#include <chrono>
#include <cmath>
#include <future>
#include <iostream>
#include <limits>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/core/AsciiCase.h"
#include "platform/core/Error.h"
#include "platform/graphics/BitmapImageRep.h"
#include "platform/host/Event.h"
#include "platform/runtime/Clock.h"
#include "platform/runtime/RunLoop.h"
#include "platform/storage/WholeFiles.h"

namespace platform {
namespace {

// Virtual key codes of the keys a person types at the console.
struct NamedKey {
  // Compared with the lowercased input, so the names in the table must be lowercase.
  const char* name;
  std::uint16_t code;
  const char* characters;
};
// The codes stand for keys and do not follow the characters' order: 6 has code 22 and 5 has 23.
constexpr NamedKey kKeys[] = {
    {"a", 0, "a"},          {"s", 1, "s"},     {"d", 2, "d"},      {"f", 3, "f"},
    {"h", 4, "h"},          {"g", 5, "g"},     {"z", 6, "z"},      {"x", 7, "x"},
    {"c", 8, "c"},          {"v", 9, "v"},     {"b", 11, "b"},     {"q", 12, "q"},
    {"w", 13, "w"},         {"e", 14, "e"},    {"r", 15, "r"},     {"y", 16, "y"},
    {"t", 17, "t"},         {"1", 18, "1"},    {"2", 19, "2"},     {"3", 20, "3"},
    {"4", 21, "4"},         {"6", 22, "6"},    {"5", 23, "5"},     {"9", 25, "9"},
    {"7", 26, "7"},         {"8", 28, "8"},    {"0", 29, "0"},     {"o", 31, "o"},
    {"u", 32, "u"},         {"i", 34, "i"},    {"p", 35, "p"},     {"l", 37, "l"},
    {"j", 38, "j"},         {"k", 40, "k"},    {"n", 45, "n"},     {"m", 46, "m"},
    {"return", 36, "\r"},   {"tab", 48, "\t"}, {"space", 49, " "}, {"delete", 51, "\x7f"},
    {"escape", 53, "\x1b"}, {"left", 123, ""}, {"right", 124, ""}, {"down", 125, ""},
    {"up", 126, ""},        {"f1", 122, ""},   {"f2", 120, ""},    {"f3", 99, ""},
    {"f4", 118, ""},
};

struct NamedModifier {
  const char* name;
  std::uint64_t flag;
};
// Two names may share a flag. The flags are combined with or, so ctrl+control+a is the same as
// ctrl+a.
constexpr NamedModifier kModifiers[] = {
    {"shift", kEventFlagMaskShift},      {"ctrl", kEventFlagMaskControl},
    {"control", kEventFlagMaskControl},  {"alt", kEventFlagMaskAlternate},
    {"option", kEventFlagMaskAlternate}, {"cmd", kEventFlagMaskCommand},
    {"command", kEventFlagMaskCommand},  {"fn", kEventFlagMaskSecondaryFn},
};

// Splits at runs of white space, so repeated blanks give no empty words and a blank line gives an
// empty list.
std::vector<std::string> words(std::string_view line) {
  std::vector<std::string> out;
  std::istringstream in{std::string(line)};
  std::string word;
  while (in >> word) out.push_back(word);
  return out;
}

// The whole word must be a finite number. In "12px" the parse stops before the end, and "inf"
// parses but is not finite; both give nullopt.
std::optional<double> number(const std::string& text) {
  double value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || ptr != end || !std::isfinite(value)) return std::nullopt;
  return value;
}

// The rest of the line after the first word (a menu title may have spaces).
std::string restAfterFirstWord(std::string_view line) {
  std::size_t start = line.find_first_not_of(" \t");
  if (start == std::string_view::npos) return {};
  std::size_t space = line.find_first_of(" \t", start);
  if (space == std::string_view::npos) return {};
  std::size_t rest = line.find_first_not_of(" \t", space);
  if (rest == std::string_view::npos) return {};
  // Only the ends are trimmed: "menu  Open  File " gives "Open  File", with both inner blanks
  // kept. The trimmed characters include the carriage return of a line that ended in CR LF.
  std::size_t last = line.find_last_not_of(" \t\r\n");
  return std::string(line.substr(rest, last - rest + 1));
}

// Runs the main run loop for the time; an empty default mode still waits.
void letTimePass(double seconds) {
  // The end is fixed once and each round asks for what is left, because the loop may return early.
  // If a wait of 2 seconds comes back after 0.5, the next round asks for 1.5.
  const AbsoluteTime end = Clock::now() + seconds;
  for (double left = seconds; left > 0; left = end - Clock::now()) {
    // With nothing to wait for, the loop returns at once; the short sleep keeps this from
    // spinning.
    if (RunLoop::main().runInMode(kRunLoopDefaultMode, left, false) == RunLoop::RunResult::Finished)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace

struct InputConsole::Reader {
  std::thread thread;
};

InputConsole::InputConsole(ScreenSession& session, std::ostream& out)
    : session_(session), out_(out) {}

InputConsole::~InputConsole() {
  // The reader blocks in a read of standard input; the process ends around it.
  if (reader_ && reader_->thread.joinable()) reader_->thread.detach();
}

std::string InputConsole::helpText() {
  return "commands:\n"
         "  move X Y             pointer to the global point (top-left origin)\n"
         "  moveby DX DY         pointer by the deltas; at a screen edge this pushes against it\n"
         "  down [BUTTON]        press a mouse button (0 left, 1 right, 2.. other; default 0)\n"
         "  up [BUTTON]          release it\n"
         "  click [BUTTON]       press and release\n"
         "  wheel left|right|up|down [TICKS]   tick the wheel (default 1 tick)\n"
         "  key [MODS+]KEY       type a key, e.g. key ctrl+right, key cmd+shift+a, key escape\n"
         "  menu TITLE           choose the status menu's item, e.g. menu Preferences ..\n"
         "  wait SECONDS         let time pass\n"
         "  screenshot PATH      write the screen as PNG\n"
         "  status               current Space, pointer and menu\n"
         "  help                 this list\n"
         "The end of the input (Ctrl-D on a terminal) quits, as the menu's Quit does.\n";
}

// Runs one command. Arguments are checked before anything is sent to the session, so a command
// refused for its arguments leaves no half-done input such as a button held down.
void InputConsole::execute(std::string_view line) {
  const auto w = words(line);
  if (w.empty()) return;
  const std::string command = asciiLowercase(w[0]);
  // Returns nothing, so "return fail(...)" answers and leaves the command in one step. The flush
  // of std::endl lets a program that reads the answers through a pipe see each one at once.
  auto fail = [&](const std::string& message) { out_ << "error: " << message << std::endl; };
  auto ok = [&](const std::string& detail) {
    out_ << "ok" << (detail.empty() ? "" : " " + detail) << std::endl;
  };
  if (command == "help") {
    out_ << helpText() << "ok" << std::endl;
  } else if (command == "move" || command == "moveby") {
    // A wrong count of words gives nullopt just as a bad number does, so one check covers both.
    const auto x = w.size() == 3 ? number(w[1]) : std::nullopt;
    const auto y = w.size() == 3 ? number(w[2]) : std::nullopt;
    if (!x || !y) return fail(command + " needs two numbers");
    if (command == "move")
      session_.movePointerTo({*x, *y});
    else
      session_.movePointerBy(*x, *y);
    ok(session_.describe());
  } else if (command == "down" || command == "up" || command == "click") {
    int button = 0;
    if (w.size() > 1) {
      const auto value = number(w[1]);
      // The range is tested first, because converting a double that does not fit an int is
      // undefined. After that 1.5 is refused, as it differs from its whole part 1.
      if (!value || *value < 0 || *value > 31 || *value != static_cast<int>(*value))
        return fail("a button is a number from 0 to 31");
      button = static_cast<int>(*value);
    }
    // A click passes both tests and so presses and then releases.
    if (command != "up") session_.setButton(button, true);
    if (command != "down") session_.setButton(button, false);
    ok(session_.describe());
  } else if (command == "wheel") {
    if (w.size() < 2) return fail("wheel needs a direction");
    std::int64_t ticks = 1;
    if (w.size() > 2) {
      const auto value = number(w[2]);
      if (!value || *value < 1 || *value > 100 || *value != static_cast<std::int64_t>(*value))
        return fail("ticks are a number from 1 to 100");
      ticks = static_cast<std::int64_t>(*value);
    }
    const std::string direction = asciiLowercase(w[1]);
    std::int64_t dx = 0, dy = 0;
    if (direction == "left")
      dx = -1;
    else if (direction == "right")
      dx = 1;
    else if (direction == "up")
      dy = 1;
    else if (direction == "down")
      dy = -1;
    else
      return fail("the direction is left, right, up or down");
    // Each tick is an event of its own: "wheel up 3" sends (0, 1) three times and not (0, 3) once.
    for (std::int64_t i = 0; i < ticks; ++i) session_.scrollWheel(dx, dy);
    ok(session_.describe());
  } else if (command == "key") {
    if (w.size() != 2) return fail("key needs one key, e.g. ctrl+right");
    std::uint64_t modifiers = 0;
    std::string rest = asciiLowercase(w[1]);
    std::size_t plus;
    // Takes modifiers from the front until no separating plus is left: "cmd+shift+a" gives cmd,
    // then shift, and leaves "a" as the key. A plus at the very end does not separate, so the key
    // name never becomes empty here.
    while ((plus = rest.find('+')) != std::string::npos && plus + 1 < rest.size()) {
      const std::string part = rest.substr(0, plus);
      const NamedModifier* found = nullptr;
      for (const auto& modifier : kModifiers)
        if (part == modifier.name) found = &modifier;
      if (!found) return fail("unknown modifier " + part);
      modifiers |= found->flag;
      rest = rest.substr(plus + 1);
    }
    const NamedKey* key = nullptr;
    for (const auto& candidate : kKeys)
      if (rest == candidate.name) key = &candidate;
    if (!key) return fail("unknown key " + rest);
    // The release carries the same modifiers as the press, as when the key is let go before them.
    session_.key(key->code, modifiers, true, key->characters);
    session_.key(key->code, modifiers, false, key->characters);
    session_.key(key->code, 0, false);  // the modifiers are let go
    ok(session_.describe());
  } else if (command == "menu") {
    // Taken from the raw line, because the split words have lost the exact blanks within the
    // title.
    const std::string title = restAfterFirstWord(line);
    if (title.empty()) return fail("menu needs an item title");
    // Answered before the item acts: Quit ends the process in its action.
    if (!session_.chooseStatusMenuItem(title, [&] { ok("chose " + title); })) {
      // The whole title is needed ("Preferences .."): name the ones there are.
      std::string known;
      for (const std::string& entry : session_.statusMenuTitles())
        known += (known.empty() ? "" : ", ") + entry;
      return fail("no enabled menu item " + title +
                  (known.empty() ? " (the menu has none)" : " (the menu has: " + known + ")"));
    }
  } else if (command == "wait") {
    const auto seconds = w.size() == 2 ? number(w[1]) : std::nullopt;
    // The reader takes no further line until the wait is over, so the limit also bounds how long
    // one command can hold up the console.
    if (!seconds || *seconds < 0 || *seconds > 3600) return fail("wait needs 0 to 3600 seconds");
    // This runs the main loop from within a block of that same loop, so its timers and sources go
    // on during the wait.
    letTimePass(*seconds);
    ok(session_.describe());
  } else if (command == "screenshot") {
    const std::string path = restAfterFirstWord(line);
    if (path.empty()) return fail("screenshot needs a path");
    auto bitmap = session_.render();
    // A missing bitmap also ends as nullopt, so once png is set the bitmap can be used for its
    // size below.
    const auto png = bitmap ? bitmap->representationUsingType(BitmapFileType::PNG) : std::nullopt;
    if (!png) return fail("cannot write " + path + ": the screen could not be made a PNG");
    // Whole or not at all: a write that fails (past `ulimit -f`, a full disk)
    // leaves no half picture, and a folder that is not there is not made.
    Error error;
    if (!writeFileBytesAtomically(path, *png, &error, nullptr, MissingFolders::Refused))
      return fail("cannot write " + path + ": " + error.localizedDescription());
    ok("wrote " + path + " " + std::to_string(bitmap->pixelsWide()) + "x" +
       std::to_string(bitmap->pixelsHigh()));
  } else if (command == "status") {
    ok(session_.describe());
  } else {
    fail("unknown command " + w[0] + " (help lists them)");
  }
}

// Tells three outcomes apart by the stream's state and the count of bytes taken. A line that is
// too long is consumed whole, so the next call starts at the next line.
InputConsole::LineRead InputConsole::readLine(std::istream& in, std::string& line) {
  line.clear();
  // Room for a line at the limit and one byte more, which tells a line too
  // long, and the NUL getline ends it with.
  std::array<char, kMaximumLineLength + 2> buffer;
  in.getline(buffer.data(), static_cast<std::streamsize>(buffer.size()));
  const auto got = static_cast<std::size_t>(in.gcount());
  // getline() sets the fail bit both when it took nothing and when the buffer filled up; the count
  // tells which. An empty line counts 1, for its newline, and so is not taken for the end.
  if (in.bad() || (got == 0 && in.fail())) return LineRead::End;
  if (in.fail()) {
    // The buffer is full and the line goes on: the rest is passed over.
    in.clear();
    // Without this the tail of the long line would be read as the next command. The state is
    // cleared first because ignore() takes nothing from a failed stream.
    in.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
    return LineRead::TooLong;
  }
  // gcount() counts the newline taken, which is not stored; the last line
  // may have none.
  const std::size_t length = in.eof() ? got : got - 1;
  // A line just one byte over the limit still fits the buffer, so it gets here without the fail
  // bit and is refused by its length.
  if (length > kMaximumLineLength) return LineRead::TooLong;
  line.assign(buffer.data(), length);
  return LineRead::Line;
}

void InputConsole::startReadingStandardInput(std::function<void()> atEnd) {
  startReading(std::cin, std::move(atEnd));
}

void InputConsole::startReading(std::istream& in, std::function<void()> atEnd) {
  // A console reads one stream in its life. A second call does nothing, and its end action is not
  // called.
  if (reader_) return;
  reader_ = std::make_shared<Reader>();
  // The stream is captured by reference, so it must stay alive as long as the reader thread uses
  // it.
  reader_->thread = std::thread([this, &in, atEnd = std::move(atEnd)] {
    std::string line;
    for (LineRead read; (read = readLine(in, line)) != LineRead::End;) {
      if (read == LineRead::TooLong) {
        // Queued and not written here, so the message keeps its place among the answers and the
        // output is not written from two threads.
        RunLoop::main().performBlock([this] {
          out_ << "error: line too long (at most " << kMaximumLineLength << " bytes)" << std::endl;
        });
        continue;
      }
      // One command at a time: the next line waits until this one is done.
      auto done = std::make_shared<std::promise<bool>>();
      // The promise is held by shared pointer because a std::function needs captures that can be
      // copied, and a promise cannot be.
      auto answered = done->get_future();
      RunLoop::main().performBlock([this, line, done] {
        execute(line);
        // The output's state after the answer becomes the result: false once a write has failed,
        // which ends the reading.
        done->set_value(static_cast<bool>(out_));
      });
      if (!answered.get()) break;  // no one reads the answers any more
    }
    // Reached at the end of the input and after failed output alike. Being queued last, it runs on
    // the main loop and not on this thread.
    if (atEnd) RunLoop::main().performBlock(atEnd);
  });
}

}  // namespace platform
