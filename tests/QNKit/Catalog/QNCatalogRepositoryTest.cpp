/*
 * Checks how a repository takes a signed list, merges its items with those it already holds and
 * ends a refresh. A list is an outer property list carrying the inner list as bytes and a
 * signature over those bytes; the tests build it with a signer and hand it to the repository,
 * which answers with an error or with nothing on success. The signature is checked against a
 * certificate shared by the whole process, so it must be installed before a list is taken. The
 * last tests call the merge and refresh steps directly, without a list.
 */
#include "QNKit/Catalog/QNCatalogRepository.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QNKit/Catalog/QNCatalogItem.h"
#include "QNKit/Catalog/QNCatalogJob.h"
#include "platform/storage/StorageErrors.h"
#include "platform/testing/SigningIdentity.h"
#include "tests/QNKit/Catalog/CatalogFixtures.h"

namespace {

using catalogfixtures::bytesOf;
using catalogfixtures::itemIn;
using catalogfixtures::plistBytes;
using catalogfixtures::remoteRepository;
using catalogfixtures::TestListSigner;
using platform::Data;
using platform::Value;

// The identifier is fixed, so two entries with different versions are two versions of the same
// tool. The image can vary separately, because a changed image alone must not make a new item.
Value toolEntry(const char* version, const char* image = "https://example.com/i.png") {
  return Value::dictionary({{"type", "item"},
                            {"identifier", "com.example.tool"},
                            {"version", version},
                            {"url", "https://example.com/Tool.zip"},
                            {"imageURL", image}});
}

Value innerList(std::vector<Value> items) {
  return Value::dictionary({{"items", Value(platform::Array(items.begin(), items.end()))},
                            {"announcements", Value::dictionary({{"a", 1}})},
                            {"metaData", Value::dictionary({{"serial", 7}})}});
}

class QNCatalogRepositoryList : public ::testing::Test {
 protected:
  // The certificate is static state, not part of the repository made for each test. Without the
  // removal in TearDown it would carry over into later tests of this process.
  void SetUp() override { signer_.installCertificate(); }
  void TearDown() override { TestListSigner::removeCertificate(); }

  // Nothing returned means the list was taken, which is why the tests expect false for success.
  std::optional<platform::Error> take(const Data& list) {
    return repository_->updateFromRepositoryListData(list);
  }

