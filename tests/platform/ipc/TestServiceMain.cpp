// The test service: this test program, started again by the service tests
// with "--ipc-test-service", serves testServiceInterface() on its inherited
// socket. Run normally, the test is skipped.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <mutex>
#include <vector>

#include "ServiceTestSupport.h"
#include "platform/ipc/ServiceCoding.h"
#include "platform/ipc/ServiceListener.h"

namespace platform::testing {
namespace {

bool startedAsService() {
  // The kernel separates the arguments with zero bytes. The string is built from iterators and
  // keeps them, so the search reaches past the program name.
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string cmdline((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return cmdline.find("--ipc-test-service") != std::string::npos;
}

// Picks a behaviour by selector, including ones a correct service would not show. One object
// serves one connection, because the garbage case has to write to that connection's own socket.
class TestService : public ExportedObject {
 public:
  // `stream`: the connection's own socket, for breaking the protocol on it.
  explicit TestService(int stream) : stream_(stream) {}

  void handleServiceRequest(const std::string& selector, Array arguments,
                            std::shared_ptr<ServiceReply> reply) override {
    if (selector == "echo:withReply:") {
      reply->send(std::move(arguments));
    } else if (selector == "hang:withReply:") {
      // Keeping the reply is what makes the request hang: letting it go would count as dropping
      // it, the case at the end. The lock guards the list against overlapping requests.
      std::lock_guard lock(mutex_);
      held_.push_back(std::move(reply));
    } else if (selector == "garbage:withReply:") {
      // A correct length of 4 with a payload that is no message, against a bare length of
      // 4294967295. Both bypass the connection's own writing, and any kind other than "oversize"
      // gets the first.
      const std::uint8_t malformed[] = {0, 0, 0, 4, 'j', 'u', 'n', 'k'};
      const std::uint8_t oversize[] = {0xff, 0xff, 0xff, 0xff};
      if (arguments.at(0).asString() == "oversize") {
        (void)::write(stream_, oversize, sizeof oversize);
      } else {
        (void)::write(stream_, malformed, sizeof malformed);
      }
      // Held so that no answer and no drop follows the broken bytes.
      std::lock_guard lock(mutex_);
      held_.push_back(std::move(reply));
    } else if (selector == "url:withReply:") {
      reply->send(
          {Value(std::make_shared<CodedURL>(*URL::fromString(arguments.at(0).asString())))});
    }
    // "dropReply:withReply:" lets the reply go unsent.
  }

 private:
  // Borrowed from the connection and not closed here.
  const int stream_;
  std::mutex mutex_;
  std::vector<std::shared_ptr<ServiceReply>> held_;
};

class TestServiceDelegate : public ServiceListenerDelegate {
 public:
  bool shouldAcceptNewConnection(ServiceListener&,
                                 const std::shared_ptr<ServiceConnection>& connection) override {
    connection->setExportedInterface(testServiceInterface());
    connection->setExportedObject(
        std::make_shared<TestService>(connection->socketDescriptorForTesting()));
    connection->resume();
    return true;
  }
};

// Does nothing in a normal run. In the child, resume() blocks while the service is in use, and the
// local delegate and listener live until it returns.
TEST(IpcTestService, Serve) {
  if (!startedAsService()) GTEST_SKIP() << "runs only as the test service";
  registerServiceCodingClasses();
  auto delegate = std::make_shared<TestServiceDelegate>();
  auto listener = ServiceListener::serviceListener();
  listener->setDelegate(delegate);
  EXPECT_TRUE(listener->resume());
}

}  // namespace
}  // namespace platform::testing
