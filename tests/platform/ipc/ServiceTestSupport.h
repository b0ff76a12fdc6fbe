// Shared by the service-connection tests: the test service (this test program
// started again as a child) and bounded waits for answers from it.
#pragma once

#include <chrono>
#include <future>
#include <memory>
#include <string>

#include "platform/core/Error.h"
#include "platform/core/Value.h"
#include "platform/ipc/ServiceInterface.h"
#include "platform/testing/TestTimeLimit.h"

namespace platform::testing {

inline constexpr const char* kTestServiceName = "com.tarnwell.ipc-test-service";

// The interface both ends of the test service use:
//   "echo:withReply:"      (value) -> (value)
//   "hang:withReply:"      (value) -> never answered while the service lives
//   "dropReply:withReply:" (value) -> the reply is dropped unsent
//   "garbage:withReply:"   (kind)  -> the service writes a broken frame ("malformed") or an
//                                     impossible length ("oversize") instead of replying
//   "url:withReply:"       (text)  -> (a URL, which the client does not allow)
ServiceInterface testServiceInterface();

// Registers the test service's program (this program, serving) in the
// service directory.
void registerTestService();

// One answer of a request: the reply's arguments or the error.
struct Answer {
  Array reply;
  std::shared_ptr<Error> error;
};

// Collects exactly one answer; a second one fails the test.
class AnswerSlot {
 public:
  AnswerSlot();
  void set(Answer answer);
  // Waits (real time, bounded) for the answer; a timeout fails the test.
  // An answer may wait for the service's program to start, which a busy
  // machine can make take a good while.
  Answer wait(std::chrono::seconds limit = platform::testing::outcomeWaitLimit());

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
};

}  // namespace platform::testing
