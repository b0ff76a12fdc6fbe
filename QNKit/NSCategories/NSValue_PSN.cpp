/*
 * Boxes process serial numbers in values and reads them back.
 */
#include "QNKit/NSCategories/NSValue_PSN.h"

namespace NSValue_PSN {

platform::Value valueWithPSN(platform::ProcessSerialNumber psn) { return platform::Value(psn); }

platform::ProcessSerialNumber psnValue(const platform::Value& self) {
  return self.asProcessSerialNumber();
}

// Tells a boxed {0, 0} from a value of another kind, which psnValue cannot.
std::string_view objCType(const platform::Value& self) {
  return self.kind() == platform::Value::Kind::ProcessSerialNumber ? kPSNTypeEncoding
                                                                   : std::string_view();
}

}  // namespace NSValue_PSN
