// The privileged request and reply: their bytes both ways, and what a reply
// may not carry.
#include <gtest/gtest.h>

#include "QNKit/PrivilegedHelpers/QNPrivilegedScriptMessages.h"
#include "platform/ipc/ServiceCoding.h"
#include "platform/storage/KeyedArchiver.h"
#include "platform/storage/PropertyList.h"

namespace {

using platform::Data;
using platform::Error;
using platform::Value;

// Turns a hand-built value into message bytes, so a test can feed decode() what encoded() would
// not write. The result is dereferenced unchecked: `v` must be something a binary list can hold.
Data binary(const Value& v) {
  return *platform::PropertyList::write(v, platform::PropertyListFormat::Binary, nullptr);
}

TEST(QNPrivilegedScriptMessages, RequestCarriesTheStepsAsABinaryList) {
  const platform::Array steps{Value::dictionary(
      {{Value("operation"), Value(2)}, {Value("URL"), Value("file:///Applications/A.app")}})};
  auto request = QNPrivilegedScriptRequest::withSteps(steps, nullptr);
  ASSERT_TRUE(request);
  auto decoded = QNPrivilegedScriptRequest::decode(request->encoded(), nullptr);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->type, "executeQNCatalogScript");
  ASSERT_TRUE(decoded->data);
  // Filled in by read(), which takes either format; it is compared below because equal steps alone
  // would not show that they travelled as binary.
  platform::PropertyListFormat format;
  EXPECT_EQ(platform::PropertyList::read(*decoded->data, nullptr, &format), Value(steps));
  EXPECT_EQ(format, platform::PropertyListFormat::Binary);
  // Without data the request says so.
  QNPrivilegedScriptRequest bare;
  // A request left as constructed still carries a type decode() accepts, and its missing data
  // comes back as an empty optional, not as empty bytes.
  decoded = QNPrivilegedScriptRequest::decode(bare.encoded(), nullptr);
  ASSERT_TRUE(decoded);
  EXPECT_FALSE(decoded->data);
}

TEST(QNPrivilegedScriptMessages, MalformedRequestsAreRefused) {
  // Each value breaks one rule: no dictionary at the top, no type, a type that is a number, and
  // data that is text instead of bytes. Data may be absent, but not of another kind.
  const Value cases[] = {
      Value(platform::Array{}),
      Value::dictionary({{Value("data"), Value(Data{1})}}),
      Value::dictionary({{Value("type"), Value(3)}}),
      Value::dictionary(
          {{Value("type"), Value("executeQNCatalogScript")}, {Value("data"), Value("x")}}),
  };
  for (const Value& c : cases) {
    // Made anew for each case, so a domain found below was set by this refusal and not left by the
    // one before.
    Error error;
    EXPECT_FALSE(QNPrivilegedScriptRequest::decode(binary(c), &error)) << c.description();
    EXPECT_FALSE(error.domain().empty());
  }
  // The header is right, but three bytes after it cannot hold a binary list's trailer: a look at
  // the header alone would let this through.
  const Data junk{'b', 'p', 'l', 'i', 's', 't', '0', '0', 1, 2, 3};
  EXPECT_FALSE(QNPrivilegedScriptRequest::decode(junk, nullptr));
}

TEST(QNPrivilegedScriptMessages, ReplyRoundTripsWithItsError) {
  QNPrivilegedScriptReply reply;
  reply.success = false;
  reply.errorScriptStepIndex = 4;
  reply.error = Error("NSPOSIXErrorDomain", 13,
                      Value::dictionary({{Value("NSLocalizedDescription"), Value("denied")},
                                         {Value("NSFilePath"), Value("/Applications/A.app")}}));
  auto decoded = QNPrivilegedScriptReply::decode(reply.encoded(), nullptr);
  ASSERT_TRUE(decoded);
  EXPECT_FALSE(decoded->success);
  EXPECT_EQ(decoded->errorScriptStepIndex, 4);
  ASSERT_TRUE(decoded->error);
  EXPECT_EQ(decoded->error->domain(), "NSPOSIXErrorDomain");
  EXPECT_EQ(decoded->error->code(), 13);
  EXPECT_EQ(decoded->error->localizedDescription(), "denied");

  QNPrivilegedScriptReply ok;
  ok.success = true;
  decoded = QNPrivilegedScriptReply::decode(ok.encoded(), nullptr);
  ASSERT_TRUE(decoded);
  EXPECT_TRUE(decoded->success);
  // The index was not set on `ok`, so -1 is the default and stands for no failing step; 0 would
  // name the first one.
  EXPECT_EQ(decoded->errorScriptStepIndex, -1);
  EXPECT_FALSE(decoded->error);
}

TEST(QNPrivilegedScriptMessages, ReplyArchiveDecodesOnlyAllowedClasses) {
  platform::registerServiceCodingClasses();
  // A URL object is nothing a reply holds.
  const Value withURL =
      Value::dictionary({{Value("success"), Value(true)},
                         {Value("error"), Value(std::make_shared<platform::CodedURL>(
                                              *platform::URL::fromString("file:///etc/passwd")))}});
  auto archive = platform::KeyedArchiver::archivedData(withURL, nullptr);
  ASSERT_TRUE(archive);
  Error error;
  // A reply is wrapped twice: a binary list whose "replyData" holds the bytes of a keyed archive.
  // The outer list is well formed here, so the refusal has to come from what the archive holds.
  EXPECT_FALSE(QNPrivilegedScriptReply::decode(
      binary(Value::dictionary({{Value("replyData"), Value(*archive)}})), &error));
  // No archive, or an archive of something else than a dictionary.
  EXPECT_FALSE(QNPrivilegedScriptReply::decode(binary(Value::dictionary({})), nullptr));
  archive = platform::KeyedArchiver::archivedData(Value("text"), nullptr);
  EXPECT_FALSE(QNPrivilegedScriptReply::decode(
      binary(Value::dictionary({{Value("replyData"), Value(*archive)}})), nullptr));
}

}  // namespace
