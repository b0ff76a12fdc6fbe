/*
 * Checks how platform::Error turns a domain, a code and a user info dictionary into text, and how
 * it hands back a nested error and a copy. Expected strings are compared exactly, except where a
 * nested error's address is printed, which varies and is matched by a pattern. The tests build
 * their own errors and share no state, so their order does not matter.
 */
#include "platform/core/Error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <regex>

namespace {

using platform::Error;
using platform::Value;

// A description in the user info wins over generated text. Without one, the POSIX domain gives the
// system's message for ENOENT, while the other domains fall back to the domain and code in
// brackets.
TEST(ErrorTest, LocalizedDescription) {
  const struct {
    Error error;
    const char* text;
  } cases[] = {
      {Error("QNKitError", 3, Value::dictionary({{"NSLocalizedDescription", "Nope"}})), "Nope"},
      {Error("QNKitError", 3), "The operation couldn\u2019t be completed. (QNKitError error 3.)"},
      {Error(std::string(platform::kOSStatusErrorDomain), -50),
       "The operation couldn\u2019t be completed. (OSStatus error -50.)"},
      {Error(std::string(platform::kPOSIXErrorDomain), ENOENT),
       "The operation couldn\u2019t be completed. No such file or directory"},
      {Error(std::string(platform::kMachErrorDomain), 5),
       "The operation couldn\u2019t be completed. (NSMachErrorDomain error 5.)"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.error.localizedDescription(), c.text);
}

TEST(ErrorTest, DescriptionShowsDomainCodeAndUserInfo) {
  EXPECT_EQ(Error("D", 7).description(), "Error Domain=D Code=7 \"(null)\"");
  EXPECT_EQ(Error(std::string(platform::kPOSIXErrorDomain), ENOENT).description(),
            "Error Domain=NSPOSIXErrorDomain Code=2 \"No such file or directory\"");

  // The nested error is passed as a shared object, so the identity check below can compare
  // pointers.
  const auto underlying = Error::create("Inner", 1);
  const Error outer("Outer", -1,
                    Value::dictionary({{platform::kLocalizedDescriptionKey, "Failed"},
                                       {platform::kFilePathErrorKey, "/tmp/x"},
                                       {platform::kUnderlyingErrorKey, underlying}}));
  EXPECT_EQ(outer.underlyingError(), underlying);
  // The entries are expected sorted by key: NSFilePath precedes NSLocalizedDescription although it
  // was given second. The braces and brackets are escaped because they are literal text here.
  EXPECT_TRUE(std::regex_match(
      outer.description(),
      std::regex("Error Domain=Outer Code=-1 \"Failed\" UserInfo=\\{NSFilePath=/tmp/x, "
                 "NSLocalizedDescription=Failed, NSUnderlyingError=0x[0-9a-f]+ "
                 "\\{Error Domain=Inner Code=1 \"\\(null\\)\"\\}\\}")))
      << outer.description();
}

TEST(ErrorTest, CopiesAreIndependentValues) {
  const Error original("D", 1, Value::dictionary({{"k", 1}}));
  const auto copied = std::dynamic_pointer_cast<Error>(original.copy());
  ASSERT_TRUE(copied);
  EXPECT_EQ(copied->domain(), "D");
  EXPECT_EQ(copied->code(), 1);
  EXPECT_EQ(copied->userInfo(), original.userInfo());
  // A default error has no user info to search, and answers null.
  EXPECT_EQ(Error().underlyingError(), nullptr);
}

}  // namespace
