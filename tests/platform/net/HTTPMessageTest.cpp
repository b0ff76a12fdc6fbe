/*
 * Checks how HTTP messages are built: which methods and URLs make a request, which header fields
 * are accepted, and how names are matched, replaced, removed and joined. Two tables drive the
 * acceptance rules, one row per case, with the row's name as the test's name. The remaining tests
 * follow the field list through several changes and compare it whole, so order and spelling count
 * as well as values.
 */
#include "platform/net/HTTPMessage.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using platform::HTTPMessage;
using platform::Value;

// Dereferences both results unchecked, so it is only for URLs that parse and are accepted.
HTTPMessage requestFor(const char* url) {
  return *HTTPMessage::createRequest("GET", *platform::URL::fromString(url));
}

struct RequestCase {
  const char* name;
  const char* method;
  const char* url;
  bool made;
};

class HTTPMessageRequestTest : public ::testing::TestWithParam<RequestCase> {};

// Each URL in the table must parse, because the result is dereferenced; a row tests what
// createRequest refuses, not what the parser does. "http:/path" is such a URL: it parses but has
// no host.
TEST_P(HTTPMessageRequestTest, IsMadeOnlyForATokenMethodAndAnHTTPURLWithAHost) {
  const RequestCase& c = GetParam();
  EXPECT_EQ(HTTPMessage::createRequest(c.method, *platform::URL::fromString(c.url)).has_value(),
            c.made);
}

// A hyphen is allowed in a method token, a space or slash is not. "HTTPS" shows that the scheme is
// compared without regard to case, and "httpx" that the whole scheme is compared and not just its
// start.
INSTANTIATE_TEST_SUITE_P(
    Cases, HTTPMessageRequestTest,
    ::testing::Values(RequestCase{"Get", "GET", "http://example.com/", true},
                      RequestCase{"SchemeInCapitals", "GET", "HTTPS://example.com/", true},
                      RequestCase{"ExtensionMethod", "M-SEARCH", "http://example.com/", true},
                      RequestCase{"OtherScheme", "GET", "ftp://example.com/", false},
                      RequestCase{"LongerScheme", "GET", "httpx://example.com/", false},
                      RequestCase{"NoHost", "GET", "http:/path", false},
                      RequestCase{"MethodWithSpace", "GE T", "http://example.com/", false},
                      RequestCase{"MethodWithSlash", "GET/", "http://example.com/", false},
                      RequestCase{"EmptyMethod", "", "http://example.com/", false}),
    [](const auto& info) { return std::string(info.param.name); });

// No value asks for the field's removal, which is different from an empty string, a valid value.
struct FieldCase {
  const char* name;
  const char* field;
  std::optional<const char*> value;
  bool accepted;
};

class HTTPMessageFieldTest : public ::testing::TestWithParam<FieldCase> {};

TEST_P(HTTPMessageFieldTest, TakesOnlyFieldsThatCannotWriteOthers) {
  const FieldCase& c = GetParam();
  HTTPMessage message = requestFor("http://example.com/");
  // Puts one known field in place, so that a refused call can be shown to have changed nothing.
  ASSERT_TRUE(message.setHeaderFieldValue("Accept", "*/*"));
  EXPECT_EQ(message.setHeaderFieldValue(
                c.field, c.value ? std::optional<std::string_view>(*c.value) : std::nullopt),
            c.accepted);
  if (!c.accepted) {
    EXPECT_EQ(message.headerFields(), (HTTPMessage::HeaderFields{{"Accept", "*/*"}}));
  }
}

// Written out as they stand, "a\r\nX-Other: 1" would end the line and begin a second field; a lone
// newline is refused too. Removing a field that is not there succeeds. The non-ASCII name holds
// two bytes above 127.
INSTANTIATE_TEST_SUITE_P(Cases, HTTPMessageFieldTest,
                         ::testing::Values(FieldCase{"Plain", "X-Token_1.~", "v", true},
                                           FieldCase{"EmptyValue", "X-Empty", "", true},
                                           FieldCase{"Removal", "X-Absent", std::nullopt, true},
                                           FieldCase{"NameWithColon", "X:Y", "v", false},
                                           FieldCase{"NameWithSpace", "X Y", "v", false},
                                           FieldCase{"NameWithNonASCII", "X-\xc3\xa9", "v", false},
                                           FieldCase{"EmptyName", "", "v", false},
                                           FieldCase{"ValueWithLineBreak", "X-Evil",
                                                     "a\r\nX-Other: 1", false},
                                           FieldCase{"ValueWithNewline", "X-Evil", "a\nb", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(HTTPMessage, FieldsAreFoundAndReplacedInAnyCaseKeepingTheirFirstSpelling) {
  HTTPMessage message = requestFor("http://example.com/");
  ASSERT_TRUE(message.setHeaderFieldValue("Content-Type", "text/plain"));
  ASSERT_TRUE(message.setHeaderFieldValue("Accept", "*/*"));
  // Only the value changes: the field keeps its place ahead of Accept and the spelling
  // "Content-Type" from the first call.
  ASSERT_TRUE(message.setHeaderFieldValue("content-TYPE", "application/json"));
  EXPECT_EQ(message.headerFieldValue("CONTENT-type"), "application/json");
  // One letter short of the stored name, so a prefix must not match.
  EXPECT_EQ(message.headerFieldValue("Content-Typ"), std::nullopt);
  EXPECT_EQ(message.headerFields(),
            (HTTPMessage::HeaderFields{{"Content-Type", "application/json"}, {"Accept", "*/*"}}));
  ASSERT_TRUE(message.setHeaderFieldValue("CONTENT-TYPE", std::nullopt));
  EXPECT_EQ(message.headerFields(), (HTTPMessage::HeaderFields{{"Accept", "*/*"}}));
}

// Appending differs from setting: a repeated name adds its value after a comma and a space instead
// of replacing the old one.
TEST(HTTPMessage, RepeatedResponseFieldsAreJoinedUnderTheFirstSpelling) {
  HTTPMessage response = HTTPMessage::createEmptyResponse(200, "HTTP/1.1 200 OK");
  // More fields than a small answer brings, names out of order.
  const std::vector<std::pair<std::string, std::string>> received = {
      {"Vary", "Accept"},     {"Cache-Control", "no-cache"},
      {"vary", "Cookie"},     {"Date", "today"},
      {"Server", "local"},    {"ETag", "\"1\""},
      {"Age", "0"},           {"Expires", "0"},
      {"Pragma", "no-cache"}, {"VARY", "Origin"},
      {"Content-Length", "2"}};
  for (const auto& [name, value] : received) response.appendHeaderFieldValue(name, value);
  EXPECT_EQ(response.headerFieldValue("vary"), "Accept, Cookie, Origin");
  // Eleven fields come in and three of them are spellings of Vary, which leaves nine. The joined
  // field stays in front, where the first Vary arrived, although the last was tenth.
  ASSERT_EQ(response.headerFields().size(), 9u);
  EXPECT_EQ(response.headerFields().front(),
            (std::pair<std::string, std::string>{"Vary", "Accept, Cookie, Origin"}));
  EXPECT_EQ(response.headerFields().back(),
            (std::pair<std::string, std::string>{"Content-Length", "2"}));
  // The dictionary is compared by its count and by looking up each listed name, so its own order
  // does not matter. The keys are the first spellings.
  const Value all = response.allHeaderFields();
  ASSERT_EQ(all.count(), 9u);
  for (const auto& [name, value] : response.headerFields())
    EXPECT_EQ(all[Value(name)], Value(value)) << name;
}

}  // namespace
