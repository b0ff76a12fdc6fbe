// A target for controls in tests: it answers the actions "takeAction" and
// "takeOtherAction" and records each one with its sender and the virtual
// time it arrived.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/core/Object.h"
#include "platform/runtime/Clock.h"

namespace platform::testing {

class ActionTarget : public Object {
 public:
  struct Sent {
    std::string action;
    std::shared_ptr<Object> sender;
    AbsoluteTime time;
  };

  ActionTarget();
  static std::shared_ptr<ActionTarget> make() { return std::make_shared<ActionTarget>(); }

  std::vector<Sent> sent;
  std::size_t count() const { return sent.size(); }
};

}  // namespace platform::testing
