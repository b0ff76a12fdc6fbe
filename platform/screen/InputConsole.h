// The screen's input on a terminal, for a machine without a display: one
// command a line, each answered by one line ("ok …" or "error: …"). `help`
// lists the commands. Lines are read on a thread of their own and carried
// out one at a time on the main thread, the next only after the previous
// one has finished (a `wait` lets the program run meanwhile).
#pragma once

#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>

#include "platform/screen/ScreenSession.h"

namespace platform {

class InputConsole {
 public:
  InputConsole(ScreenSession& session, std::ostream& out);
  ~InputConsole();
  InputConsole(const InputConsole&) = delete;
  InputConsole& operator=(const InputConsole&) = delete;

  // Carries out one command line on the calling (main) thread.
  void execute(std::string_view line);
  // Reads standard input until it ends; each line is executed on the main
  // run loop. Lines longer than kMaximumLineLength are refused (see
  // readLine) and reading goes on with the next. At the end of input
  // `atEnd` runs on the main run loop, after the last command; an answer
  // that can no longer be written (its reader closed the output) is taken
  // as the end of input.
  void startReadingStandardInput(std::function<void()> atEnd);
  // The same from `in`, which must outlive the reading.
  void startReading(std::istream& in, std::function<void()> atEnd);

  static constexpr std::size_t kMaximumLineLength = 4096;
  static std::string helpText();

  // The next line of `in` into `line`, without its newline. A line longer
  // than kMaximumLineLength is read to its end without being kept: no more
  // than the limit and a byte is ever held, whatever comes in.
  enum class LineRead { Line, TooLong, End };
  static LineRead readLine(std::istream& in, std::string& line);

 private:
  struct Reader;
  ScreenSession& session_;
  std::ostream& out_;
  std::shared_ptr<Reader> reader_;
};

}  // namespace platform
