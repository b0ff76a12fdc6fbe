// Test support for the web-request tests: an event log for a request's
// handler, and waits on the main run loop for local servers.
#pragma once

#include <string>
#include <vector>

#include "QNKit/network/QNWebRequest.h"
#include "platform/testing/RunLoopPump.h"

namespace network_testing {

struct RecordedEvent {
  int event;
  int flags;
  bool operator==(const RecordedEvent&) const = default;
};

// Records every event and, unless told otherwise, takes the body bytes at
// each data event as a download does.
struct RequestLog {
  std::vector<RecordedEvent> events;
  std::string body;
  bool takeBytes = true;
  bool finished = false;
  int finishFlags = -1;

  QNWebRequest::EventHandler handler() {
    return [this](QNWebRequest& request, int event, const platform::Value&, int flags) {
      events.push_back({event, flags});
      if (event == kQNWebRequestEventData && takeBytes) {
        if (auto bytes = request.getAvailableResponseBodyData())
          body.append(bytes->begin(), bytes->end());
      }
      if (event == kQNWebRequestEventFinished) {
        finished = true;
        finishFlags = flags;
      }
    };
  }
  std::vector<int> eventCodes() const {
    std::vector<int> codes;
    for (const auto& e : events)
      if (codes.empty() || codes.back() != e.event || e.event != kQNWebRequestEventData)
        codes.push_back(e.event);
    return codes;
  }
  bool waitUntilFinished() {
    return platform::testing::runMainUntilCondition([this] { return finished; });
  }
};

inline platform::URL urlOf(const std::string& text) { return *platform::URL::fromString(text); }

}  // namespace network_testing
