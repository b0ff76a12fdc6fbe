/*
 * Orders two version strings by cutting each into its leading numbers and the runs that follow,
 * then comparing piece by piece. compare parses both texts and lets the first difference decide:
 * numbers, then kind, then runs. The pieces are views into the caller's text, so a Parsed must not
 * outlive the strings it was made from.
 */
#include "QNKit/PrivilegedHelpers/QNPrivilegedVersionOrder.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

int sign(int value) { return (value > 0) - (value < 0); }

// Two runs of digits as the numbers they write, however long.
int compareNumbers(std::string_view a, std::string_view b) {
  // For all zeros find_first_not_of answers npos, which min turns into the whole length: "000"
  // becomes empty and equals "0".
  a.remove_prefix(std::min(a.find_first_not_of('0'), a.size()));
  b.remove_prefix(std::min(b.find_first_not_of('0'), b.size()));
  // Without leading zeros the longer run is the larger number, as "10" against "9"; equal lengths
  // compare as text. Nothing is converted to an integer, so no length can overflow.
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return sign(a.compare(b));
}

int compareLetters(std::string_view a, std::string_view b) {
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
    // The cast matters because tolower is undefined for negative char values other than EOF.
    const int x = std::tolower(static_cast<unsigned char>(a[i]));
    const int y = std::tolower(static_cast<unsigned char>(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// What follows a release's numbers.
enum class Kind { PreRelease = -1, Release = 0, Revision = 1 };

struct Parsed {
  std::vector<std::string_view> numbers;
  Kind kind = Kind::Release;
  std::vector<std::string_view> runs;  // of the part after the numbers
};

// The runs of letters and of digits in `text`, whatever lies between them.
std::vector<std::string_view> runsOf(std::string_view text) {
  std::vector<std::string_view> runs;
  for (std::size_t at = 0; at < text.size();) {
    const bool digits = isDigit(text[at]);
    if (!digits && !isLetter(text[at])) {
      ++at;
      continue;
    }
    std::size_t end = at;
    while (end < text.size() && (digits ? isDigit(text[end]) : isLetter(text[end]))) ++end;
    runs.push_back(text.substr(at, end - at));
    at = end;
  }
  return runs;
}

Parsed parse(std::string_view text) {
  Parsed parsed;
  std::size_t at = 0;
  while (at < text.size() && isDigit(text[at])) {
    std::size_t end = at;
    while (end < text.size() && isDigit(text[end])) ++end;
    parsed.numbers.push_back(text.substr(at, end - at));
    at = end;
    // A dot is stepped over only when a digit follows. "2.0.b1" thus gives the numbers 2 and 0,
    // stops at the second dot, and leaves the runs "b" and "1".
    if (at + 1 < text.size() && text[at] == '.' && isDigit(text[at + 1])) ++at;
  }
  parsed.runs = runsOf(text.substr(at));
  if (!parsed.runs.empty()) {
    // The first run alone decides the kind; separators on their own, as in "2.0-", yield no run
    // and stay a Release.
    parsed.kind = isDigit(parsed.runs.front().front()) ? Kind::Revision : Kind::PreRelease;
  }
  return parsed;
}

int compareRuns(const std::vector<std::string_view>& a, const std::vector<std::string_view>& b) {
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
    const bool aDigits = isDigit(a[i].front());
    const bool bDigits = isDigit(b[i].front());
    // Where one has digits and the other letters, the digits are newer: "2.0b1" is newer than
    // "2.0b-c".
    if (aDigits != bDigits) return aDigits ? 1 : -1;
    if (const int order = aDigits ? compareNumbers(a[i], b[i]) : compareLetters(a[i], b[i])) {
      return order;
    }
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

}  // namespace

int QNPrivilegedVersionOrder::compare(std::string_view version, std::string_view other) {
  const Parsed a = parse(version);
  const Parsed b = parse(other);
  static constexpr std::string_view kZero = "0";
  for (std::size_t i = 0; i < std::max(a.numbers.size(), b.numbers.size()); ++i) {
    const std::string_view x = i < a.numbers.size() ? a.numbers[i] : kZero;
    const std::string_view y = i < b.numbers.size() ? b.numbers[i] : kZero;
    if (const int order = compareNumbers(x, y)) return order;
  }
  // Relies on the numeric order of Kind: "2.0b1" < "2.0" < "2.0-1".
  if (a.kind != b.kind) return a.kind < b.kind ? -1 : 1;
  return compareRuns(a.runs, b.runs);
}
