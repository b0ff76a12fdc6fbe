#include "platform/core/URL.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace platform {
namespace {

TEST(URL, Components) {
  const auto url = URL::fromString("https://user@example.org:8443/a%20b/c?x=1&y#top");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->scheme(), "https");
  EXPECT_EQ(url->user(), "user");
  EXPECT_EQ(url->host(), "example.org");
  EXPECT_EQ(url->port(), 8443);
  EXPECT_EQ(url->encodedPath(), "/a%20b/c");
  EXPECT_EQ(url->path(), "/a b/c");
  EXPECT_EQ(url->query(), "x=1&y");
  EXPECT_EQ(url->fragment(), "top");
  EXPECT_FALSE(url->isFileURL());
}

TEST(URL, RejectsWhatAURLCannotHold) {
  for (const char* bad : {"", "http://a b", "http://h/%zz", "http://h/%4", "1http://h",
                          "http://h:99999/", "http://h:8x/", "http://h/\xC3\xA9"}) {
    EXPECT_FALSE(URL::fromString(bad)) << bad;
  }
  EXPECT_TRUE(URL::fromString("relative/path?q"));
  EXPECT_TRUE(URL::fromString("http://[::1]:80/"));
}

TEST(URL, FileURLs) {
  const URL url = URL::fileURLWithPath("/Applications/My App.app");
  EXPECT_EQ(url.absoluteString(), "file:///Applications/My%20App.app");
  EXPECT_TRUE(url.isFileURL());
  EXPECT_EQ(url.path(), "/Applications/My App.app");
  // A relative path lies under the working folder, as a shell takes it.
  const std::filesystem::path here = std::filesystem::current_path();
  EXPECT_EQ(URL::fileURLWithPath("site/items/A.zip").path(), (here / "site/items/A.zip").string());
  EXPECT_EQ(URL::fileURLWithPath("./site/../B.zip").path(), (here / "B.zip").string());
}

TEST(URL, PercentEscaping) {
  EXPECT_EQ(URL::addingPercentEscapes("a b&c/\xC3\xA9", CharacterSet::urlUnreserved()),
            "a%20b%26c%2F%C3%A9");
  EXPECT_EQ(URL::removingPercentEscapes("a%20b%C3%A9", StringEncoding::UTF8), "a b\xC3\xA9");
  EXPECT_EQ(URL::removingPercentEscapes("%E9t%E9", StringEncoding::ISOLatin1), "\xC3\xA9t\xC3\xA9");
  EXPECT_EQ(URL::removingPercentEscapes("%E9", StringEncoding::UTF8), std::nullopt);
  EXPECT_EQ(URL::removingPercentEscapes("100%", StringEncoding::UTF8), std::nullopt);
  EXPECT_EQ(URL::removingPercentEscapes("plain", StringEncoding::UTF8), "plain");
}

// Bytes that only look like a character the set allows are escaped, so a
// file's URL is one whatever bytes its path holds.
TEST(URL, MalformedUTF8IsEscapedByteForByte) {
  const struct {
    const char* bytes;
    const char* escaped;
  } cases[] = {
      {"\xC0\xAF", "%C0%AF"},                // overlong "/"
      {"\xC1\x81", "%C1%81"},                // overlong "A"
      {"\xE0\x80\xAE", "%E0%80%AE"},         // overlong "."
      {"\xF0\x80\x80\xAF", "%F0%80%80%AF"},  // overlong "/"
      {"\xC3", "%C3"},                       // a lead without its end
      {"\xC3/", "%C3%2F"},                   // a lead whose next byte is no continuation
      {"\x80", "%80"},                       // a lone continuation
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.escaped);
    EXPECT_EQ(URL::addingPercentEscapes(c.bytes, CharacterSet::urlUnreserved()), c.escaped);
    const std::string path = std::string("/folder/") + c.bytes;
    const URL url = URL::fileURLWithPath(path);
    EXPECT_TRUE(URL::fromString(url.absoluteString())) << url.absoluteString();
  }
}

}  // namespace
}  // namespace platform