  const TestListSigner& signer_ = TestListSigner::shared();
  std::shared_ptr<QNCatalogRepository> repository_ = remoteRepository();
};

TEST_F(QNCatalogRepositoryList, TakesASignedList) {
  EXPECT_FALSE(take(signer_.signedList(innerList({toolEntry("1.0")}))));
  ASSERT_EQ(repository_->items().size(), 1u);
  EXPECT_EQ(repository_->items()[0]->version(), "1.0");
  EXPECT_EQ(repository_->items()[0]->repository(), repository_);
  EXPECT_TRUE(repository_->items()[0]->installItem());  // no pre-selection rule
  EXPECT_EQ(repository_->metaData(), Value::dictionary({{"serial", 7}}));
  EXPECT_EQ(repository_->announcements(), Value::dictionary({{"a", 1}}));
}

struct RefusedList {
  const char* name;
  // The parameter table is built before any test has run SetUp, so a row holds a recipe for its
  // list, and the bytes are made inside the test.
  std::function<Data(const TestListSigner&)> make;
  const char* domain;
  std::int64_t code;
};

class QNCatalogRepositoryRefusedLists : public QNCatalogRepositoryList,
                                        public ::testing::WithParamInterface<RefusedList> {};

// A refused list leaves the items as they were.
TEST_P(QNCatalogRepositoryRefusedLists, FailWithTheirCode) {
  // A good list goes in first so there is something to lose. Where the refused lists carry a tool,
  // it has version 9.9, so an item taken by mistake would show in the comparison at the end.
  ASSERT_FALSE(take(signer_.signedList(innerList({toolEntry("1.0")}))));
  const auto before = repository_->items();
  std::optional<platform::Error> error = take(GetParam().make(signer_));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->domain(), GetParam().domain);
  EXPECT_EQ(error->code(), GetParam().code);
  EXPECT_EQ(repository_->items(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Table, QNCatalogRepositoryRefusedLists,
    ::testing::Values(
        RefusedList{"signature_over_other_bytes",
                    [](const TestListSigner& s) {
                      // The second argument replaces the bytes that get signed: the list itself is
                      // well formed, but its signature belongs to other content.
                      return s.signedList(innerList({toolEntry("9.9")}), bytesOf("other bytes"));
                    },
                    kQNCatalogErrorDomain, kQNCatalogErrorSignature},
        RefusedList{"wrong_certificate",
                    [](const TestListSigner&) {
                      return TestListSigner::stranger().signedList(innerList({toolEntry("9.9")}));
                    },
                    kQNCatalogErrorDomain, kQNCatalogErrorSignature},
        RefusedList{"missing_signature",
                    [](const TestListSigner&) {
                      // Put together by hand, since a signer would add the signature. A missing
                      // key is reported as an incomplete list, not as a bad signature.
                      return plistBytes(Value::dictionary(
                          {{"repositoryData", plistBytes(innerList({toolEntry("9.9")}))}}));
                    },
                    kQNCatalogErrorDomain, kQNCatalogErrorListIncomplete},
        RefusedList{
            "missing_data",
            [](const TestListSigner& s) {
              return plistBytes(Value::dictionary({{"repositorySignature", s.sign(bytesOf("x"))}}));
            },
            kQNCatalogErrorDomain, kQNCatalogErrorListIncomplete},
        // Never "up to date": a list whose root is no dictionary fails.
        RefusedList{"array_root",
                    [](const TestListSigner&) {
                      // This parses as a property list, so it fails as incomplete; bytes that do
                      // not parse at all fail with the corrupt-read error of the next row.
                      return plistBytes(Value::array({1, 2}));
                    },
                    kQNCatalogErrorDomain, kQNCatalogErrorListIncomplete},
        RefusedList{"not_a_list", [](const TestListSigner&) { return bytesOf("<html>oops"); },
                    platform::kCocoaErrorDomain.data(), platform::kPropertyListReadCorruptError},
        RefusedList{"inner_not_a_list",
                    [](const TestListSigner& s) {
                      // The signature over the garbage is valid, so the list gets past that check
                      // and fails only when the inner bytes are parsed.
                      const Data inner = bytesOf("garbage");
                      return plistBytes(Value::dictionary(
                          {{"repositoryData", inner}, {"repositorySignature", s.sign(inner)}}));
                    },
                    platform::kCocoaErrorDomain.data(), platform::kPropertyListReadCorruptError}),
    [](const ::testing::TestParamInfo<RefusedList>& info) { return info.param.name; });

TEST_F(QNCatalogRepositoryList, NeedsACertificateWhoseDigestIsItsKey) {
  const Data list = signer_.signedList(innerList({toolEntry("1.0")}));
  TestListSigner::removeCertificate();
  EXPECT_EQ(take(list)->code(), kQNCatalogErrorSignature);
  // Deciphered with the right key, but the key is not the certificate's MD5.
  const Data key(16, 7);
  platform::testing::SigningIdentity identity(platform::testing::SigningIdentity::KeyKind::ECP256);
  // The key opens the encrypted certificate, yet it is still refused: the setter leaves no
  // certificate behind, and a properly signed list then fails just as it does with none installed.
  QNCatalogRepository::setRepositoryCertificate(
      *QNTransforms::encryptAES128With16ByteKey(identity.certificateData(), &key), key);
  EXPECT_FALSE(QNCatalogRepository::repositoryCertificateData());
  EXPECT_EQ(take(list)->code(), kQNCatalogErrorSignature);
}

TEST_F(QNCatalogRepositoryList, AnotherParseKeepsItemsWithIdenticalMetadata) {
  // The string between the two tools is skipped without failing the list, so three entries give
  // two items.
  ASSERT_FALSE(take(
      signer_.signedList(innerList({toolEntry("1.0"), Value("not an item"), toolEntry("1.1")}))));
  const auto first = repository_->items();
  ASSERT_EQ(first.size(), 2u);
  // Only the image changed for one, the version for the other.
  ASSERT_FALSE(take(signer_.signedList(
      innerList({toolEntry("1.0", "https://example.com/new.png"), toolEntry("1.2")}))));
  const auto second = repository_->items();
  ASSERT_EQ(second.size(), 2u);
  // Version 1.0 keeps its old item although its image address changed, while 1.2 differs from 1.1
  // in version and gets a new one.
  EXPECT_EQ(second[0], first[0]);
  EXPECT_NE(second[1], first[1]);
}

TEST_F(QNCatalogRepositoryList, ItemsOfOtherIdentifiersOrNoneAreKeptWhenUnchanged) {
  const Value other = Value::dictionary({{"type", "item"}, {"identifier", "com.example.other"}});
  const Value anonymous = Value::dictionary({{"type", "item"}, {"name", "No identifier"}});
  ASSERT_FALSE(take(signer_.signedList(innerList({anonymous, toolEntry("1.0"), other}))));
  const auto first = repository_->items();
  ASSERT_EQ(first.size(), 3u);
  // In another order, with the tool changed: the other two stay what they were.
  ASSERT_FALSE(take(signer_.signedList(innerList({other, toolEntry("1.1"), anonymous}))));
  const auto second = repository_->items();
  ASSERT_EQ(second.size(), 3u);
  // The order follows the new list and the old items move with it: the other item goes from place
  // 2 to 0, the anonymous one from 0 to 2.
  EXPECT_EQ(second[0], first[2]);
  EXPECT_NE(second[1], first[1]);
  EXPECT_EQ(second[2], first[0]);
}

TEST_F(QNCatalogRepositoryList, AnItemThatLeavesHasItsDownloadCancelled) {
  ASSERT_FALSE(take(signer_.signedList(innerList({toolEntry("1.0")}))));
  auto item = repository_->items()[0];
  auto job = item->downloadJob();
  bool finalized = false;
  job->addBlock([&](QNCatalogJob&, std::uint32_t) { finalized = true; },
                kQNCatalogJobEventFinalize);
  // The repository reaches the job through the item, so the job must be set as active for the
  // cancellation to find it.
  item->setActiveDownloadJob(job);
  ASSERT_FALSE(take(signer_.signedList(innerList({toolEntry("2.0")}))));
  EXPECT_TRUE(job->isCancelled());
  EXPECT_TRUE(finalized);  // not started: finalized at once
}

TEST(QNCatalogRepository, MergesNewItemsBehindTheOldOnes) {
  auto repository = remoteRepository();
  const auto entry = [&](const char* identifier, const char* version) {
    return itemIn(repository,
                  Value::dictionary({{"identifier", identifier}, {"version", version}}));
  };
  auto a1 = entry("a", "1"), b1 = entry("b", "1"), c1 = entry("c", "1");
  repository->setItems({a1, b1, c1});
  // Two new items of "b": the old one goes, both new ones end up last, in order.
  auto b2 = entry("b", "2"), b3 = entry("b", "3"), aSame = entry("a", "1");
  // c1 has no counterpart among the new items and stays in front. b1 gives way to b2 and b3. aSame
  // matches a1 in its metadata, so the old a1 is kept but takes the place of aSame at the end.
  repository->addItems({b2, b3, aSame}, true);
  EXPECT_EQ(repository->items(), (QNCatalogRepository::Items{c1, b2, b3, a1}));
  EXPECT_EQ(repository->state(), kQNCatalogStateReady);
  // With one side missing there is nothing to merge, and the other side comes back unchanged.
  EXPECT_EQ(repository->mergeOldItems(std::nullopt, QNCatalogRepository::Items{b2}),
            QNCatalogRepository::Items{b2});
  EXPECT_EQ(repository->mergeOldItems(QNCatalogRepository::Items{a1}, std::nullopt),
            QNCatalogRepository::Items{a1});
}

TEST(QNCatalogRepository, ARefreshEndsReadyOrFailedAtTheCurrentDate) {
  auto repository = remoteRepository();
  repository->setState(kQNCatalogStateUpdating);
  repository->finishRefresh(std::nullopt, false);
  EXPECT_EQ(repository->state(), kQNCatalogStateReady);
  // Exact equality holds only if the clock gives the same date to finishRefresh and to this line.
  EXPECT_EQ(repository->lastUpdated(), platform::Date{platform::Clock::now()});
  repository->finishRefresh(platform::Error(kQNCatalogErrorDomain, 4), false);
  EXPECT_EQ(repository->state(), kQNCatalogStateUpdateFailed);
  EXPECT_EQ(repository->lastUpdateError()->code(), 4);
  // Cancelling also counts as a failed update, but it replaces the stored error with none, so code
  // 4 from the call before is gone.
  repository->finishRefresh(std::nullopt, true);  // cancelled without an error
  EXPECT_EQ(repository->state(), kQNCatalogStateUpdateFailed);
  EXPECT_FALSE(repository->lastUpdateError());
  // A success forgets the last failure.
  repository->finishRefresh(platform::Error(kQNCatalogErrorDomain, 4), false);
  repository->finishRefresh(std::nullopt, false);
  EXPECT_EQ(repository->state(), kQNCatalogStateReady);
  EXPECT_FALSE(repository->lastUpdateError());
  // Without a URL there is nothing to submit to, so no submit data comes back.
  EXPECT_FALSE(QNCatalogRepository::initRemoteRepositoryWithURL(std::nullopt, "x")
                   ->updateRemoteRepositoryJobSubmitData(Value()));
}

}  // namespace
