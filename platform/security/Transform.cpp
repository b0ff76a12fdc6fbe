/*
 * Keeps a transform's single input, type-checked when stored and again when a derived execute()
 * fetches it.
 */
#include "platform/security/Transform.h"

#include "platform/security/SecurityError.h"

namespace platform {

bool Transform::setInput(const Value& input, Error* error) {
  if (!input.isData()) {
    if (error)
      *error =
          securityError(kSecurityTransformErrorInvalidInput, className() + " input must be data");
    return false;
  }
  // A refused input never gets here, so the earlier one stays in place.
  input_ = input;
  return true;
}

const Data* Transform::dataInput(Error* error) const {
  if (!input_.isData()) {
    if (error)
      *error = securityError(kSecurityTransformErrorNotInitialized, className() + " has no input");
    return nullptr;
  }
  // Not a copy: rely on the pointer only until the next setInput().
  return &input_.asData();
}

}  // namespace platform
