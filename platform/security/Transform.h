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
  // Sets the input. The layer's transforms all take data: anything else is
  // refused (false and an error).
  virtual bool setInput(const Value& input, Error* error);
  // Runs the transform on its input; nil (and an error) on failure.
  virtual Value execute(Error* error) = 0;

 protected:
  // The data input; null (and a "not initialised" error) before one is set.
  const Data* dataInput(Error* error) const;

 private:
  Value input_;
};

}  // namespace platform
