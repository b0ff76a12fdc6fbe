// A transform: an operation set up with its parameters, then given one input
// and executed for one output. Digest and signature-verification transforms
// derive from it, so callers can run any of them on data the same way.
#pragma once

#include "platform/core/Error.h"
#include "platform/core/Object.h"
#include "platform/core/Value.h"

namespace platform {

class Transform : public Object {
 public:
  // Sets the input; false (and an error) when the transform cannot take it.
  virtual bool setInput(const Value& input, Error* error) = 0;
  // Runs the transform on its input; nil (and an error) on failure.
  virtual Value execute(Error* error) = 0;
};

}  // namespace platform
