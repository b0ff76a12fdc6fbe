// Test support for the catalog model: signed repository lists made with a key
// and certificate made at run time (never stored), remote and local
// repositories with items, and waiting on the main loop for jobs that run on
// the catalog's worker threads against the local test servers.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "QNKit/Catalog/QNCatalog.h"
#include "QNKit/Catalog/QNCatalogItem.h"
#include "QNKit/Catalog/QNCatalogJob.h"
#include "QNKit/Catalog/QNCatalogListSigner.h"
#include "QNKit/Catalog/QNCatalogRepository.h"
#include "QNKit/NSCategories/QNDataTransforms.h"
#include "platform/core/NoDestructor.h"
#include "platform/storage/PropertyList.h"
#include "platform/testing/RunLoopPump.h"
#include "platform/testing/ScriptedHTTPServer.h"
#include "platform/testing/SigningIdentity.h"
#include "platform/testing/TestEnvironment.h"

namespace catalogfixtures {

inline platform::Data plistBytes(
    const platform::Value& value,
    platform::PropertyListFormat format = platform::PropertyListFormat::Xml) {
  return *platform::PropertyList::write(value, format, nullptr);
}

inline platform::Data bytesOf(const std::string& text) {
  return platform::Data(text.begin(), text.end());
}

// The signing tool of the tests: lists signed with a fresh RSA key whose
// certificate the framework's setting holds, enciphered as the product keeps
// its own (AES-128 under the MD5 of the certificate's bytes).
class TestListSigner {
 public:
  TestListSigner() : identity_(platform::testing::SigningIdentity::KeyKind::RSA2048) {}

  // Made once per test program (making an RSA key is slow): the signer the
  // tests trust, and another one whose lists must be refused.
  static const TestListSigner& shared() {
    static platform::NoDestructor<TestListSigner> signer;
    return *signer;
  }
  static const TestListSigner& stranger() {
    static platform::NoDestructor<TestListSigner> signer;
    return *signer;
  }

  void installCertificate() const {
    const platform::Value setting =
        QNCatalogListSigner::certificateSetting(identity_.certificateData());
    QNCatalogRepository::setRepositoryCertificate(setting["certificate"].asData(),
                                                  setting["key"].asData());
  }
  static void removeCertificate() { QNCatalogRepository::setRepositoryCertificate({}, {}); }

  // {"repositoryData": the inner list's bytes, "repositorySignature": …}; the
  // signature over `signed` when given (other bytes).
  platform::Data signedList(const platform::Value& inner,
                            const std::optional<platform::Data>& signedBytes = std::nullopt) const {
    if (!signedBytes) return *QNCatalogListSigner::signedList(inner, identity_.identity(), nullptr);
    return QNCatalogListSigner::listWithSignature(
        plistBytes(inner, platform::PropertyListFormat::Binary), sign(*signedBytes));
  }
  platform::Data sign(const platform::Data& bytes) const { return identity_.sign(bytes); }

 private:
  platform::testing::SigningIdentity identity_;
};

inline std::filesystem::path catalogRoot() { return platform::testing::currentStateRoot(); }

// A remote repository with a cache folder in the test's state root.
inline std::shared_ptr<QNCatalogRepository> remoteRepository(
    const std::string& identifier = "quenlark.repository.test",
    const std::string& listURL = "http://127.0.0.1:9/catalogs/test.plist") {
  auto repository = QNCatalogRepository::initRemoteRepositoryWithURL(
      platform::URL::fromString(listURL), identifier);
  repository->setDownloadCacheRootURL(
      platform::URL::fileURLWithPath((catalogRoot() / "cache" / identifier).string()));
  return repository;
}

inline std::shared_ptr<QNCatalogItem> itemIn(const std::shared_ptr<QNCatalogRepository>& repository,
                                             const platform::Value& dictionary) {
  auto item = QNCatalogItem::item();
  item->setValuesFromItemDictionary(dictionary);
  item->setRepository(repository);
  return item;
}

// Runs a job on a queue of its own and serves the main loop until it has
// finalized; the events it saw, in order.
struct JobRun {
  std::vector<std::uint32_t> events;
  std::atomic<bool> finalized{false};

  explicit JobRun(QNCatalogJob& job) {
    job.addBlock(
        [this](QNCatalogJob&, std::uint32_t event) {
          events.push_back(event);
          if (event == kQNCatalogJobEventFinalize) finalized = true;
        },
        0x1f);
  }
  bool runOn(platform::OperationQueue& queue, const std::shared_ptr<QNCatalogJob>& job) {
    queue.addOperation(job);
    return platform::testing::runMainUntilCondition([this] { return finalized.load(); });
  }
};

// A server that sends the head of a body of `length` bytes, then as many
// bytes as the test asks for, when it asks: a download that stalls, drips or
// comes back. It closes the connection when it goes.
class PacedServer {
 public:
  explicit PacedServer(std::int64_t length)
      : server_([this, length](platform::testing::ScriptedHTTPServer::Connection& connection) {
          if (!connection.readRequest()) return;
          connection.send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(length) +
                          "\r\n\r\n");
          for (;;) {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return pending_ > 0 || stopping_; });
            if (stopping_) return;
            const std::size_t count = std::exchange(pending_, 0);
            lock.unlock();
            connection.send(std::string(count, 'x'));
          }
        }) {}
  ~PacedServer() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
  }
  void send(std::size_t count) {
    {
      std::lock_guard lock(mutex_);
      pending_ += count;
    }
    wake_.notify_all();
  }
  std::string url(std::string_view path) const { return server_.url(path); }

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  std::size_t pending_ = 0;
  bool stopping_ = false;
  platform::testing::ScriptedHTTPServer server_;  // last: its script uses the members above
};

}  // namespace catalogfixtures
