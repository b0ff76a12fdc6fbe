// The one builder of names made from an item's data: one path component
// or none, with the reason.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "QNKit/Catalog/QNCatalogItemName.h"

namespace {

TEST(QNCatalogItemName, BuildsOnePathComponentOrNone) {
  const struct {
    const char* name;
    std::string joined;
    int code;         // 0: the name is built
    const char* why;  // a piece of the refusal
  } cases[] = {
      {"plain", "Tool (2.1).app", 0, nullptr},
      {"dots inside", "Tool (..).app", 0, nullptr},
      {"at the limit", std::string(255, 'n'), 0, nullptr},
      {"empty", "", EINVAL, "it is empty"},
      {"dot", ".", EINVAL, "it names a folder"},
      {"dot-dot", "..", EINVAL, "it names a folder"},
      {"slash", "1/../x", EINVAL, "holds \"/\""},
      {"nul", std::string("a\0b", 3), EINVAL, "NUL byte"},
      {"past the limit", std::string(256, 'n'), ENAMETOOLONG, "longer than 255 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Built from parts, as the script joins them.
    const std::string_view whole(c.joined);
    const std::size_t half = whole.size() / 2;
    platform::Error error;
    const std::optional<std::string> name =
        QNCatalogItemName::build({whole.substr(0, half), whole.substr(half)}, &error);
    if (c.code == 0) {
      EXPECT_EQ(name, c.joined);
      continue;
    }
    EXPECT_FALSE(name);
    EXPECT_EQ(error.code(), c.code);
    EXPECT_NE(error.localizedDescription().find(c.why), std::string::npos)
        << error.localizedDescription();
  }
}

}  // namespace
