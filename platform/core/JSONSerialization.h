// The platform's JSON serialisation class, stood in for: strict reading
// (nlohmann-json) and a writer with the platform's output form — compact
// text, "/" written as "\/", keys in the dictionary's order, booleans as true
// and false; pretty printing indents by two blanks and writes " : ".
// Failures answer nil / 0 with an error of the Cocoa domain; nothing throws.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/core/CocoaErrors.h"
#include "platform/core/Error.h"
#include "platform/core/Stream.h"
#include "platform/core/Value.h"

namespace platform {

class JSONSerialization {
 public:
  enum WritingOptions : unsigned { kJSONWritingPrettyPrinted = 1, kJSONWritingSortedKeys = 2 };
  // The mutable bits change nothing here: values are copied, never shared.
  enum ReadingOptions : unsigned {
    kJSONReadingMutableContainers = 1,
    kJSONReadingMutableLeaves = 2,
    kJSONReadingFragmentsAllowed = 4,
  };

  // The name by which the class is looked up at run time.
  static constexpr std::string_view kClassName = "NSJSONSerialization";

  // Whether the class exists in this process (it always does in the product;
  // tests remove it to reach fallbacks). Every call counts as one look-up.
  static bool isClassPresent();
  static void setClassPresentForTesting(bool present);
  static std::uint64_t classLookupCountForTesting();

  // An array or dictionary at the top, whose members are strings, finite
  // numbers, booleans, nulls, arrays and dictionaries with string keys.
  static bool isValidJSONObject(const Value& object);
  static std::optional<Data> dataWithJSONObject(const Value& object, unsigned options,
                                                Error* error);
  // nil (Value()) on failure. Without kJSONReadingFragmentsAllowed the top
  // level must be an array or a dictionary.
  static Value JSONObjectWithData(const Data& data, unsigned options, Error* error);
  static std::int64_t writeJSONObject(const Value& object, OutputStream& stream, unsigned options,
                                      Error* error);
  static Value JSONObjectWithStream(InputStream& stream, unsigned options, Error* error);
};

}  // namespace platform
