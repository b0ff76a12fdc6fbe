/*
 * Archives a small hand-made record under the class name NSView and decodes it as a real View, to
 * check how the frame is read from text. decodedFrame does the round trip and answers with the
 * frame, or with nothing when decoding fails. One test feeds it well-formed frames and sizes, the
 * other text and values that must be refused.
 */
#include "platform/ui/ViewCoding.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/core/Value.h"
#include "platform/storage/Coding.h"
#include "platform/storage/KeyedArchiver.h"
#include "platform/storage/KeyedUnarchiver.h"
#include "platform/ui/View.h"

namespace platform::testing {
namespace {

// Writes an "NSView" record with the given value under the given key.
class ViewRecord : public Object, public Coding {
 public:
  ViewRecord(std::string key, Value value) : key_(std::move(key)), value_(std::move(value)) {}
  std::string archiveClassName() const override { return "NSView"; }
  void encodeWithCoder(KeyedArchiver& coder) const override {
    // An empty key writes no field at all, which gives the case of a view archived without a
    // frame.
    if (!key_.empty()) coder.encodeObject(value_, key_);
  }

 private:
  std::string key_;
  Value value_;
};

// The view decoded from a record; none when the decoding fails.
std::optional<Rect> decodedFrame(const std::string& key, const Value& value) {
  // Registered before decoding, so that the name NSView leads to a View.
  registerViewArchiving();
  const auto data =
      KeyedArchiver::archivedData(Value(std::make_shared<ViewRecord>(key, value)), nullptr);
  // A failure to archive is reported here; otherwise it would pass for the refusal that the
  // malformed cases expect.
  EXPECT_TRUE(data);
  if (!data) return std::nullopt;
  Error error;
  const auto decoded = KeyedUnarchiver::unarchivedObject(*data, {"NSView"}, &error);
  if (!decoded) return std::nullopt;
  auto view = decoded->asObject<View>();
  EXPECT_TRUE(view);
  return view ? std::optional(view->frame()) : std::nullopt;
}

TEST(ViewCodingTest, TheFrameComesFromItsTextOrItsSize) {
  struct Case {
    std::string key;
    Value value;
    Rect frame;
  } cases[] = {
      {"NSFrame", Value("{{1, 2}, {100, 800}}"), makeRect(1, 2, 100, 800)},
      {"NSFrame", Value("{{-20.5, 0}, {0.25, 1e3}}"), makeRect(-20.5, 0, 0.25, 1000)},
      {"NSFrameSize", Value("{64, 32}"), makeRect(0, 0, 64, 32)},
      {"", Value(), Rect{}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decodedFrame(c.key, c.value), std::optional(c.frame)) << c.key;
  }
}

TEST(ViewCodingTest, AMalformedOrUnboundedFrameFailsTheDecoding) {
  // The height is just 1 in value, but 300 leading zeros make the text too long, so the length
  // itself must cause the refusal.
  const std::string tooLong = "{{0, 0}, {1, " + std::string(300, '0') + "1}}";
  // The texts cover a missing number, surplus braces or groups, a letter, a huge origin, a
  // negative size and values that are not finite; 42 is not text at all, and the last gives a
  // rectangle where a size belongs.
  for (const auto& [key, value] : std::initializer_list<std::pair<std::string, Value>>{
           {"NSFrame", Value("{{1, 2}, {100}}")},
           {"NSFrame", Value("{{1, 2}, {3, 4}}}")},
           {"NSFrame", Value("{{1, 2}, {3, 4}, {5, 6}}")},
           {"NSFrame", Value("{{1, x}, {3, 4}}")},
           {"NSFrame", Value("{{1e30, 0}, {1, 1}}")},
           {"NSFrame", Value("{{0, 0}, {-1, 5}}")},
           {"NSFrame", Value("{{0, 0}, {inf, 5}}")},
           {"NSFrame", Value("{{0, 0}, {nan, 5}}")},
           {"NSFrame", Value(tooLong)},
           {"NSFrame", Value(42)},
           {"NSFrameSize", Value("{{0, 0}, {1, 1}}")},
       }) {
    EXPECT_EQ(decodedFrame(key, value), std::nullopt)
        << key << " " << value.stringIfString().value_or("(not a string)");
  }
}

}  // namespace
}  // namespace platform::testing
